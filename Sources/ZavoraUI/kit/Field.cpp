// The field's box is its own small widget so it paints behind the content and keeps its height
// whatever the content asks for.
#include "ZavoraUI/kit/Field.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Look.h"
#include "ZavoraUI/kit/Paint.h"
#include "ZavoraUI/kit/Palette.h"

namespace zavora {

namespace {
class FieldBox : public QWidget {
public:
    explicit FieldBox(QWidget* parent) : QWidget(parent) {
        setFixedHeight(44);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Palette pal = Palette::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        bool focused = false;
        for (const QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
            if (w == this) focused = true;
        }
        p.setPen(QPen(Field::outline(pal), 1.0));
        p.setBrush(isEnabled() ? pal.detail() : Look::disabledFill(pal));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        if (focused && isEnabled())
            Paint::focusRing(p, QRectF(rect()).adjusted(-1, -1, 1, 1), 9, pal);
    }
};
}  // namespace

Field::Field(const QString& label, QWidget* content, QWidget* parent)
    : QWidget(parent), m_label(new QLabel(label, this)), m_content(content) {
    m_label->setTextFormat(Qt::PlainText);
    m_label->setFont(Fonts::sans(Fonts::label, QFont::Medium));
    m_label->setForegroundRole(QPalette::PlaceholderText);

    auto* box = new FieldBox(this);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(6);
    row->addWidget(content);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(m_label);
    column->addWidget(box);

    if (auto* edit = qobject_cast<QLineEdit*>(content)) makePlain(edit);
    for (QLineEdit* edit : content->findChildren<QLineEdit*>()) makePlain(edit);
    m_label->setBuddy(qobject_cast<QLineEdit*>(content)  ? content
                      : content->findChild<QLineEdit*>() ? content->findChild<QLineEdit*>()
                                                         : content);
    if (content->accessibleName().isEmpty()) content->setAccessibleName(label);
    // An entry inside a row (a password beside its eye) is read by the field's label too: a
    // screen reader finds a label only beside what it names.
    QLineEdit* inner = content->findChild<QLineEdit*>();
    if (inner && inner->accessibleName().isEmpty()) inner->setAccessibleName(label);
    // A field without a label (a dialog's single entry, named by its placeholder) is the box
    // alone.
    m_label->setVisible(!label.isEmpty());
    // The box outline follows the focus.
    connect(qApp, &QApplication::focusChanged, box, [box] { box->update(); });
}

QColor Field::outline(const Palette& palette) {
    return palette.dark ? QColor(255, 255, 255, 46) : QColor(0, 0, 0, 38);
}

void Field::makePlain(QLineEdit* edit) {
    edit->setFrame(false);
    edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    edit->setFont(Fonts::sans(Fonts::bodyLarge));
    edit->setAutoFillBackground(false);
    QPalette pal = edit->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    edit->setPalette(pal);
    edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

}  // namespace zavora
