// The focus and disabled colours (see Look.h). #D95A12 measures 3.3:1 on the light side colour
// (#EDEDED) and 3.9:1 on white; the accent itself measures over 5:1 on the dark surfaces.
#include "ZavoraUI/kit/Look.h"

#include <QKeyEvent>
#include <QPushButton>

#include "ZavoraUI/kit/Contrast.h"
#include "ZavoraUI/kit/Palette.h"

namespace zavora {

namespace {

// Enter and Return press the watched button (see pressOnEnter).
class EnterPresses : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
            (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (!button || !button->isEnabled()) return false;
        // The focused button takes the key before a form's Return shortcut (a sheet's or card's
        // main action), which would otherwise act, or swallow the key while it is disabled.
        if (type == QEvent::ShortcutOverride) {
            key->accept();
            return true;
        }
        button->click();
        return true;
    }
};

}  // namespace

namespace Look {

QColor focusRing(const Palette& p) { return p.dark ? Palette::orange() : QColor(0xD9, 0x5A, 0x12); }

QColor disabledFill(const Palette& p) {
    return p.dark ? QColor(255, 255, 255, 26) : QColor(0, 0, 0, 18);
}

QColor disabledText(const Palette& p) {
    return p.dark ? QColor(255, 255, 255, 92) : QColor(0, 0, 0, 92);
}

void pressOnEnter(QAbstractButton* button) { button->installEventFilter(new EnterPresses(button)); }

void prominent(QPushButton* button) {
    if (!button) return;
    const Palette p = Palette::of(button);
    QPalette pal = button->palette();
    const int px = button->font().pixelSize() > 0 ? button->font().pixelSize() : 13;
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(group, QPalette::Button, Palette::orange());
        pal.setColor(group, QPalette::ButtonText, Contrast::textOn(Palette::orange(), px));
    }
    pal.setColor(QPalette::Disabled, QPalette::Button, Contrast::over(disabledFill(p), p.card()));
    pal.setColor(QPalette::Disabled, QPalette::ButtonText,
                 Contrast::over(disabledText(p), p.card()));
    button->setPalette(pal);
}

}  // namespace Look

}  // namespace zavora
