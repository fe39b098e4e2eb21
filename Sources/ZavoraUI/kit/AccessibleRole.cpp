// The roles of hand-drawn controls (see AccessibleRole.h): a dynamic property on the widget, read
// by an accessibility factory that every widget's class passes through.
#include "ZavoraUI/kit/AccessibleRole.h"

#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace zavora::AccessibleRole {

namespace {

// A missing property differs from a stored false: it means the widget never had that state, so
// none is reported.
constexpr const char* roleKey = "zavoraAccessibleRole";
constexpr const char* checkedKey = "zavoraAccessibleChecked";
constexpr const char* selectedKey = "zavoraAccessibleSelected";

class RoleWidget : public QAccessibleWidget {
public:
    RoleWidget(QWidget* w, QAccessible::Role role) : QAccessibleWidget(w, role) {}
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        const QVariant checked = widget()->property(checkedKey);
        // Once `setChecked` has stored a value, even false, the control reads as checkable;
        // without one it is not announced as a check box that happens to be off.
        if (checked.isValid()) {
            s.checkable = true;
            s.checked = checked.toBool();
        }
        const QVariant selected = widget()->property(selectedKey);
        if (selected.isValid()) {
            s.selectable = true;
            s.selected = selected.toBool();
        }
        return s;
    }
};

QAccessibleInterface* factory(const QString&, QObject* object) {
    // Returning null passes the object on, so Qt goes on looking and widgets without a role keep
    // their usual interface. The class name is ignored because the role belongs to the widget, not
    // its class.
    if (!object || !object->isWidgetType()) return nullptr;
    const QVariant role = object->property(roleKey);
    if (!role.isValid()) return nullptr;
    return new RoleWidget(static_cast<QWidget*>(object), QAccessible::Role(role.toInt()));
}

void install() {
    // The static initialiser registers the factory once, however many widgets are given roles.
    static const bool installed = (QAccessible::installFactory(factory), true);
    Q_UNUSED(installed);
}

}  // namespace

void set(QWidget* w, QAccessible::Role role) {
    install();
    w->setProperty(roleKey, int(role));
}

bool isSet(const QWidget* w) { return w && w->property(roleKey).isValid(); }

namespace {

// Keeps `value` under `key` and tells the bus when it changed.
void keep(QWidget* w, const char* key, bool value, const QAccessible::State& changed) {
    // Read before the write, to compare. The first value is announced even if false, since
    // `before` is then invalid; storing false again returns early.
    const QVariant before = w->property(key);
    w->setProperty(key, value);
    if (before.isValid() && before.toBool() == value) return;
    // The property is already stored here, so a reader answering the event gets the new value from
    // `state()`.
    QAccessibleStateChangeEvent event(w, changed);
    QAccessible::updateAccessibility(&event);
}

}  // namespace

void setChecked(QWidget* w, bool checked) {
    QAccessible::State changed;
    // This marks which state changed, not its new value, so it is true when unchecking too.
    changed.checked = true;
    keep(w, checkedKey, checked, changed);
}

void setSelected(QWidget* w, bool selected) {
    QAccessible::State changed;
    changed.selected = true;
    keep(w, selectedKey, selected, changed);
}

}  // namespace zavora::AccessibleRole
