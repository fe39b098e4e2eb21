// The application's accessible object with its popups (see PopupAccessibility.h).
#include "ZavoraUI/kit/PopupAccessibility.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include "ZavoraUI/kit/AccessibleRole.h"

namespace zavora::PopupAccessibility {

namespace {

// The popup windows shown now, oldest first.
QList<QWidget*> shownPopups() {
    QList<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowType() == Qt::Popup) out.append(w);
    return out;
}

class WithPopups : public QAccessibleApplication {
public:
    int childCount() const override {
        return QAccessibleApplication::childCount() + int(shownPopups().size());
    }
    QAccessibleInterface* child(int index) const override {
        const int windows = QAccessibleApplication::childCount();
        if (index < windows) return QAccessibleApplication::child(index);
        const QList<QWidget*> popups = shownPopups();
        index -= windows;
        return index < popups.size() ? QAccessible::queryAccessibleInterface(popups[index])
                                     : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const int at = QAccessibleApplication::indexOfChild(child);
        if (at >= 0 || !child) return at;
        const qsizetype popup = shownPopups().indexOf(qobject_cast<QWidget*>(child->object()));
        return popup < 0 ? -1 : QAccessibleApplication::childCount() + int(popup);
    }
    QAccessibleInterface* focusChild() const override {
        // The keyboard is in the open popup while one is shown, not in the window under it.
        if (QWidget* popup = QApplication::activePopupWidget())
            return QAccessible::queryAccessibleInterface(popup);
        return QAccessibleApplication::focusChild();
    }
};

// A popover: a dialog with a name.
class PopoverAccessible : public QAccessibleWidget {
public:
    explicit PopoverAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Dialog) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            if (!widget()->accessibleName().isEmpty()) return widget()->accessibleName();
            return widget()->property("anchorName").toString();
        }
        return QAccessibleWidget::text(t);
    }
};

// A widget that hands the focus on to its focus proxy (a dialog's row of buttons, to its first
// button; a scrolled field's viewport, to the field): focused only when it has the focus itself.
class ProxiedAccessible : public QAccessibleWidget {
public:
    ProxiedAccessible(QWidget* w, QAccessible::Role role) : QAccessibleWidget(w, role) {}
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.focused = QApplication::focusWidget() == widget();
        return s;
    }
};

QAccessibleInterface* factory(const QString& className, QObject* object) {
    if (className == QLatin1String("QApplication") && object == qApp) return new WithPopups;
    if (className == QLatin1String("QDialogButtonBox") && object && object->isWidgetType())
        return new ProxiedAccessible(static_cast<QWidget*>(object), QAccessible::Grouping);
    if (className == QLatin1String("QWidget") && object && object->isWidgetType()) {
        auto* w = static_cast<QWidget*>(object);
        auto* area = qobject_cast<QAbstractScrollArea*>(w->parentWidget());
        if (area && area->viewport() == w) return new ProxiedAccessible(w, QAccessible::Client);
    }
    if (className == QLatin1String("zavora::Popover") && object && object->isWidgetType())
        return new PopoverAccessible(static_cast<QWidget*>(object));
    // One of the program's own plain widgets that hands its focus to a field inside (the session
    // picker to its search, the code boxes to their hidden field), read at its own class. The
    // proxy must be named before anything tells the bus of the widget (its accessible name): the
    // object is made then, and kept.
    if (object && object->isWidgetType() && className.startsWith(QLatin1String("zavora::")) &&
        className == QLatin1String(object->metaObject()->className()) &&
        object->metaObject()->superClass() == &QWidget::staticMetaObject) {
        auto* w = static_cast<QWidget*>(object);
        if (w->focusProxy() && !AccessibleRole::isSet(w))
            return new ProxiedAccessible(w, QAccessible::Client);
    }
    return nullptr;
}

}  // namespace

void install() {
    // The factory installed last is asked first, and the application object installs Qt's own
    // for its widgets (which answers for a QDialogButtonBox) after the start-up functions ran:
    // ours goes back in front each time.
    QAccessible::removeFactory(factory);
    QAccessible::installFactory(factory);
}

void nameAfter(QWidget* popup, const QWidget* anchor) {
    if (!popup || !anchor) return;
    QString name = anchor->accessibleName();
    if (name.isEmpty()) name = anchor->toolTip();
    popup->setProperty("anchorName", name);
}

}  // namespace zavora::PopupAccessibility

namespace {
void installPopupAccessibility() {
    zavora::PopupAccessibility::install();
    // Again once the application object is whole, in front of Qt's factory for its widgets.
    QTimer::singleShot(0, QCoreApplication::instance(), &zavora::PopupAccessibility::install);
}
}  // namespace

Q_COREAPP_STARTUP_FUNCTION(installPopupAccessibility)
