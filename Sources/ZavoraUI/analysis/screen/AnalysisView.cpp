// The analysis screen (see AnalysisView.h).
#include "ZavoraUI/analysis/screen/AnalysisView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "ZavoraUI/analysis/board/CardContext.h"
#include "ZavoraUI/analysis/board/CardPieces.h"
#include "ZavoraUI/analysis/board/CardsBoard.h"
#include "ZavoraUI/analysis/cards/CardKinds.h"
#include "ZavoraUI/analysis/screen/CardFrames.h"
#include "ZavoraUI/analysis/screen/ScreenRules.h"
#include "ZavoraUI/analysis/screen/ViewsBar.h"
#include "ZavoraUI/kit/Focus.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Icons.h"
#include "ZavoraUI/kit/MainButton.h"
#include "ZavoraUI/kit/Palette.h"
#include "ZavoraUI/kit/Rule.h"
#include "ZavoraUI/kit/Theme.h"
#include "ZavoraUI/nav/Navigation.h"
#include "analysis/model/AnalysisState.h"
#include "downloads/DownloadsStore.h"

namespace zavora {

namespace {

// A turning arc while a session is read (still when animations are off).
class Spinner : public QWidget {
public:
    // The arc moves 6 degrees every 16 ms, 60 steps and about 0.96 s a turn. The timer is only
    // prepared here; `showEvent` starts it.
    explicit Spinner(QWidget* parent) : QWidget(parent) {
        setFixedSize(28, 28);
        m_timer.setInterval(16);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 6) % 360;
            update();
        });
        setAccessibleName(AnalysisView::readingText);
    }

protected:
    // The stack hides a page that is not current, so the timer runs only while the reading page is
    // on screen. The animation setting is read at each show, so a change to it takes effect the
    // next time the page appears.
    void showEvent(QShowEvent*) override {
        if (Theme::instance().animationsEnabled()) m_timer.start();
    }
    void hideEvent(QHideEvent*) override { m_timer.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen track(Palette::of(this).rule(), 3);
        p.setPen(track);
        // Half of the 3-wide pen falls outside the line it follows, so an inset of 2 keeps the
        // whole stroke inside the widget.
        const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
        p.drawEllipse(r);
        QPen arc(Palette::orange(), 3);
        arc.setCapStyle(Qt::RoundCap);
        p.setPen(arc);
        p.drawArc(r, -m_angle * 16, 100 * 16);
    }

private:
    QTimer m_timer;
    int m_angle = 0;
};

// A named icon in a fixed 48 x 48 square. Its grey is chosen while painting, so a switch between
// dark and light needs a repaint and nothing more.
class Symbol : public QWidget {
public:
    Symbol(const QString& name, QWidget* parent) : QWidget(parent), m_name(name) {
        setFixedSize(48, 48);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Grey of white level 0.62 (dark) or 0.48 (light).
        const bool dark = Palette::of(this).dark;
        // 0.62 x 255 is about 158 and 0.48 x 255 about 122.
        const int level = dark ? 158 : 122;
        Icons::paint(p, QRectF(rect()), m_name, QColor(level, level, level));
    }

private:
    QString m_name;
};

// Wraps `content` in a page with equal stretches above and below it. The layout makes the page the
// parent of `content`, so callers may create it under another widget first.
QWidget* centred(QWidget* content, QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->addStretch(1);
    column->addWidget(content, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

}  // namespace

MessageBlock::MessageBlock(const QString& symbol, const QString& title, const QString& detail,
                           QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 0, 24, 0);
    column->setSpacing(10);
    column->addWidget(new Symbol(symbol, this), 0, Qt::AlignHCenter);
    m_title = new QLabel(title, this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(Fonts::sans(Fonts::heading2, QFont::DemiBold));
    m_title->setAlignment(Qt::AlignCenter);
    column->addWidget(m_title);
    m_detail = new QLabel(detail, this);
    // Plain text keeps a `<` or `&` in an error message from being read as markup.
    m_detail->setTextFormat(Qt::PlainText);
    m_detail->setFont(Fonts::sans(Fonts::bodyLarge));
    m_detail->setForegroundRole(QPalette::PlaceholderText);
    m_detail->setAlignment(Qt::AlignCenter);
    m_detail->setWordWrap(true);
    // Wide enough for the empty state's sentence on one line; longer errors wrap.
    m_detail->setMinimumWidth(std::min(440, m_detail->fontMetrics().horizontalAdvance(detail) + 8));
    // The minimum width is capped at 440, below this limit, so the two cannot contradict each
    // other.
    m_detail->setMaximumWidth(460);
    column->addWidget(m_detail, 0, Qt::AlignHCenter);
}

// The minimum width has to be measured again with each text: the error block is made with an empty
// detail, which leaves it a minimum of only 8, and a short error would otherwise keep the width of
// the one before it.
void MessageBlock::setDetail(const QString& detail) {
    m_detail->setText(detail);
    m_detail->setMinimumWidth(std::min(440, m_detail->fontMetrics().horizontalAdvance(detail) + 8));
}
QString MessageBlock::title() const { return m_title->text(); }
QString MessageBlock::detail() const { return m_detail->text(); }

// Builds the four pages once and keeps them in the stack; later changes only switch between them.
// The signals are connected after the widgets exist, because the slots use the bar, the rule, the
// pages and the button without checking them.
AnalysisView::AnalysisView(DownloadsStore& store, AnalysisState& state, Settings& settings,
                           QWidget* parent, Navigation* navigation)
    : QWidget(parent),
      m_store(&store),
      m_state(state),
      m_settings(settings),
      m_navigation(navigation) {
    // Rows and panels made later (again) read where they are shown, not at the end of the Tab
    // round.
    Focus::keepReadingOrder(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_bar = new ViewsBar(state, settings, this);
    column->addWidget(m_bar);
    m_rule = new Rule(this, 24);
    column->addWidget(m_rule);
    m_pages = new QStackedWidget(this);
    // The stretch gives the pages all the height that the bar and the rule leave, and all of it
    // when those two are hidden.
    column->addWidget(m_pages, 1);

    // Reading.
    auto* reading = new QWidget(this);
    auto* readingColumn = new QVBoxLayout(reading);
    readingColumn->setSpacing(12);
    readingColumn->addWidget(new Spinner(reading), 0, Qt::AlignHCenter);
    auto* readingLabel = new QLabel(readingText, reading);
    readingLabel->setFont(Fonts::sans(Fonts::body));
    readingLabel->setForegroundRole(QPalette::PlaceholderText);
    readingColumn->addWidget(readingLabel, 0, Qt::AlignHCenter);
    m_reading = centred(reading, m_pages);
    m_pages->addWidget(m_reading);

    // Error.
    m_errorMessage =
        new MessageBlock(QStringLiteral("exclamationmark.triangle"), errorTitle, QString(), this);
    m_error = centred(m_errorMessage, m_pages);
    m_pages->addWidget(m_error);

    // Board.
    m_board = new CardsBoard(
        state.layout(), [this](const AnalysisCard& card, QWidget* p) { return cardView(card, p); },
        leastCardSize, this);
    // The board is a page by itself, without `centred`, so it fills the stack instead of sitting
    // in the middle.
    m_boardPage = m_board;
    m_pages->addWidget(m_board);

    // Empty.
    auto* empty = new QWidget(this);
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setSpacing(14);
    emptyColumn->addWidget(
        new MessageBlock(QStringLiteral("chart.xyaxis.line"), emptyTitle, emptyDetail, empty));
    m_openNewest = new MainButton(openNewestText, empty);
    emptyColumn->addWidget(m_openNewest, 0, Qt::AlignHCenter);
    connect(m_openNewest, &QAbstractButton::clicked, this, [this] {
        if (!m_store) return;
        // Looked up at the click, not when the button was shown, so the entry comes from the index
        // as it is now.
        if (const auto entry = ScreenRules::newestReadable(m_store->databaseEntries())) {
            // A QCoro task starts when it is called and runs on after its handle is dropped, so
            // nothing is awaited here; the view follows the state through the signals connected
            // below.
            QCoro::Task<> loading = m_state.load(*entry, false);
            Q_UNUSED(loading);
        }
    });
    m_empty = centred(empty, m_pages);
    m_pages->addWidget(m_empty);

    connect(&state, &AnalysisState::sessionsChanged, this, &AnalysisView::refresh);
    connect(&state, &AnalysisState::loadingChanged, this, &AnalysisView::refresh);
    connect(&state, &AnalysisState::errorChanged, this, &AnalysisView::refresh);
    // A change of the downloads index can only affect the button of the empty page, so the choice
    // of page is not made again.
    connect(&store, &DownloadsStore::indexRevisionChanged, this, &AnalysisView::refreshEmpty);
    // The signals report only later changes, so both run once to show the state as it already is.
    refreshEmpty();
    refresh();
}

QWidget* AnalysisView::currentPage() const { return m_pages->currentWidget(); }

// Answers the sessions, loading and error signals alike by reading all three values afresh, so it
// does not matter which changed or in what order the signals arrive. The bar and the rule depend
// on open sessions alone, whichever page is chosen.
void AnalysisView::refresh() {
    const bool open = !m_state.sessions().empty();
    m_bar->setVisible(open);
    m_rule->setVisible(open);
    switch (ScreenRules::content(m_state.loading(), m_state.error().has_value(), open)) {
        case ScreenRules::Content::reading:
            m_pages->setCurrentWidget(m_reading);
            break;
        case ScreenRules::Content::error:
            // The text is set before the page is switched to, so an earlier error is not shown
            // first.
            m_errorMessage->setDetail(m_state.error().value_or(QString()));
            m_pages->setCurrentWidget(m_error);
            break;
        case ScreenRules::Content::board:
            m_pages->setCurrentWidget(m_boardPage);
            break;
        case ScreenRules::Content::empty:
            m_pages->setCurrentWidget(m_empty);
            break;
    }
}

// Uses the same test as the click handler, so the button is offered just when there is an entry to
// open.
void AnalysisView::refreshEmpty() {
    const bool any = m_store && ScreenRules::newestReadable(m_store->databaseEntries()).has_value();
    m_openNewest->setVisible(any);
}

// The board calls this to make the widget of a card. A minimized card returns before any header
// piece is made; the others get a `leading` part (grip and, for charts, the title) and a
// `trailing` part (controls), passed on in the `CardContext`.
QWidget* AnalysisView::cardView(const AnalysisCard& card, QWidget* parent) {
    AnalysisLayout& layout = m_state.layout();
    if (card.minimized) return new MinimizedCard(layout, card, parent);
    // Made without a parent, like `trailing`: the card that will hold them does not exist yet, and
    // `buildCardView` receives both through the context.
    auto* leading = new QWidget;
    auto* row = new QHBoxLayout(leading);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(new CardGrip(layout, card.id, card.kind, leading));
    const bool chart = card.kind == AnalysisCard::Kind::chart;
    if (chart) row->addWidget(new ChartTitle(layout, card.id, leading));
    auto* trailing = new CardControls(layout, card.id, false);
    if (!chart) {
        // Cards other than charts are built directly under the board's `parent`, and the built
        // view is itself the result.
        const CardContext ctx{*m_store, m_state, m_settings, card.id, leading, trailing, parent,
                               m_navigation};
        return buildCardView(card.kind, ctx);
    }
    // A chart gets a frame around it. The frame must come first, since the context names it as the
    // parent of the view, which is then handed to it with `setView`; the board receives the frame,
    // not the view inside.
    auto* frame = new ChartFrame(layout, card.id, parent);
    const CardContext ctx{*m_store, m_state, m_settings, card.id, leading, trailing, frame,
                           m_navigation};
    frame->setView(buildCardView(card.kind, ctx));
    return frame;
}

}  // namespace zavora
