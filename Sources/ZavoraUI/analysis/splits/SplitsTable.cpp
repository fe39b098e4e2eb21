// Building the splits table. Which laps count, the best lap and splits, the ideal, rolling and
// deviation come from the engine's reports (`SplitReport::make` over each session's laps and over
// all of them); this file only sums, subtracts, formats and picks colours.
#include "ZavoraUI/analysis/splits/SplitsTable.h"

#include <algorithm>
#include <cmath>

#include "analysis/LapColors.h"
#include "analysis/model/AnalysisState.h"
#include "ZavoraUI/kit/Fmt.h"
#include "ZavoraUI/kit/Palette.h"

namespace zavora {

namespace SplitsRules {

// The match is case-sensitive and needs the trailing space, so "Curva 12" loses six characters and
// becomes "C12", while a bare "Curva" stays as it is.
QString columnName(const QString& name) {
    static const QString corner = QStringLiteral("Curva ");
    if (name.startsWith(corner)) return QStringLiteral("C") + name.mid(corner.size());
    return name;
}

// With three sectors the minimum is 60 × 5 + 140 = 440: an offer of 640 gives columns of (640 −
// 140) / 5 = 100, and an offer of 300 gives columns of 60 and scrolls. Clamping the sector count
// to zero keeps the divisor at 2 or more.
Geometry geometry(double offered, int sectors) {
    const int n = std::max(0, sectors);
    const double minimum = minColumn * (n + 2) + lapColumn;
    Geometry g;
    g.contentWidth = offered > minimum ? offered : minimum;
    g.column = (g.contentWidth - lapColumn) / (n + 2);
    // The one-point tolerance keeps a fractional shortfall from turning scrolling on: 439.5
    // offered against 440 does not scroll.
    g.scrolls = !(offered + 1 >= g.contentWidth);
    return g;
}

// The order of the tests matters: a lap that does not count gets no tint even if its time would be
// the best, and the best is settled before the sign of d is looked at.
double heatOpacity(double d, double scale, bool best, bool counts) {
    if (!counts) return 0;
    if (best) return 0.55;
    if (d < 0) return 0.3;
    // A d beyond the scale is clamped to the faintest tint, and a scale of zero or less gives the
    // same 0.03 instead of dividing by it. For d = 0.15 and scale 0.3 the ratio is 0.5, so the
    // opacity is 0.03 + 0.27 × 0.5 = 0.165. A NaN passes through std::min, hence the isfinite
    // test.
    const double ratio = scale > 0 ? std::min(d / scale, 1.0) : 1.0;
    return 0.03 + 0.27 * (1 - (std::isfinite(ratio) ? ratio : 1.0));
}

QString sectorText(double x, int sector, const SplitReport* report, bool delta) {
    if (delta && report && sector >= 0 && std::size_t(sector) < report->best.size()) {
        const double b = report->best[std::size_t(sector)];
        // Exact equality is answered here, so the text of the best sector itself does not depend
        // on how Fmt::difference writes a zero.
        if (x == b) return QStringLiteral("0,000");
        return Fmt::difference(x - b);
    }
    return Fmt::lap(x);
}

QString deviationText(std::optional<double> value) {
    if (!value || !std::isfinite(*value)) return Fmt::missing;
    return Fmt::decimal(std::fabs(*value), 3);
}

QString rollingHelp(const SplitReport::Rolling& r, const QStringList& names) {
    // Sector 0 means the rolling lap starts at the line and is one whole lap. With sector 2 and
    // lap 4 the text runs from the start of names[2] on lap 4 to the same point on lap 5. An index
    // outside the names leaves the name empty instead of reading past the list.
    if (r.sector != 0) {
        const QString name =
            r.sector > 0 && r.sector < names.size() ? names[qsizetype(r.sector)] : QString();
        return QStringLiteral("A volta mais rápida de fato andada: do começo de ") + name +
               QStringLiteral(" na volta ") + QString::number(r.lap) +
               QStringLiteral(" até o mesmo ponto na volta ") + QString::number(r.lap + 1);
    }
    return QStringLiteral("A volta ") + QString::number(r.lap) +
           QStringLiteral(" inteira: nenhuma volta começando em outro setor foi mais rápida");
}

}  // namespace SplitsRules

double SplitRow::height() const {
    switch (kind) {
        case Kind::line: return 1;
        case Kind::gap: return 6;
        default: return SplitsRules::rowHeight;
    }
}

// One session with two laps and a report adds up to 2 × 24 for the laps, 1 for the line, 3 × 24
// for the summary rows and 6 for the gap: 127.
double SplitsTable::height() const {
    double h = 0;
    for (const SplitRow& r : rows) h += r.height();
    return h;
}

namespace {

std::optional<SplitReport> report(const std::vector<SplitReport::Lap>& laps) {
    try {
        return SplitReport::make(laps);
    } catch (...) {
        return std::nullopt;  // a core failure shows as a missing report
    }
}

SplitRow line() {
    SplitRow r;
    r.kind = SplitRow::Kind::line;
    return r;
}

// Builds n + 2 cells whatever the size of `values`, so the columns line up with the lap rows;
// sectors without a value stay blank. The first cell is the sum as a lap time in both modes, and
// the last compares that sum with the best lap of all sessions, or stays blank without a report.
// Sectors adding up to 100.2 against a best lap of 100.5 give −0.3.
SplitRow total(const QString& title, const std::vector<double>& values, const SplitReport* all,
               int n, bool delta, const QString& help) {
    SplitRow row;
    row.kind = SplitRow::Kind::total;
    row.title = title;
    row.help = help;
    double sum = 0;
    for (double v : values) sum += v;
    row.cells.push_back({Fmt::lap(sum), true});
    for (int j = 0; j < n; ++j) {
        SplitCell c;
        c.bold = true;
        c.text = std::size_t(j) < values.size()
                     ? SplitsRules::sectorText(values[std::size_t(j)], j, all, delta)
                     : QString();
        row.cells.push_back(c);
    }
    SplitCell diff;
    diff.secondary = true;
    diff.bold = true;
    if (all) diff.text = Fmt::difference(sum - all->bestLap.time);
    row.cells.push_back(diff);
    return row;
}

}  // namespace

SplitsTable SplitsTable::build(AnalysisState& state, bool delta) {
    SplitsTable t;
    t.delta = delta;
    for (const auto& s : state.segments()) {
        t.names << SplitsRules::columnName(s.name);
        t.fullNames << s.name;
    }
    const int n = int(t.names.size());
    const auto splits = state.splits();
    std::vector<SplitReport::Lap> every;
    for (const auto& laps : splits) every.insert(every.end(), laps.begin(), laps.end());
    // The laps of all sessions are pooled, so best laps, tints and differences share one yardstick
    // across sessions. `all` points into this optional, which therefore has to live until the rows
    // are done.
    const std::optional<SplitReport> allReport = report(every);
    const SplitReport* all = allReport ? &*allReport : nullptr;
    const auto& selected = state.selected();
    const auto& ref = state.reference();

    for (std::size_t i = 0; i < splits.size(); ++i) {
        if (splits.size() >= 2) {
            SplitRow title;
            title.kind = SplitRow::Kind::title;
            title.title = state.driver(int(i)) + QStringLiteral(" · ") + state.date(int(i)) +
                          QStringLiteral(" · ") + state.timeApart(int(i));
            t.rows.push_back(title);
        }
        for (const SplitReport::Lap& lap : splits[i]) {
            SplitRow row;
            row.kind = SplitRow::Kind::lap;
            // The session index is part of the key because lap numbers can repeat between
            // sessions.
            row.key = LapKey{int(i), lap.number};
            row.number = lap.number;
            row.hasSplits = lap.splits.has_value();
            row.ignored = lap.ignored;
            row.counted = lap.counts();
            row.shown = selected.contains(row.key);
            row.reference = ref && *ref == row.key;
            // Compared by exact time, so two counted laps that tie for the best are both marked.
            row.best = row.counted && all && lap.time == all->bestLap.time;
            if (row.shown) {
                const auto c = LapColors::components(state.colorHex(row.key));
                row.dot = c ? QColor::fromRgbF(float(c->red), float(c->green), float(c->blue))
                            : Palette::orange();
            }
            SplitCell time;
            time.text = Fmt::lap(lap.time);
            time.bold = row.best;
            time.heat = SplitsRules::heatOpacity(all ? lap.time - all->bestLap.time : 0, 0.6,
                                                 row.best, row.counted);
            row.cells.push_back(time);
            for (int j = 0; j < n; ++j) {
                SplitCell c;
                // A lap may have no splits, or fewer than there are columns; those cells show the
                // missing mark and keep sector −1.
                if (lap.splits && std::size_t(j) < lap.splits->size()) {
                    const double s = (*lap.splits)[std::size_t(j)];
                    const bool inBest = all && std::size_t(j) < all->best.size();
                    // Bold asks only that the lap is not ignored, while the tint below also
                    // depends on row.counted.
                    const bool sectorBest =
                        !lap.ignored && inBest && s == all->best[std::size_t(j)];
                    c.text = SplitsRules::sectorText(s, j, all, delta);
                    c.bold = sectorBest;
                    c.heat = SplitsRules::heatOpacity(inBest ? s - all->best[std::size_t(j)] : 0,
                                                      0.3, sectorBest, row.counted);
                    c.sector = j;
                } else {
                    c.text = Fmt::missing;
                }
                row.cells.push_back(c);
            }
            SplitCell diff;
            diff.secondary = true;
            if (!lap.ignored && !row.best && lap.splits && all)
                diff.text = Fmt::difference(lap.time - all->bestLap.time);
            row.cells.push_back(diff);
            // Missing splits are tested first, so a lap that is also ignored gets the explanation
            // about the track.
            row.help = !row.hasSplits
                           ? QStringLiteral("Esta volta não segue o traçado da pista (corte, "
                                            "rodada ou falha do GPS)")
                       : lap.ignored ? QStringLiteral("Fora das contas")
                                     : QStringLiteral("Conta na teórica, na rolling e no desvio "
                                                      "padrão");
            t.rows.push_back(row);
        }
        // This report covers one session only, unlike `all`. Without it the session ends after its
        // laps, with no line, summary rows or gap.
        const std::optional<SplitReport> own = report(splits[i]);
        if (!own) continue;
        t.rows.push_back(line());
        // The values are the session's own bests but are measured against `all`: in difference
        // mode, a session best of 30.4 against an overall 30.1 shows a difference of 0.3.
        t.rows.push_back(total(QStringLiteral("Melhor volta teórica"), own->best, all, n, delta,
                               QStringLiteral("Soma dos melhores parciais das voltas marcadas")));
        const SplitReport::Rolling rolling = own->rolling();
        t.rows.push_back(total(QStringLiteral("Melhor rolling"), rolling.splits, all, n, delta,
                               SplitsRules::rollingHelp(rolling, t.names)));
        SplitRow dev;
        dev.kind = SplitRow::Kind::deviation;
        dev.title = QStringLiteral("Desvio padrão");
        dev.help = QStringLiteral(
            "Quanto os tempos variam entre as voltas marcadas: baixo = constante");
        const auto dv = own->deviation();
        dev.cells.push_back({SplitsRules::deviationText(dv ? std::optional(dv->lap) : std::nullopt)});
        for (int j = 0; j < n; ++j) {
            std::optional<double> v;
            if (dv && std::size_t(j) < dv->sectors.size()) v = dv->sectors[std::size_t(j)];
            dev.cells.push_back({SplitsRules::deviationText(v)});
        }
        // The blank difference cell keeps this row at n + 2 cells like the others.
        dev.cells.push_back({});
        for (auto& c : dev.cells) c.secondary = true;
        t.rows.push_back(dev);
        SplitRow gap;
        gap.kind = SplitRow::Kind::gap;
        t.rows.push_back(gap);
    }
    if (splits.size() >= 2 && all) {
        t.rows.push_back(line());
        // Here the values and the yardstick are the same list, so in difference mode its sectors
        // read "0,000".
        t.rows.push_back(total(QStringLiteral("Melhor teórica das ") +
                                   QString::number(splits.size()),
                               all->best, all, n, delta,
                               QStringLiteral("Melhor parcial de cada setor entre todas as "
                                              "sessões abertas")));
    }
    return t;
}

}  // namespace zavora
