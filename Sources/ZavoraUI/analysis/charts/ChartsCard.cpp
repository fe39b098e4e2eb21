// The charts card (see header). Charts are kept by channel id across refreshes, so a chart that
// stays keeps its cached plot and its notes; the list widget places them and draws the 1-px
// rules between them.
#include "ZavoraUI/analysis/charts/ChartsCard.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <cmath>

#include "ZavoraUI/analysis/charts/ChartMath.h"
#include "ZavoraUI/analysis/charts/ChartPane.h"
#include "ZavoraUI/analysis/charts/CornerRuler.h"
#include "ZavoraUI/analysis/charts/XAxis.h"
#include "ZavoraUI/kit/CardLook.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Palette.h"
#include "ZavoraUI/kit/Rule.h"
#include "analysis/model/AnalysisState.h"
#include "support/Settings.h"

namespace zavora {

namespace {

// The colour is written into the label's own palette, so a theme change no longer reaches it
// through inheritance; changeEvent has to call this again.
void secondaryText(QLabel* label) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, Palette::of(label).secondaryText());
    label->setPalette(p);
}

// The charts' list: draws the rules in the gaps between charts. It covers its whole rectangle,
// so the card behind it is not drawn there, and the opaque charts leave it only the gaps.
class ChartList : public QWidget {
public:
    explicit ChartList(QWidget* parent) : QWidget(parent) {
        // Qt then skips erasing the widget before a paint, so paintEvent must fill the whole
        // exposed region itself.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    // The y of each 1-px rule, in list coordinates. layOutPanes rewrites them together with the
    // chart positions and then asks for a repaint.
    std::vector<int> gaps;

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        const QColor card = Palette::of(this).card();  // the scroll area's own fill would show
        // The fill comes first because it would cover the rules if it ran after them.
        for (const QRect& r : event->region()) p.fillRect(r, card);
        const QColor rule = Palette::of(this).rule();
        for (int y : gaps) p.fillRect(QRect(0, y, width(), 1), rule);
    }
};

}  // namespace

// Builds the column from top to bottom, then connects the signals, and calls refresh last because
// that needs the body, the list and both margin rows in place.
ChartsCard::ChartsCard(const CardContext& ctx)
    : QWidget(ctx.parent),
      m_state(ctx.state),
      m_settings(ctx.settings),
      m_cardId(ctx.cardId),
      m_byTime(axisByTime(ctx.settings)) {
    setObjectName(QStringLiteral("cartaoGraficos"));
    auto* column = new QVBoxLayout(this);
    // One pixel is left free at the left, right and bottom, so the children do not cover what
    // paintEvent draws along those edges.
    column->setContentsMargins(1, 0, 1, 1);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    header->setFixedHeight(30);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(8, 0, 8, 0);
    if (ctx.leading) row->addWidget(ctx.leading);
    // The read-out takes the room the title and the buttons leave, and shows what fits of it.
    m_readout = new QLabel(header);
    m_readout->setObjectName(QStringLiteral("leituraCursor"));
    m_readout->setFont(Fonts::mono(Fonts::label, QFont::Medium));
    m_readout->setTextFormat(Qt::PlainText);
    m_readout->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // With the Ignored policy the text's width has no say in the layout. Otherwise each text set
    // by fitReadout could resize the label, whose width decides which text fits.
    m_readout->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_readout->installEventFilter(this);
    row->addWidget(m_readout, 1);
    if (ctx.trailing) row->addWidget(ctx.trailing);
    column->addWidget(header);

    auto* rulerRow = m_rulerRow = new QHBoxLayout;
    rulerRow->setContentsMargins(int(ChartMath::margin), 0, 0, 0);  // over the plots
    m_ruler = new CornerRuler(m_state, this);
    rulerRow->addWidget(m_ruler);
    column->addLayout(rulerRow);
    column->addWidget(new Rule(this));

    m_body = new QStackedWidget(this);
    m_hint = new QLabel(QStringLiteral("Marque canais na barra lateral para ver os gráficos."),
                        m_body);
    m_hint->setAlignment(Qt::AlignCenter);
    m_hint->setWordWrap(true);
    m_hint->setFont(Fonts::sans(Fonts::body));
    m_hint->setMargin(16);
    secondaryText(m_hint);
    m_scroll = new QScrollArea(m_body);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // layOutPanes sizes the list by hand; a resizable scroll area would stretch it to its own idea
    // of the size.
    m_scroll->setWidgetResizable(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_list = new ChartList(m_scroll);
    m_list->setAutoFillBackground(false);
    m_scroll->setWidget(m_list);
    // The viewport is watched rather than the card, because its size also changes when the scroll
    // bar comes or goes.
    m_scroll->viewport()->installEventFilter(this);
    m_body->addWidget(m_hint);
    m_body->addWidget(m_scroll);
    column->addWidget(m_body, 1);
    column->addWidget(new Rule(this));
    m_axis = new XAxis(m_state, this);
    m_axisRow = new QHBoxLayout;
    m_axisRow->setContentsMargins(0, 0, 0, 0);
    m_axisRow->addWidget(m_axis);
    column->addLayout(m_axisRow);

    // axisChanged does nothing while the mode stays the same, so the starting mode has to be
    // handed over here.
    m_ruler->setByTime(m_byTime);
    m_axis->setByTime(m_byTime);

    AnalysisLayout& layout = m_state.layout();
    connect(&layout, &AnalysisLayout::viewsChanged, this, &ChartsCard::refresh);
    connect(&layout, &AnalysisLayout::currentChanged, this, &ChartsCard::refresh);
    connect(&m_state, &AnalysisState::sessionsChanged, this, &ChartsCard::refresh);
    connect(&m_state, &AnalysisState::selectedChanged, this, &ChartsCard::refresh);
    for (auto signal : {&AnalysisState::referenceChanged, &AnalysisState::sessionsChanged})
        connect(&m_state, signal, this, [this] {
            // updateReadout fills the kept axis only when it is empty, so it must be emptied first
            // or the new reference would be read against the old one's positions.
            m_readoutAxis.reset();
            updateReadout();
        });
    connect(&m_state, &AnalysisState::cursorChanged, this, &ChartsCard::updateReadout);
    connect(&m_settings, &Settings::changed, this, [this](const QString& key) {
        if (key == QLatin1String(axisKey)) axisChanged();
    });
    refresh();
}

ChartPane* ChartsCard::pane(const QString& id) const {
    for (ChartPane* p : m_panes)
        if (p->id() == id) return p;
    return nullptr;
}

bool ChartsCard::showsHint() const { return m_body->currentWidget() == m_hint; }

// Works out the ids to show from the card's channels, the offered channels and the number of
// selected laps, then matches the panes to them. A card that is gone from the layout gives no ids,
// which shows the hint.
void ChartsCard::refresh() {
    const std::optional<AnalysisCard> card = m_state.layout().card(m_cardId);
    const QList<AnalysisChannel> offered = m_state.channels();
    const QStringList ids =
        card ? ChartMath::chartIDs(card->channels, offered, m_state.selected().size(),
                                   AnalysisState::comparisons())
             : QStringList();
    // Most changes of the layout (a divider drag, another card's) leave the charts as they are.
    if (m_refreshed && ids == m_ids) {
        // The same ids can still come with another name or unit, so these are passed on. A channel
        // no longer offered keeps what its pane had.
        for (ChartPane* pane : std::as_const(m_panes)) {
            for (const AnalysisChannel& c : offered)
                if (c.id == pane->id()) pane->setChannel(c.name, c.unit);
        }
        return;
    }
    m_refreshed = true;
    QList<ChartPane*> panes;
    for (const QString& id : ids) {
        ChartPane* pane = this->pane(id);
        if (!pane) {
            pane = new ChartPane(m_state, m_settings, id, m_list);
            // axisChanged reaches only the panes already in m_panes, so a new one needs the
            // current mode here.
            pane->setByTime(m_byTime);
            // The list is read when the pane calls this, not copied now, so it stays right after
            // refresh replaces m_panes.
            pane->setSiblings([this] { return m_panes; });
            // The id is captured by value because the loop's reference ends with this call. The
            // dropped text is the dragged chart, the captured id the one it lands on.
            connect(pane, &ChartPane::dropped, this,
                    [this, id](const QString& text) { move(text, id); });
        }
        const AnalysisChannel* channel = nullptr;
        for (const AnalysisChannel& c : offered)
            if (c.id == id) {
                channel = &c;
                break;
            }
        // A channel that is not among those offered shows its id as its name, with no unit.
        pane->setChannel(channel ? channel->name : id, channel ? channel->unit : QString());
        panes.append(pane);
    }
    for (ChartPane* old : std::as_const(m_panes))
        if (!panes.contains(old)) {
            old->hide();
            // Deletion waits for the event loop, since a drop handled by a pane can lead back here
            // while that pane's code is still running. Hiding it at once keeps it off the screen
            // until then.
            old->deleteLater();
        }
    m_panes = panes;
    m_ids = ids;
    m_body->setCurrentWidget(ids.isEmpty() ? static_cast<QWidget*>(m_hint) : m_scroll);
    // Runs after m_panes is replaced, as it places the panes by their order in that list and shows
    // the new ones.
    layOutPanes();
    updateReadout();
}

// Changes only the layout; the panes take their new order when refresh reads the card back.
void ChartsCard::move(const QString& dragged, const QString& target) {
    m_state.layout().moveChannel(dragged, target, m_cardId);
}

void ChartsCard::axisChanged() {
    const bool byTime = axisByTime(m_settings);
    if (byTime == m_byTime) return;
    m_byTime = byTime;
    // The kept positions are times or distances of the old mode, so they must go before
    // updateReadout runs.
    m_readoutAxis.reset();
    for (ChartPane* p : std::as_const(m_panes)) p->setByTime(byTime);
    m_ruler->setByTime(byTime);
    m_axis->setByTime(byTime);
    updateReadout();
}

// Without a reference lap, its trace or a text from ChartMath::readout, the label is emptied and
// hidden.
void ChartsCard::updateReadout() {
    const std::optional<LapKey> ref = m_state.reference();
    const LapTrace* trace = ref ? m_state.traceRef(*ref) : nullptr;
    std::optional<QString> text;
    if (trace) {
        // The reference's axis is kept until the reference, the sessions or the axis change.
        if (!m_readoutAxis) m_readoutAxis = m_byTime ? trace->time : m_state.distances(*trace);
        text = ChartMath::readout(m_state.cursor(), trace, *m_readoutAxis, m_byTime);
    }
    m_readoutText = text.value_or(QString());
    fitReadout();
    m_readout->setVisible(text.has_value());
}

void ChartsCard::fitReadout() {
    // The lap time and the distance, or the lap time alone, or nothing: never a part cut off.
    const QFontMetrics fm(m_readout->font());
    const int room = m_readout->width();
    QString shown;
    // The second candidate is what stands before the first run of three spaces: "A   B" is tried
    // whole, then as "A". If neither fits, shown stays empty.
    for (const QString& text : {m_readoutText, m_readoutText.section(QStringLiteral("   "), 0, 0)}) {
        if (fm.horizontalAdvance(text) <= room) {
            shown = text;
            break;
        }
    }
    if (m_readout->text() != shown) m_readout->setText(shown);
}

// Stacks the panes with one pixel between them, rounding positions rather than heights so that
// errors do not add up. With three panes and h = 100.5 the tops are 0, 101 and 203, the bottoms
// 100, 202 and 303, and the rules lie at 100 and 202.
void ChartsCard::layOutPanes() {
    QWidget* viewport = m_scroll->viewport();
    const int n = int(m_panes.size());
    const double available = viewport->height();
    const double h = ChartMath::paneHeight(n, available);
    const bool scrolls = ChartMath::listScrolls(n, h, available);
    m_scroll->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // A scroll bar narrows the charts: the ruler and the axis labels narrow with them.
    const int bar = scrolls ? m_scroll->verticalScrollBar()->sizeHint().width() : 0;
    m_rulerRow->setContentsMargins(int(ChartMath::margin), 0, bar, 0);
    m_axisRow->setContentsMargins(0, 0, bar, 0);
    // Read after the policy is set, because a scroll bar that appears or goes changes the
    // viewport's width.
    const int width = viewport->width();
    const int total = n == 0 ? 0 : int(std::floor(n * h + (n - 1)));
    // When nothing scrolls the list is at least as tall as the viewport, so its card-coloured fill
    // reaches the bottom even with few panes.
    m_list->resize(width, std::max(total, scrolls ? total : int(available)));
    // The header knows the list only as a QWidget, since ChartList is local to this file; the
    // constructor creates no other type for it.
    auto* list = static_cast<ChartList*>(m_list);
    list->gaps.clear();
    for (int i = 0; i < n; ++i) {
        const int top = int(std::floor(i * (h + 1)));
        const int bottom = int(std::floor(i * (h + 1) + h));
        m_panes[i]->setGeometry(0, top, width, bottom - top);
        // A child created after its parent is on screen stays hidden until it is shown.
        m_panes[i]->show();
        if (i > 0) list->gaps.push_back(top - 1);
    }
    // Qt does not know about the gaps, so rules that moved while the list kept its size need this
    // repaint.
    m_list->update();
}

void ChartsCard::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) secondaryText(m_hint);
}

// Only listens: the events go on to their widgets, which still handle their own resize.
bool ChartsCard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize) layOutPanes();
    if (watched == m_readout && event->type() == QEvent::Resize) fitReadout();
    return QWidget::eventFilter(watched, event);
}

void ChartsCard::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    CardLook::paintBoardCard(p, QRectF(rect()), Palette::of(this), event->region());
}

// The card is a child of ctx.parent, which deletes it along with its other children.
QWidget* makeChartsCard(const CardContext& ctx) { return new ChartsCard(ctx); }

}  // namespace zavora
