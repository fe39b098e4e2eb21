// The charts card in its states, over the shared picture fixture's newest 30-minute session
// opened in an analysis (three laps shown, the reference the best): the card with four channels
// and the cursor set; a zoom being dragged (the band) and the zoom applied; the driving-phase
// chart; notes pinned, one of them hovered; a card with no channel to show; the notes list of a
// lap as the sidebar's popover shows it; and the card at the size a narrow window leaves it.
// Each picture owns its fixture, model and card.
#include <QCoreApplication>
#include <QVBoxLayout>

#include "AnalysisFixture.h"
#include "Telas.h"
#include "analysis/model/AnalysisState.h"
#include "downloads/DownloadsStore.h"
#include "support/Clock.h"
#include "support/Settings.h"
#include "ZavoraUI/analysis/charts/ChartPane.h"
#include "ZavoraUI/analysis/charts/ChartsCard.h"
#include "ZavoraUI/analysis/notes/LapNotesList.h"
#include "ZavoraUI/analysis/notes/NotePin.h"
#include "ZavoraUI/analysis/notes/NotesLayer.h"
#include "ZavoraUI/kit/Palette.h"

using namespace zavora;

namespace {

// The channel ids the fixture's session offers for the four charts (logger channels keep their
// own ids): the first whose id or name matches each wish.
QStringList offered(AnalysisState& state, const QStringList& wishes) {
    QStringList out;
    for (const QString& w : wishes)
        for (const AnalysisChannel& c : state.channels())
            if ((c.id.compare(w, Qt::CaseInsensitive) == 0 ||
                 c.name.contains(w, Qt::CaseInsensitive)) &&
                !out.contains(c.id)) {
                out.append(c.id);
                break;
            }
    return out;
}

// The analysis of the shared picture fixture (its newest 30-minute session open) with a charts
// card of the given channels, owned by the picture.
class ChartsStage : public QWidget {
public:
    ChartsStage(telas::Context& ctx, const QStringList& channels, int laps = 3)
        : m_fixture(std::make_unique<telas::AnalysisFixture>(ctx)) {
        m_fixture->open(1);
        AnalysisState& state = m_fixture->state();
        // The reference and the laps after it, up to `laps` shown.
        LapKeys shown;
        if (const auto ref = state.reference()) shown.append(*ref);
        if (!state.sessions().empty()) {
            for (const XRKLap& l : state.sessions().front().data.laps()) {
                if (shown.size() >= laps) break;
                const LapKey k{0, l.number};
                if (l.kind == XRKLap::Kind::timed && !shown.contains(k)) shown.append(k);
            }
        }
        for (const LapKey& k : shown)
            if (!state.selected().contains(k)) state.toggle(k);
        // Over a copy: each toggle replaces the selection it would be walking.
        const LapKeys selected = state.selected();
        for (const LapKey& k : selected)
            if (!shown.contains(k)) state.toggle(k);

        AnalysisLayout& layout = state.layout();
        const QUuid id = layout.chartForSidebar()->id;
        const QStringList before = layout.chartForSidebar()->channels;
        for (const QString& c : before) layout.toggleChannel(c);
        for (const QString& c : offered(state, channels)) layout.toggleChannel(c);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(12, 12, 12, 12);
        m_card = static_cast<ChartsCard*>(makeChartsCard(
            CardContext{m_fixture->store(), state, ctx.settings, id, nullptr, nullptr, this}));
        column->addWidget(m_card);
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, Palette::of(this).detail());
        setPalette(p);
    }
    ~ChartsStage() override {
        delete m_card;  // the card goes before the model it shows
        m_card = nullptr;
    }

    AnalysisState& state() { return m_fixture->state(); }
    ChartsCard* card() { return m_card; }
    LapKey lap(int i) const { return m_fixture->state().selected().at(i); }
    void note(int lap, double into, const QString& channel, const QString& text) {
        const LapKey k = this->lap(lap);
        state().saveNote(k, LapNote{QUuid::createUuid(), k.n, state().trace(k)->lap.start + into,
                                    channel, text});
    }
    // Lays the card out at the picture's size before the picture is taken.
    void settle(QSize size) {
        resize(size);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

private:
    std::unique_ptr<telas::AnalysisFixture> m_fixture;
    ChartsCard* m_card = nullptr;
};

const QStringList four{"gpsSpeed", "delta", "RPM", "LatAcc"};

std::unique_ptr<ChartsStage> stage(telas::Context& ctx, const QStringList& wishes) {
    auto s = std::make_unique<ChartsStage>(ctx, wishes);
    s->settle(ctx.size);
    return s;
}

}  // namespace

VELMORA_TELAS(chartStages) {
    telas::add("graficos", "cartao", [](telas::Context& ctx) {
        auto s = stage(ctx, four);
        s->state().setCursor(s->state().fullRange(false).upper * 0.3);
        s->settle(ctx.size);
        return s;
    });
    telas::add("graficos", "zoom-faixa", [](telas::Context& ctx) {
        auto s = stage(ctx, four);
        const double full = s->state().fullRange(false).upper;
        s->state().setZoomArmed(true);
        s->state().setZoomSelection(AxisRange{full * 0.35, full * 0.55});
        s->state().setCursor(full * 0.55);
        s->settle(ctx.size);
        return s;
    });
    telas::add("graficos", "zoom-aplicado", [](telas::Context& ctx) {
        auto s = stage(ctx, four);
        const double full = s->state().fullRange(false).upper;
        s->state().setRange(full * 0.35, full * 0.55, false);
        s->state().setCursor(full * 0.47);
        s->settle(ctx.size);
        return s;
    });
    telas::add("graficos", "fases", [](telas::Context& ctx) {
        auto s = stage(ctx, {"phase", "gpsSpeed"});
        s->state().setCursor(s->state().fullRange(false).upper * 0.6);
        s->settle(ctx.size);
        return s;
    });
    telas::add("graficos", "anotacoes", [](telas::Context& ctx) {
        auto s = stage(ctx, four);
        const QStringList ids = s->card()->ids();
        if (!ids.isEmpty()) {
            s->note(0, 12, ids.front(), QStringLiteral("Frear depois da placa de 50"));
            s->note(1, 31, ids.front(), QStringLiteral("Saída lenta: abrir mais cedo o volante, "
                                                       "a traseira segurou bem"));
            s->note(0, 45, ids.front(), QStringLiteral("Zebra"));
        }
        s->settle(ctx.size);
        if (!ids.isEmpty()) {
            NotesLayer* notes = s->card()->pane(ids.front())->notes();
            if (!notes->pins().isEmpty()) {
                NotePin* pin = notes->pins().front();
                for (NotePin* p : notes->pins())
                    if (p->note().text.startsWith(QStringLiteral("Saída"))) pin = p;
                notes->hovered(pin->note().id, true);
            }
        }
        return s;
    });
    // The card as a narrow window's board leaves it: 620 × 380 beside the sidebar and map.
    telas::add("graficos", "cartao-estreito", [](telas::Context& ctx) {
        auto s = stage(ctx, four);
        s->card()->setFixedSize(620, 380);
        s->layout()->setAlignment(s->card(), Qt::AlignLeft | Qt::AlignTop);
        s->state().setCursor(s->state().fullRange(false).upper * 0.62);
        s->settle(ctx.size);
        return s;
    });
    telas::add("graficos", "sem-canais", [](telas::Context& ctx) {
        auto s = stage(ctx, {});
        return s;
    });
    telas::add("graficos", "lista-anotacoes", [](telas::Context& ctx) {
        auto s = stage(ctx, four);
        const QStringList ids = s->card()->ids();
        s->note(0, 12, ids.value(0), QStringLiteral("Frear depois da placa de 50"));
        s->note(0, 31, ids.value(1), QStringLiteral("Saída lenta: abrir mais cedo o volante"));
        s->note(0, 40, QStringLiteral("math:Removido"), QStringLiteral("<b>sem marcação</b>"));
        auto* list = new LapNotesList(s->state(), s->lap(0), ctx.settings, s.get());
        list->setAutoFillBackground(true);
        QPalette p = list->palette();
        p.setColor(QPalette::Window, Palette::of(s.get()).card());
        list->setPalette(p);
        list->adjustSize();
        list->move(ctx.size.width() - list->width() - 40, 60);
        list->raise();
        list->show();
        s->settle(ctx.size);
        return s;
    });
}
