// The delta check; see check.h.
#include "align/check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "util/numeric.h"

namespace nucleo::align {

namespace {

// check() runs entry() on the lap and, unless both traces are equal, on the reference, and all
// issues collect in one list. entry() tests gates without a knot, then the length ratio between
// neighbouring knots, then the longest GPS gap. Last, check() compares the final value of the
// aligner's delta with the expected difference, if one is given. Fixes must be in time order. An
// empty list can also mean that tests were skipped for want of data.
constexpr double kLnLongest = 0.22314355131420976;  // ln 1.25
constexpr double kLongestDropout = 0.5;             // seconds without a fix that pass unnoticed

std::string format(const char* fmt, double x) {
    // snprintf cuts a longer result to 63 characters and still terminates it.
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, x);
    return buf;
}

void entry(const Aligner& al, const trace::Trace& t,
           const std::optional<std::vector<trace::Fix>>& gps, const std::string& prefix,
           std::vector<Issue>& out) {
    const Anchors a = al.anchors(t);
    const std::size_t e = a.expected, k = a.knots.size();
    // Compared before subtracting, because the unsigned difference would wrap around if there were
    // more knots than expected.
    const std::size_t missed = e > k ? e - k : 0;
    const std::size_t total = std::max<std::size_t>(e, 1);
    const double m = static_cast<double>(missed), tot = static_cast<double>(total);
    std::uint8_t level = 0;
    // With 10 expected gates, one miss passes, two give a caution and three a problem.
    if (m > 0.2 * tot)
        level = 2;
    else if (m > std::max(1.0, 0.02 * tot))
        level = 1;
    if (level) {
        out.push_back({level, prefix + "o GPS não passou por " + std::to_string(missed) + " de " +
                                  std::to_string(total) + " pontos de alinhamento"});
    }

    if (k >= 2) {
        bool any = false;
        double worst = 0, ratio = 1;
        for (std::size_t i = 0; i + 1 < k; ++i) {
            const Knot& p = a.knots[i];
            const Knot& q = a.knots[i + 1];
            // Short stretches are left out, as a small position error would already distort their
            // ratio. The negated test also skips a difference that is not a number.
            if (!(q.s - p.s >= 10)) continue;
            const double r = (q.d - p.d) / (q.s - p.s);
            // The logarithm weighs longer and shorter alike: ratios of 1.25 and 0.8 both give
            // 0.223.
            const double l = std::fabs(std::log(r));
            if (!any || l > worst) {
                any = true;
                worst = l;
                ratio = r;
            }
        }
        if (any && worst > kLnLongest) {
            out.push_back({1, prefix + "um trecho da volta tem " + pct(ratio - 1) +
                                  " de diferença no comprimento (GPS saltou ou traçado muito "
                                  "diferente)"});
        }
    }

    if (gps) {
        const auto gap = largest_gap(*gps, t.lap.start, t.lap.end);
        if (gap && *gap > kLongestDropout) {
            out.push_back({1, prefix + "o GPS ficou " + secs(*gap) + " sem sinal nesta volta"});
        }
    }
}

}  // namespace

std::string pct(double x) { return format("%.0f", std::fabs(x) * 100) + "%"; }
std::string secs(double x) { return util::comma(format("%.1f", x)) + " s"; }
std::string signed_secs(double x) { return util::comma(format("%+.3f", x)) + " s"; }

std::optional<double> largest_gap(std::span<const trace::Fix> gps, double a, double b) {
    const std::size_t n = gps.size();
    auto it =
        std::partition_point(gps.begin(), gps.end(), [a](const trace::Fix& f) { return f.t < a; });
    const auto lo = static_cast<std::size_t>(it - gps.begin());
    const std::size_t i = lo > 0 ? lo - 1 : 0;
    if (i + 1 >= n || !(b > gps[i].t)) return std::nullopt;
    double best = 0;
    for (std::size_t k = i; k + 1 < n; ++k) {
        const double c = std::min(b, gps[k + 1].t) - std::max(a, gps[k].t);
        if (c > best) best = c;
        if (!(gps[k + 1].t < b)) break;
    }
    return best;
}

double interval(const std::optional<std::vector<trace::Fix>>& gps) {
    if (!gps || gps->size() < 3) return 0.0;
    std::vector<double> d(gps->size() - 1);
    for (std::size_t k = 0; k + 1 < gps->size(); ++k) d[k] = (*gps)[k + 1].t - (*gps)[k].t;
    const std::vector<double> s = util::sorted(d);
    // With an even number of gaps this takes the lower middle one: 0.1, 0.1, 0.2, 1.0 gives 0.1.
    return s[(s.size() - 1) / 2];
}

std::vector<Issue> check(const Aligner& aligner, const trace::Trace& t, const trace::Trace& r,
                         std::optional<double> expected,
                         const std::optional<std::vector<trace::Fix>>& gps,
                         const std::optional<std::vector<trace::Fix>>& ref_gps) {
    std::vector<Issue> out;
    entry(aligner, t, gps, "", out);
    // A lap compared with itself would otherwise report each issue twice.
    if (!(r == t)) entry(aligner, r, ref_gps, "Referência: ", out);
    if (expected) {
        const std::vector<double> d = aligner.delta(t, r);
        if (!d.empty()) {
            const double D = d.back();
            // A crossing is known no better than the fixes allow: fixes 0.1 s apart give a
            // tolerance of 0.05 s, and 0.02 s is the least.
            const double tol = std::max({0.02, interval(gps) / 2, interval(ref_gps) / 2});
            if (std::fabs(D - *expected) > tol) {
                out.push_back({1, "no fim da volta o delta dá " + signed_secs(D) +
                                      ", mas pelos tempos do aparelho a diferença é " +
                                      signed_secs(*expected) +
                                      ": as voltas foram medidas em linhas de chegada diferentes"});
            }
        }
    }
    return out;
}

}  // namespace nucleo::align
