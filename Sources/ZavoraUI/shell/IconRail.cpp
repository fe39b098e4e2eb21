// The icon rail and its buttons.
#include "ZavoraUI/shell/IconRail.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/IconButton.h"
#include "ZavoraUI/kit/Icons.h"
#include "ZavoraUI/kit/Marca.h"
#include "ZavoraUI/kit/Paint.h"
#include "ZavoraUI/kit/Palette.h"

namespace zavora {

namespace {

// A screen reader reads a tab button as a page tab, selected while its tab shows, that a press
// opens.
class RailButtonAccessible : public QAccessibleWidget {
public:
    explicit RailButtonAccessible(RailButton* b) : QAccessibleWidget(b, QAccessible::PageTab) {}

    // The selection is read from the button at each query, so the event sent by setSelected need
    // only say that it changed. The cast holds because railFactory makes this object for a
    // RailButton alone.
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = static_cast<RailButton*>(widget())->selected();
        return s;
    }
    // Replaces the base class's list, which would also offer setting the focus on a focusable
    // widget.
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        auto* b = static_cast<RailButton*>(widget());
        // Sends the same signal as the mouse and the keys, so the rail handles all three alike.
        // The enabled check is needed because a direct emit does not pass through Qt's event
        // delivery, which holds input back from a disabled widget.
        if (name == pressAction() && b->isEnabled()) emit b->clicked(b->tab());
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

// Qt calls this with a class name from the meta-object, namespace included, so renaming the class
// or its namespace without changing this text would lose the page tab role. Returning null lets Qt
// go on to its other factories.
QAccessibleInterface* railFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("zavora::RailButton") && object && object->isWidgetType())
        return new RailButtonAccessible(static_cast<RailButton*>(object));
    return nullptr;
}

}  // namespace

RailButton::RailButton(MainTab tab, QWidget* parent) : QWidget(parent), m_tab(tab) {
    // The initialiser of a static local runs once, so the first button installs the factory for
    // every later one. The comma operator gives the void call a value to store.
    static const bool installed = (QAccessible::installFactory(railFactory), true);
    Q_UNUSED(installed);
    setFixedSize(40, 40);
    // Tab reaches the button but a click does not focus it, so picking a tab with the mouse leaves
    // the keyboard where it was.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(MainTabs::title(tab));
    setAccessibleDescription(QStringLiteral("Aba"));
}

void RailButton::setSelected(bool selected) {
    // IconRail calls this on every button for each change. Stopping here means that moving from
    // one tab to another repaints and announces just the two buttons that differ.
    if (selected == m_selected) return;
    m_selected = selected;
    update();
    // The flags name what changed, not the new value. A screen reader asks state() for that, so
    // m_selected must be set by now.
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

void RailButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Palette pal = Palette::of(this);
    QPainterPath face;
    face.addRoundedRect(QRectF(rect()), 4, 4);
    if (m_selected) {
        QColor back = Palette::orange();
        back.setAlphaF(0.15);
        p.fillPath(face, back);
    }
    const QColor tint = m_selected ? Palette::orange() : pal.secondaryText();
    // Centred in the fixed 40 × 40 square: 11 + 18 + 11 = 40.
    Icons::paint(p, QRectF(11, 11, 18, 18), MainTabs::systemImage(m_tab), tint);
    // Focus is an outline, never the selection's fill: a focused tab that is not chosen and the
    // chosen tab that has focus both read at a glance.
    if (hasFocus()) Paint::focusRing(p, QRectF(rect()), 5, pal);
}

void RailButton::mouseReleaseEvent(QMouseEvent* event) {
    // The click counts on release, and only inside the square, so pressing and then dragging off
    // cancels it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked(m_tab);
}

void RailButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
        event->key() == Qt::Key_Enter) {
        emit clicked(m_tab);
        return;
    }
    // Other keys go to the base class, which leaves them unaccepted so that a parent can handle
    // them.
    QWidget::keyPressEvent(event);
}

void RailButton::enterEvent(QEnterEvent* event) {
    emit hovered(m_tab, true);
    QWidget::enterEvent(event);
}

void RailButton::leaveEvent(QEvent* event) {
    emit hovered(m_tab, false);
    QWidget::leaveEvent(event);
}

namespace {
// The hover label: the tab's name on a card-coloured rounded square with a soft shadow.
class HoverLabel : public QLabel {
public:
    explicit HoverLabel(QWidget* parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setFont(Fonts::sans(Fonts::label, QFont::DemiBold));
        setContentsMargins(8, 4, 8, 4);
        // The label lies over other widgets, so the pointer must pass through it to what is below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* shadow = new QGraphicsDropShadowEffect(this);
        shadow->setColor(QColor(0, 0, 0, 64));
        shadow->setBlurRadius(12);
        shadow->setOffset(0, 2);
        setGraphicsEffect(shadow);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        Paint::pageCard(p, QRectF(rect()), 4, Palette::of(this));
        // Ended before the base class opens its own painter on the same widget; two active at once
        // are not allowed. The text then lands on top of the card.
        p.end();
        QLabel::paintEvent(event);
    }
};
}  // namespace

IconRail::IconRail(QWidget* labelHost, QWidget* parent)
    : QWidget(parent), m_labelHost(labelHost ? labelHost : this) {
    // The 8-pixel side margins and a 40-pixel button add up to this: 8 + 40 + 8 = 56.
    setFixedWidth(56);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 10, 8, 0);
    column->setSpacing(8);
    auto* mark = new MarcaSimbolo(24, this);
    auto* markBox = new QWidget(this);
    markBox->setFixedHeight(40);
    auto* markLayout = new QVBoxLayout(markBox);
    markLayout->setContentsMargins(0, 0, 0, 0);
    markLayout->addWidget(mark, 0, Qt::AlignCenter);
    column->addWidget(markBox);
    column->addSpacing(4);
    m_toggle = new IconButton(QStringLiteral("sidebar.left"),
                              QStringLiteral("Mostrar ou recolher a barra lateral"), this);
    m_toggle->setIconSize(18);
    m_toggle->setFixedSize(40, 32);
    column->addWidget(m_toggle, 0, Qt::AlignHCenter);
    // The tab buttons have a layout of their own, so rebuild can append to it and still land
    // between the toggle and the stretch that holds the bottom slot down.
    m_buttons = new QVBoxLayout;
    m_buttons->setSpacing(8);
    column->addLayout(m_buttons);
    column->addStretch(1);
    m_bottom = new QVBoxLayout;
    m_bottom->setContentsMargins(0, 0, 0, 12);
    column->addLayout(m_bottom);

    m_label = new HoverLabel(m_labelHost);
    m_label->hide();
    rebuild();
}

// The order is that of MainTabs::all(), not the map's key order. Tabs without a button are
// skipped.
QList<RailButton*> IconRail::buttons() const {
    QList<RailButton*> out;
    for (const MainTab tab : MainTabs::all()) {
        const auto it = m_byTab.find(tab);
        if (it != m_byTab.end()) out << it->second;
    }
    return out;
}

void IconRail::rebuild() {
    // Deleted from the event loop, since a rebuild may start from a signal of one of these
    // buttons. Clearing the map at once keeps the other methods from reaching them.
    for (auto& [tab, button] : m_byTab) button->deleteLater();
    m_byTab.clear();
    QList<MainTab> tabs = MainTabs::visible();
    if (m_admin) tabs << MainTab::admin;
    for (const MainTab tab : tabs) {
        auto* button = new RailButton(tab, this);
        // m_selected is kept even while its tab has no button. If it is the administrator's tab,
        // nothing is highlighted until setAdmin(true) builds that button, which then comes up
        // selected.
        button->setSelected(tab == m_selected);
        connect(button, &RailButton::clicked, this, &IconRail::tabPicked);
        connect(button, &RailButton::hovered, this, &IconRail::hover);
        m_buttons->addWidget(button, 0, Qt::AlignHCenter);
        m_byTab[tab] = button;
    }
    // A hovered tab that lost its button is released by hand, which also hides its label.
    if (m_hovered && !m_byTab.count(*m_hovered)) hover(*m_hovered, false);
}

void IconRail::setSelected(MainTab tab) {
    m_selected = tab;
    for (auto& [t, button] : m_byTab) button->setSelected(t == tab);
}

void IconRail::setAdmin(bool admin) {
    // An unchanged value must not rebuild, as that would replace a button that may have the
    // keyboard focus.
    if (admin == m_admin) return;
    m_admin = admin;
    rebuild();
}

// The rail takes ownership. The previous indicator is deleted, so pass a new widget or null, not
// the one already shown.
void IconRail::setSyncIndicator(QWidget* indicator) {
    if (m_indicator) m_indicator->deleteLater();
    m_indicator = indicator;
    if (indicator) m_bottom->addWidget(indicator, 0, Qt::AlignHCenter);
}

void IconRail::hover(MainTab tab, bool inside) {
    if (inside) {
        m_hovered = tab;
    } else if (m_hovered == tab) {
        m_hovered.reset();
    }
    placeLabel();
}

void IconRail::placeLabel() {
    // The lookup also protects the map access below, where operator[] would insert a null button
    // for a missing tab.
    if (!m_hovered || !m_byTab.count(*m_hovered)) {
        m_label->hide();
        return;
    }
    RailButton* button = m_byTab[*m_hovered];
    m_label->setText(MainTabs::title(*m_hovered));
    // Sized before it is placed, because the height is used for centring: a label 24 high starts
    // (40 - 24) / 2 = 8 below the button's top.
    m_label->adjustSize();
    // 48 is the button's 40 plus the rail's 8-pixel margin, so the label starts at the rail's
    // right edge. mapTo needs the host to be an ancestor of the button.
    const QPoint at = button->mapTo(m_labelHost, QPoint(48, (40 - m_label->height()) / 2));
    m_label->move(at);
    m_label->show();
    // Raised each time, so that widgets added to the host later do not cover it.
    m_label->raise();
}

void IconRail::paintEvent(QPaintEvent*) {
    const Palette pal = Palette::of(this);
    QPainter p(this);
    p.fillRect(rect(), pal.side());
    p.fillRect(QRect(width() - 1, 0, 1, height()), pal.rule());
}

}  // namespace zavora
