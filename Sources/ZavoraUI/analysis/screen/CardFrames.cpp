// The active-chart marks (see CardFrames.h).
#include "ZavoraUI/analysis/screen/CardFrames.h"

#include <QChildEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include "ZavoraUI/analysis/screen/ScreenRules.h"
#include "ZavoraUI/kit/CardLook.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Palette.h"
#include "analysis/layout/AnalysisLayout.h"

namespace zavora {

namespace {

// The orange outline drawn over the chart; it takes no clicks.
class Outline : public QWidget {
public:
    // Presses must pass through to the chart below, as the outline lies on top of it and covers
    // the whole frame.
    explicit Outline(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor c = Palette::orange();
        c.setAlphaF(0.6f);
        p.setPen(QPen(c, 1));
        p.setBrush(Qt::NoBrush);
        // The half pixel inset puts the 1 px line wholly inside the widget; on the bare edge, half
        // of it would be cut off.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), CardLook::groupRadius,
                          CardLook::groupRadius);
    }
};

constexpr int kDot = 6;
constexpr int kDotGap = 6;

}  // namespace

// The card is looked up among the cards of the current view, so one that belongs to another view
// gives false, as does a view with no root.
bool isActiveChart(const AnalysisLayout& layout, const QUuid& card) {
    const auto& root = layout.view().root;
    const QList<AnalysisCard> cards = root ? root->cards() : QList<AnalysisCard>();
    for (const AnalysisCard& c : cards) {
        if (c.id == card) return ScreenRules::isActiveChart(c, cards, layout.chartForSidebar());
    }
    return false;
}

ChartTitle::ChartTitle(AnalysisLayout& layout, const QUuid& card, QWidget* parent)
    : QWidget(parent), m_layout(&layout), m_card(card) {
    setFont(Fonts::sans(Fonts::label, QFont::DemiBold));
    setAccessibleName(QStringLiteral("Gráfico"));
    // The mark depends on the number of charts in the view, on which view is current and on the
    // active chart, so a signal for any of these has to recompute it.
    connect(&layout, &AnalysisLayout::viewsChanged, this, &ChartTitle::refresh);
    connect(&layout, &AnalysisLayout::currentChanged, this, &ChartTitle::refresh);
    connect(&layout, &AnalysisLayout::activeChartChanged, this, &ChartTitle::refresh);
    refresh();
}

// The layout is held by a QPointer, so once it is gone the title just loses its dot. Most layout
// signals leave the dot as it was, and the early return saves the repaint.
void ChartTitle::refresh() {
    const bool dot = m_layout && isActiveChart(*m_layout, m_card);
    if (dot == m_dot) return;
    m_dot = dot;
    setAccessibleDescription(dot ? dotHelp : QString());
    updateGeometry();
    update();
}

// Room for the dot is reserved even while it is hidden, 6 + 6 = 12 px after the text, so the
// header items beside the title don't shift when the active chart changes.
QSize ChartTitle::sizeHint() const {
    const int text = fontMetrics().horizontalAdvance(QStringLiteral("Gráfico"));
    return {text + kDotGap + kDot, std::max(18, fontMetrics().height())};
}

void ChartTitle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Palette pal = Palette::of(this);
    p.setPen(pal.primaryText());
    p.setFont(font());
    const QString title = QStringLiteral("Gráfico");
    const int text = fontMetrics().horizontalAdvance(title);
    p.drawText(QRect(0, 0, text + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, title);
    if (m_dot) {
        p.setPen(Qt::NoPen);
        p.setBrush(Palette::orange());
        p.drawEllipse(QRectF(text + kDotGap, (height() - kDot) / 2.0, kDot, kDot));
    }
}

// The dot's help shows only from the end of the text rightwards, and only while there is a dot.
// Elsewhere the event is ignored, which lets Qt offer it to the parent widget.
bool ChartTitle::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int text = fontMetrics().horizontalAdvance(QStringLiteral("Gráfico"));
        if (m_dot && help->pos().x() >= text) {
            QToolTip::showText(help->globalPos(), dotHelp, this);
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QWidget::event(event);
}

ChartFrame::ChartFrame(AnalysisLayout& layout, const QUuid& card, QWidget* parent)
    : QWidget(parent), m_layout(&layout), m_card(card) {
    m_outline = new Outline(this);
    connect(&layout, &AnalysisLayout::viewsChanged, this, &ChartFrame::refresh);
    connect(&layout, &AnalysisLayout::currentChanged, this, &ChartFrame::refresh);
    connect(&layout, &AnalysisLayout::activeChartChanged, this, &ChartFrame::refresh);
    refresh();
}

void ChartFrame::refresh() {
    m_active = m_layout && isActiveChart(*m_layout, m_card);
    m_outline->setVisible(m_active);
    m_outline->raise();
}

// Taking a new parent hides a widget, hence the show(). The frame has no layout: the view gets the
// full rect here and again in resizeEvent, and the outline is raised because the new child may be
// stacked above it.
void ChartFrame::setView(QWidget* view) {
    m_view = view;
    if (!view) return;
    view->setParent(this);
    view->setGeometry(rect());
    view->show();
    watch(view);
    m_outline->raise();
}

void ChartFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_view) m_view->setGeometry(rect());
    m_outline->setGeometry(rect());
}

// A press goes to the deepest widget under the mouse and stops there if accepted, so a filter on
// the view alone would miss clicks in its children. Installing the same filter twice on an object
// does not double its calls.
void ChartFrame::watch(QObject* object) {
    object->installEventFilter(this);
    for (QObject* child : object->children()) {
        if (child->isWidgetType()) watch(child);
    }
}

// The press only picks the active chart; the base class returns false, so the chart still receives
// it. Widgets added later are watched through ChildAdded, where the child may still be under
// construction, so nothing beyond isWidgetType is asked of it.
bool ChartFrame::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (m_layout && m_layout->activeChart() != m_card) m_layout->setActiveChart(m_card);
            break;
        case QEvent::ChildAdded: {
            QObject* child = static_cast<QChildEvent*>(event)->child();
            if (child->isWidgetType()) watch(child);
            break;
        }
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace zavora
