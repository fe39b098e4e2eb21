// The analysis tab in its states, as the window shows it (the analysis sidebar beside the
// screen), over the analysis fixture's library of 30-minute sessions: nothing open (the empty
// state), a session being read, a read error, one session and two compared (also with the laps
// section collapsed, the chosen channels below it), minimised cards
// (upright in a row, lying in a column), a card dragged over each side of another card and over
// each edge strip, the session picker (before typing and searching) and a lap's colour menu.
#include <QCoreApplication>
#include <QDragMoveEvent>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPainter>
#include <QVBoxLayout>

#include "AnalysisFixture.h"
#include "BoardLayouts.h"
#include "Hold.h"
#include "Telas.h"
#include "ZavoraUI/analysis/board/BoardRules.h"
#include "ZavoraUI/analysis/board/CardsBoard.h"
#include "ZavoraUI/analysis/board/DropZone.h"
#include "ZavoraUI/analysis/screen/AnalysisView.h"
#include "ZavoraUI/analysis/sidebar/AnalysisSidebar.h"
#include "ZavoraUI/analysis/sidebar/LapColorPicker.h"
#include "ZavoraUI/analysis/sidebar/LapRow.h"
#include "ZavoraUI/kit/AddButton.h"
#include "ZavoraUI/kit/Palette.h"
#include "ZavoraUI/kit/SessionPicker.h"
#include "analysis/model/AnalysisState.h"
#include "downloads/DownloadsStore.h"
#include "support/Settings.h"

using namespace zavora;

namespace {

void settle() {
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// The tab: the sidebar (290 px), its rule, and the screen.
class Tab : public QWidget {
public:
    Tab(AnalysisState& state, DownloadsStore& store, Settings& settings) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        sidebar = new AnalysisSidebar(store, state, settings, this);
        sidebar->setFixedWidth(290);
        screen = new AnalysisView(store, state, settings, this);
        row->addWidget(sidebar);
        row->addSpacing(1);
        row->addWidget(screen, 1);
        // A least size of its own, as the program's window has: else the least size the views
        // bar asks before it folds (it folds once it is laid out narrower) would widen a picture
        // of the smallest window past the size asked for.
        setMinimumSize(320, 240);
    }
    AnalysisSidebar* sidebar;
    AnalysisView* screen;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const Palette pal = Palette::of(this);
        p.fillRect(rect(), pal.detail());
        p.fillRect(QRect(0, 0, 290, height()), pal.side());
        p.fillRect(QRect(290, 0, 1, height()), pal.rule());
    }
};

struct Built {
    std::unique_ptr<telas::AnalysisFixture> fixture;
    Tab* tab;
};

Built build(telas::Context& ctx, int open) {
    Built b;
    b.fixture = std::make_unique<telas::AnalysisFixture>(ctx);
    b.fixture->open(open);
    b.tab = new Tab(b.fixture->state(), b.fixture->store(), ctx.settings);
    b.tab->resize(ctx.size);
    settle();
    return b;
}

std::unique_ptr<QWidget> finish(Built b) {
    settle();
    return telas::hostFixture(std::move(b.fixture), b.tab);
}

telas::Builder opened(int count) {
    return [count](telas::Context& ctx) { return finish(build(ctx, count)); };
}

// A card of the current view by kind (the first).
std::optional<AnalysisCard> cardOf(AnalysisState& state, AnalysisCard::Kind kind) {
    const auto& root = state.layout().view().root;
    if (!root) return std::nullopt;
    for (const AnalysisCard& c : root->cards()) {
        if (c.kind == kind) return c;
    }
    return std::nullopt;
}

// The chart dragged over the map card's `side`, or over the edge strip `edge`.
telas::Builder dragging(std::optional<LayoutSide> side, std::optional<LayoutSide> edge) {
    return [side, edge](telas::Context& ctx) {
        Built b = build(ctx, 1);
        AnalysisState& state = b.fixture->state();
        // A third card, so the board has a column and a row.
        state.layout().addCard(AnalysisCard::Kind::splits, std::nullopt);
        settle();
        const auto chart = cardOf(state, AnalysisCard::Kind::chart);
        const auto map = cardOf(state, AnalysisCard::Kind::map);
        // The board lays itself out when shown; the zones need their size before the drag moves.
        b.tab->setAttribute(Qt::WA_DontShowOnScreen);
        b.tab->show();
        settle();
        state.layout().setDragging(chart->id);
        settle();
        CardsBoard* board = b.tab->screen->board();
        for (DropZone* zone : board->zones()) {
            const bool wanted = edge ? zone->edge() == edge : zone->target() == map->id;
            if (!wanted) continue;
            QPointF at(zone->width() / 2.0, zone->height() / 2.0);
            if (side == LayoutSide::above) at.setY(zone->height() * 0.1);
            if (side == LayoutSide::below) at.setY(zone->height() * 0.9);
            if (side == LayoutSide::left) at.setX(zone->width() * 0.1);
            if (side == LayoutSide::right) at.setX(zone->width() * 0.9);
            QMimeData mime;
            mime.setText(BoardRules::dragText(chart->id));
            // A drag enters a zone before it moves over it (the zone becomes the drag's target).
            QDragEnterEvent enter(at.toPoint(), Qt::MoveAction, &mime, Qt::LeftButton,
                                  Qt::NoModifier);
            QCoreApplication::sendEvent(zone, &enter);
            QDragMoveEvent move(at.toPoint(), Qt::MoveAction, &mime, Qt::LeftButton,
                                Qt::NoModifier);
            QCoreApplication::sendEvent(zone, &move);
        }
        return finish(std::move(b));
    };
}

// A popover drawn inside the picture where the window shows it: beside the control that opens
// it, placed by the popover's own rule inside the window.
void embed(Popover* pop, Tab* tab, QWidget* anchor) {
    // The tab laid out as on screen, so the anchor has its place.
    tab->setAttribute(Qt::WA_DontShowOnScreen);
    tab->show();
    settle();
    pop->setWindowFlags(Qt::Widget);
    pop->setParent(tab);
    pop->adjustSize();
    const QRect at = anchor ? QRect(anchor->mapTo(tab, QPoint(0, 0)), anchor->size()) : QRect();
    pop->move(Popover::place(at, pop->size(), tab->rect()));
    pop->show();
    pop->raise();
}

}  // namespace

VELMORA_TELAS(analysisScreenStages) {
    telas::add("analise", "vazia", opened(0));
    telas::add("analise", "lendo", [](telas::Context& ctx) {
        Built b = build(ctx, 0);
        AnalysisState& state = b.fixture->state();
        // A read that lasts while the picture is taken and ends, with nothing, when the tab goes
        // (before the model: the open resumes to find its model gone, and stops).
        QPointer<telas::Hold> hold = new telas::Hold(b.tab);
        state.setReader([hold](DatabaseEntry, std::optional<GPSSample>,
                               QList<MathChannel>) -> QCoro::Task<AnalysisRead> {
            if (hold) co_await hold->wait();
            co_return AnalysisRead{};
        });
        QCoro::Task<> loading = state.load(b.fixture->entries().at(0), false);
        Q_UNUSED(loading);
        return finish(std::move(b));
    });
    telas::add("analise", "erro", [](telas::Context& ctx) {
        Built b = build(ctx, 0);
        AnalysisState& state = b.fixture->state();
        state.setReader([](DatabaseEntry, std::optional<GPSSample>,
                           QList<MathChannel>) -> QCoro::Task<AnalysisRead> {
            co_return AnalysisRead{
                std::nullopt, QStringLiteral("O arquivo não é uma sessão MyChron (XRK) válida: "
                                             "nenhuma volta, canal ou GPS foi encontrado.")};
        });
        QCoro::Task<> loading = state.load(b.fixture->entries().at(0), false);
        Q_UNUSED(loading);
        for (int i = 0; i < 20 && state.loading(); ++i) settle();
        return finish(std::move(b));
    });
    telas::add("analise", "uma-sessao", opened(1));
    telas::add("analise", "duas-sessoes", opened(2));
    // Charts, map and splits side by side: at the smallest window (--tamanho 1000x640) the map
    // and splits cards are narrow, their titles cut and their controls whole.
    telas::add("analise", "tres-cartoes", [](telas::Context& ctx) {
        Built b = build(ctx, 2);
        b.fixture->state().layout().addCard(AnalysisCard::Kind::splits, std::nullopt);
        return finish(std::move(b));
    });
    // Charts, map and the onboard video side by side: on a large window (--tamanho 1440x900) the
    // video card is narrow, its title whole and its gauge and sound buttons in its menu.
    telas::add("analise", "tres-cartoes-video", [](telas::Context& ctx) {
        Built b = build(ctx, 2);
        b.fixture->state().layout().addCard(AnalysisCard::Kind::video, std::nullopt);
        return finish(std::move(b));
    });
    // Four cards as arranged on a large window (1440 px): the charts wide at the left, the map,
    // the splits and the onboard video stacked at the right. At the smallest window
    // (--tamanho 1000x640) each card keeps the least size it works at and the board scrolls.
    telas::add("analise", "quatro-cartoes", [](telas::Context& ctx) {
        Built b = build(ctx, 2);
        AnalysisLayout& layout = b.fixture->state().layout();
        dbfixture::arrangeFourCards(layout);
        return finish(std::move(b));
    });
    // VOLTAS collapsed: the chosen channels come into sight below it.
    telas::add("analise", "voltas-recolhidas", [](telas::Context& ctx) {
        ctx.settings.setValue(QStringLiteral("analiseRecolhidas"), QStringLiteral("voltas"));
        return finish(build(ctx, 2));
    });
    telas::add("analise", "minimizados", [](telas::Context& ctx) {
        Built b = build(ctx, 1);
        AnalysisLayout& layout = b.fixture->state().layout();
        layout.addCard(AnalysisCard::Kind::splits, std::nullopt);
        layout.addCard(AnalysisCard::Kind::chart, std::nullopt);
        // The map (in the row) stands upright; the splits (in the column) lies.
        const auto cards = layout.view().root->cards();
        for (const AnalysisCard& c : cards) {
            if (c.kind == AnalysisCard::Kind::map || c.kind == AnalysisCard::Kind::splits)
                layout.toggleMinimized(c.id);
        }
        return finish(std::move(b));
    });
    telas::add("analise", "arrastar-acima", dragging(LayoutSide::above, std::nullopt));
    telas::add("analise", "arrastar-abaixo", dragging(LayoutSide::below, std::nullopt));
    telas::add("analise", "arrastar-esquerda", dragging(LayoutSide::left, std::nullopt));
    telas::add("analise", "arrastar-direita", dragging(LayoutSide::right, std::nullopt));
    telas::add("analise", "arrastar-trocar", dragging(LayoutSide::center, std::nullopt));
    telas::add("analise", "arrastar-borda-esquerda", dragging(std::nullopt, LayoutSide::left));
    telas::add("analise", "arrastar-borda-direita", dragging(std::nullopt, LayoutSide::right));
    telas::add("analise", "arrastar-borda-acima", dragging(std::nullopt, LayoutSide::above));
    telas::add("analise", "arrastar-borda-abaixo", dragging(std::nullopt, LayoutSide::below));
    telas::add("analise", "seletor-sessoes", [](telas::Context& ctx) {
        Built b = build(ctx, 1);
        const QList<DatabaseEntry> entries = b.fixture->entries();
        QSet<QString> open = {entries.at(0).deviceID + u'#' + entries.at(0).session.id()};
        auto* pop = new SessionPickerPopover(entries, open);
        // Opened by "compare with another session", below the open session's card.
        embed(pop, b.tab, b.tab->sidebar->addButton());
        return finish(std::move(b));
    });
    telas::add("analise", "seletor-sessoes-busca", [](telas::Context& ctx) {
        Built b = build(ctx, 1);
        auto* pop = new SessionPickerPopover(b.fixture->entries(), {});
        pop->picker()->model()->setSearch(QStringLiteral("joao granja"));
        embed(pop, b.tab, b.tab->sidebar->addButton());
        return finish(std::move(b));
    });
    telas::add("analise", "seletor-cores", [](telas::Context& ctx) {
        Built b = build(ctx, 1);
        AnalysisState& state = b.fixture->state();
        const LapKey key = state.selected().at(0);
        auto* pop = new LapColorPicker(
            QStringLiteral("Cor da volta ") + QString::number(key.n), state.colorHex(key), false,
            [](std::optional<QString>) {}, [] {});
        embed(pop, b.tab, b.tab->sidebar->lapRow(key));
        return finish(std::move(b));
    });
}
