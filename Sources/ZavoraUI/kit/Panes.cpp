// Sidebar rows, notice banners and scrolling pages.
#include "ZavoraUI/kit/Panes.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ZavoraUI/kit/AccessibleRole.h"
#include "ZavoraUI/kit/Contrast.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Icons.h"
#include "ZavoraUI/kit/Look.h"
#include "ZavoraUI/kit/Paint.h"
#include "ZavoraUI/kit/Palette.h"

namespace zavora {

// Provides navigation rows, coloured notices and a frameless vertical scroller. Rows and notices
// draw their background and icon by hand. A `SidebarItem` does not select itself: it emits
// `clicked` for the mouse and the keyboard alike, and its owner answers with `setOn`. A
// `NoticeBanner` leaves its text and optional button to a layout, whose left margin keeps the
// painted icon's place free, and runs the stored callback when the button is clicked.
QScrollArea* scrollingPage(QWidget* page, QWidget* parent) {
    auto* area = new QScrollArea(parent);
    area->setFocusPolicy(Qt::NoFocus);
    area->setFrameShape(QFrame::NoFrame);
    // The page is resized to the viewport, so its content wraps to the available width. The
    // horizontal bar is off, so a page with a larger minimum width is cut at the side.
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->viewport()->setAutoFillBackground(false);
    page->setAutoFillBackground(false);
    // The area takes ownership of the page here and deletes it with itself.
    area->setWidget(page);
    return area;
}

SidebarItem::SidebarItem(const QString& title, const QString& icon, QWidget* parent)
    : QWidget(parent), m_title(title), m_icon(icon) {
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    AccessibleRole::set(this, QAccessible::PageTab);
    AccessibleRole::setSelected(this, false);
    setAccessibleName(title);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SidebarItem::setOn(bool on) {
    // An unchanged state returns early, so neither the accessible selection nor the painting is
    // touched.
    if (on == m_on) return;
    m_on = on;
    AccessibleRole::setSelected(this, on);
    update();
}

void SidebarItem::setCount(std::optional<int> count) {
    // An empty optional removes the number, whereas 0 is a count like any other and is drawn.
    m_count = count;
    update();
}

QSize SidebarItem::sizeHint() const {
    const QFontMetrics fm(Fonts::sans(Fonts::body));
    // 20 is the 10 px padding on both sides, 18 + 8 the icon's column and gap, and 40 the room
    // kept for a count. `paintEvent` starts the title at the same 26 px, so the two must change
    // together.
    return {20 + 18 + 8 + fm.horizontalAdvance(m_title) + 40, fm.height() + 14};
}

void SidebarItem::paintEvent(QPaintEvent*) {
    const Palette pal = Palette::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 4, 4);
    if (m_on) p.fillPath(shape, Palette::orange());
    const QColor fore = m_on ? Contrast::textOn(Palette::orange(), Fonts::body) : pal.primaryText();
    const QRect inner = rect().adjusted(10, 0, -10, 0);
    Icons::paint(p, QRectF(inner.left() + 1, inner.center().y() - 7.5, 15, 15), m_icon, fore);
    // The right limit for the title. In a row 200 px wide it is 189; a count 14 px wide starts at
    // 175 and moves the limit to 167, which leaves the title 131 px instead of 153.
    int right = inner.right();
    if (m_count) {
        const QFont countFont = Fonts::mono(Fonts::label, QFont::DemiBold);
        p.setFont(countFont);
        p.setPen(m_on ? fore : pal.secondaryText());
        const QString text = QString::number(*m_count);
        const int w = QFontMetrics(countFont).horizontalAdvance(text);
        p.drawText(QRect(right - w, inner.top(), w, inner.height()), Qt::AlignVCenter, text);
        right -= w + 8;
    }
    p.setFont(Fonts::sans(Fonts::body, m_on ? QFont::DemiBold : QFont::Normal));
    p.setPen(fore);
    const QRect titleRect(inner.left() + 26, inner.top(), right - inner.left() - 26,
                          inner.height());
    // The title is shortened with the painter's present font, so the semibold of a selected row is
    // measured as it is drawn.
    p.drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft,
               p.fontMetrics().elidedText(m_title, Qt::ElideRight, titleRect.width()));
    // On the orange fill the ring takes the text colour, since the fill is the accent itself.
    if (hasFocus()) Paint::focusRing(p, QRectF(rect()), 5, m_on ? fore : Look::focusRing(pal));
}

void SidebarItem::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing outside the row does nothing, so a press can be called off by dragging away.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

void SidebarItem::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
        event->key() == Qt::Key_Enter) {
        emit clicked();
        return;
    }
    // Other keys go to the base class, which ignores them and so lets the parent have them.
    QWidget::keyPressEvent(event);
}

NoticeBanner::NoticeBanner(const QColor& color, const QString& icon, const QString& text,
                           std::optional<Action> action, QWidget* parent)
    : QWidget(parent), m_color(color), m_icon(icon) {
    auto* row = new QHBoxLayout(this);
    // The left margin of 40 is the icon's 14 px offset, its 16 px width and a 10 px gap. The icon
    // is painted, not laid out, so moving it means changing this number too.
    row->setContentsMargins(40, 8, 14, 8);
    row->setSpacing(10);
    m_text = new QLabel(text, this);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setFont(Fonts::sans(Fonts::body, QFont::Medium));
    // At most two lines: a longer notice is cut after the second.
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_text->setMaximumHeight(QFontMetrics(m_text->font()).lineSpacing() * 2);
    // Centred in the row like the icon, beside a button taller than one line.
    row->addWidget(m_text, 1, Qt::AlignVCenter);
    if (action) {
        // The callback is copied into the banner because the click comes long after the
        // constructor's argument is gone.
        m_run = action->run;
        m_button = new QPushButton(action->label, this);
        m_button->setFont(Fonts::sans(Fonts::label, QFont::DemiBold));
        m_button->setCursor(Qt::PointingHandCursor);
        row->addWidget(m_button);
        // With `this` as the context the connection ends with the banner, and an empty callback is
        // skipped.
        connect(m_button, &QPushButton::clicked, this, [this] {
            if (m_run) m_run();
        });
    }
    setAccessibleName(text);
}

QString NoticeBanner::text() const { return m_text->text(); }

void NoticeBanner::paintEvent(QPaintEvent*) {
    const Palette pal = Palette::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = m_color;
    fill.setAlphaF(0.14);
    // The tint is only 14 % opaque, so the opaque detail colour goes down first and the result
    // does not depend on what lies behind. The rule comes last, or the fills would cover it.
    p.fillRect(rect(), pal.detail());
    p.fillRect(rect(), fill);
    p.fillRect(QRect(0, height() - 1, width(), 1), pal.rule());
    // Centred on the full height: in a banner 50 px high the icon's top is at 17.
    Icons::paint(p, QRectF(14, height() / 2.0 - 8, 16, 16), m_icon, m_color);
}

}  // namespace zavora
