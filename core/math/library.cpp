// The function library behind formula calls (Context::call): the 48 named functions and
// PERCENTILE. Every function works on whole columns, one value per grid point; missing samples are
// NaN and numeric trouble gives NaN, never a failure. Failures are only about arguments: too few
// ("{}: faltam argumentos"), argument 2 of a window or shift function that is not a plain number
// ("{}: o argumento 2 tem que ser um número"), or the failure of evaluating an argument, passed on
// unchanged. The order in which each function evaluates and checks its arguments is fixed, since it
// decides which failure is reported first.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>

#include "math/context.h"
#include "math/ops_apply.h"
#include "math/parser.h"

namespace nucleo::math {

namespace {

std::string missing_args(const std::string& name) { return name + ": faltam argumentos"; }
std::string not_number(const std::string& name) {
    return name + ": o argumento 2 tem que ser um número";
}

// A number argument: a number node, or the negation of one.
std::optional<double> number_arg(const std::vector<Node>& args, std::size_t i) {
    // An absent argument gives nothing, just like one that is not a plain number, so a window or
    // shift function called with one argument fails with the not_number text rather than
    // missing_args.
    if (i >= args.size()) return std::nullopt;
    const Node& a = args[i];
    if (a.kind == Node::Num) return a.value;
    // The parser turns a minus sign into a Neg node around the number, so -5 arrives as Neg over
    // Num 5 and gives -5. Anything computed, such as 2*3 or --5, is refused.
    if (a.kind == Node::Neg && a.args.size() == 1 && a.args[0].kind == Node::Num) {
        return -a.args[0].value;
    }
    return std::nullopt;
}

// Truncates toward zero into a signed 64-bit integer; NaN gives 0, values beyond the range
// saturate.
std::int64_t to_i64(double v) {
    // The range tests must come before the cast: converting NaN or an out-of-range double to an
    // integer is undefined in C++. The bounds are compared with >= and <= because INT64_MAX itself
    // has no exact double.
    if (std::isnan(v)) return 0;
    if (v >= 9.2233720368547758e18) return INT64_MAX;
    if (v <= -9.2233720368547758e18) return INT64_MIN;
    return static_cast<std::int64_t>(v);
}

double clamp_nan0(double v, double lo, double hi) {
    // std::max and std::min called in this order would let NaN through, so NaN is caught first and
    // becomes the lower bound.
    if (std::isnan(v)) return lo == 0 ? 0 : lo;
    return std::min(std::max(v, lo), hi);
}

// x is taken by value so that a caller can move its column in and have it rewritten in place.
// Skipping NaN matters for NOT, whose test v == 0 would otherwise turn a missing sample into 0.
Values pointwise(Values x, double (*f)(double)) {
    for (double& v : x) {
        if (!std::isnan(v)) v = f(v);
    }
    return x;
}

// MIN, MAX or the mean of a list of finite values (non-empty).
double aggregate(const std::string& name, const std::vector<double>& v, bool is_min, bool is_max) {
    // Reading v[0] is what makes the non-empty rule binding; callers test for an empty list before
    // coming here.
    double acc = v[0];
    if (is_min) {
        for (double x : v) {
            if (x < acc) acc = x;
        }
        return acc;
    }
    if (is_max) {
        for (double x : v) {
            if (x > acc) acc = x;
        }
        return acc;
    }
    // With neither flag set the result is the mean, which is how AVG and LAP_AVG are served.
    double sum = 0;
    for (double x : v) sum += x;
    return sum / static_cast<double>(v.size());
}

// The rolling mean or median of x over 2h + 1 points, into `out` (whose memory is reused).
void window(const Values& x, std::int64_t h, bool median, Values& out) {
    const auto n = static_cast<std::int64_t>(x.size());
    // Starting from a copy gives the first and last h points their input values, since they have
    // no full window. With 5 points and h = 1, only points 1 to 3 are smoothed; with n <= 2h the
    // whole column stays as it was. x and out must be different columns, because later windows
    // read unsmoothed neighbours.
    out.assign(x.begin(), x.end());
    if (n <= 2 * h) return;
    std::vector<double> w;
    w.reserve(static_cast<std::size_t>(2 * h + 1));
    for (std::int64_t i = h; i < n - h; ++i) {
        w.clear();
        for (std::int64_t j = i - h; j <= i + h; ++j) {
            const double v = x[static_cast<std::size_t>(j)];
            // Missing samples drop out of the window instead of spoiling it, so a short gap is
            // filled from its neighbours. Only a window without a finite sample gives NaN.
            if (std::isfinite(v)) w.push_back(v);
        }
        double r = NAN;
        if (!w.empty()) {
            if (median) {
                // For an even count this picks the upper of the two middle values: 1, 2, 3, 4
                // gives 3. nth_element reorders w, which does no harm because w is refilled for
                // the next point.
                const auto mid = w.begin() + static_cast<std::ptrdiff_t>(w.size() / 2);
                std::nth_element(w.begin(), mid, w.end());
                r = *mid;
            } else {
                double s = 0;
                for (double v : w) s += v;
                r = s / static_cast<double>(w.size());
            }
        }
        out[static_cast<std::size_t>(i)] = r;
    }
}

}  // namespace

// Finds the branch whose name matches; names must already be in upper case, as the parser stores
// them. Argument trees go back through eval on the same grid, and in many branches the first
// column is overwritten to become the result. Only MIN, MAX and AVG evaluate every argument; the
// others ignore surplus ones.
Eval Context::call(const std::string& name, const std::vector<Node>& args, const Grid& grid) {
    const std::size_t n = grid.times.size();
    auto need = [&](std::size_t k) { return args.size() >= k; };
    auto fail = [](std::string text) -> Eval { return util::err(std::move(text)); };

    // Functions of one series argument, NaN kept.
    static const std::pair<const char*, double (*)(double)> kUnary[] = {
        {"NOT", [](double v) { return v == 0 ? 1.0 : 0.0; }},
        {"ABS", [](double v) { return std::fabs(v); }},
        {"SQRT", [](double v) { return std::sqrt(v); }},
        {"EXP", [](double v) { return std::exp(v); }},
        {"LN", [](double v) { return v > 0 ? std::log(v) : NAN; }},
        {"LOG", [](double v) { return v > 0 ? std::log10(v) : NAN; }},
        {"CEIL", [](double v) { return std::ceil(v); }},
        {"FLOOR", [](double v) { return std::floor(v); }},
        {"SIN", [](double v) { return std::sin(v); }},
        {"COS", [](double v) { return std::cos(v); }},
        {"TAN", [](double v) { return std::tan(v); }},
        {"ASIN", [](double v) { return std::asin(v); }},
        {"ACOS", [](double v) { return std::acos(v); }},
        {"ATAN", [](double v) { return std::atan(v); }},
    };
    // LN and LOG give NaN for zero and below, where the library logarithm of 0 would be minus
    // infinity. pointwise has already kept NaN away from these functions.
    for (const auto& [fname, f] : kUnary) {
        if (name != fname) continue;
        if (!need(1)) return fail(missing_args(name));
        auto x = eval(args[0], grid);
        if (!x) return x;
        return pointwise(std::move(*x), f);
    }

    // Two series through an operator or a pointwise rule.
    auto two = [&](auto combine) -> Eval {
        // The count is checked step by step, so LT with a single failing argument reports that
        // argument's own failure and not the missing second one.
        if (!need(1)) return fail(missing_args(name));
        auto x = eval(args[0], grid);
        if (!x) return x;
        if (!need(2)) return fail(missing_args(name));
        auto y = eval(args[1], grid);
        if (!y) return y;
        // Columns are cut to the shorter length before combining, so neither is read past its end.
        // The result overwrites x, and y's buffer goes back to the pool.
        const std::size_t m = std::min(x->size(), y->size());
        x->resize(m);
        for (std::size_t i = 0; i < m; ++i) (*x)[i] = combine((*x)[i], (*y)[i]);
        give(std::move(*y));
        return x;
    };
    if (name == "LT" || name == "GT" || name == "LE" || name == "GE" || name == "EQ" ||
        name == "NE" || name == "AND" || name == "OR" || name == "XOR") {
        // The dereference needs no check because word_op has an answer for each of the nine names
        // tested above. Resolving the operator here, outside the lambda, keeps text comparison out
        // of the per-sample loop.
        const BinOp op = bin_op(*word_op(name));
        return two([op](double a, double b) { return apply_op(op, a, b); });
    }
    if (name == "POW") {
        // Going through apply_op gives POW the same NaN rule as the ^ operator; std::pow alone
        // returns 1 for NaN to the power 0.
        return two([](double a, double b) { return apply_op(BinOp::Pow, a, b); });
    }
    // The first argument is x and the second is y, the reverse of std::atan2: ATAN2(1, 0) is 0 and
    // ATAN2(0, 1) is about 1.571.
    if (name == "ATAN2") return two([](double x, double y) { return std::atan2(y, x); });

    if (name == "IF") {
        if (!need(1)) return fail(missing_args(name));
        auto c = eval(args[0], grid);
        if (!c) return c;
        if (!need(2)) return fail(missing_args(name));
        // Both branches are evaluated as whole columns whatever the condition says, so a failure
        // in a branch that no point would choose still fails the IF.
        auto x = eval(args[1], grid);
        if (!x) return x;
        if (!need(3)) return fail(missing_args(name));
        auto y = eval(args[2], grid);
        if (!y) return y;
        const std::size_t m = std::min({c->size(), x->size(), y->size()});
        c->resize(m);
        for (std::size_t i = 0; i < m; ++i) {
            // The condition is read out first because its column also receives the result. A
            // missing condition gives NaN, while NaN in the branch not chosen has no effect.
            const double cv = (*c)[i];
            (*c)[i] = std::isnan(cv) ? NAN : cv != 0 ? (*x)[i] : (*y)[i];
        }
        give(std::move(*x));
        give(std::move(*y));
        return c;
    }

    if (name == "MIN" || name == "MAX" || name == "AVG") {
        if (!need(1)) return fail(missing_args(name));
        const bool is_min = name == "MIN";
        const bool is_max = name == "MAX";
        std::vector<Values> cols;
        for (const Node& a : args) {
            auto v = eval(a, grid);
            if (!v) return v;
            cols.push_back(std::move(*v));
        }
        // One argument means the aggregate over the whole grid, repeated at each point; several
        // arguments are compared point by point. MAX(a) is therefore a constant column, and MAX(a,
        // b) follows the larger of the two.
        if (cols.size() == 1) {
            std::vector<double> finite;
            for (double v : cols[0]) {
                if (std::isfinite(v)) finite.push_back(v);
            }
            if (finite.empty()) return Values(n, NAN);
            return Values(n, aggregate(name, finite, is_min, is_max));
        }
        std::size_t m = n;
        for (const Values& c : cols) m = std::min(m, c.size());
        Values out(m, NAN);
        std::vector<double> row(cols.size());
        for (std::size_t i = 0; i < m; ++i) {
            bool any_nan = false;
            for (std::size_t k = 0; k < cols.size(); ++k) {
                row[k] = cols[k][i];
                any_nan = any_nan || std::isnan(row[k]);
            }
            // A single NaN makes the point missing: AVG over 1, NaN and 3 is NaN, not 2. This
            // differs from the one-argument form, which skips missing samples.
            if (!any_nan) out[i] = aggregate(name, row, is_min, is_max);
        }
        return out;
    }

    if (name == "LOW_PASS" || name == "HIGH_PASS") {
        if (!need(2)) return fail(missing_args(name));
        // The limit is evaluated before the signal, so when both fail it is the second argument's
        // failure that is reported.
        auto y = eval(args[1], grid);
        if (!y) return y;
        auto x = eval(args[0], grid);
        if (!x) return x;
        const bool low = name == "LOW_PASS";
        const std::size_t m = std::min(x->size(), y->size());
        x->resize(m);
        // Each sample is only compared with the limit at the same point; nothing is smoothed over
        // time. For a sample of 120 and a limit of 100, LOW_PASS gives 100 and HIGH_PASS gives
        // 120.
        for (std::size_t i = 0; i < m; ++i) {
            const double a = (*x)[i];
            const double b = (*y)[i];
            (*x)[i] = std::isnan(a) || std::isnan(b) ? NAN : low ? std::min(a, b) : std::max(a, b);
        }
        return x;
    }

    if (name == "BAND_PASS") {
        if (!need(1)) return fail(missing_args(name));
        auto x = eval(args[0], grid);
        if (!x) return x;
        if (!need(2)) return fail(missing_args(name));
        auto lo = eval(args[1], grid);
        if (!lo) return lo;
        if (!need(3)) return fail(missing_args(name));
        auto hi = eval(args[2], grid);
        if (!hi) return hi;
        const std::size_t m = std::min({x->size(), lo->size(), hi->size()});
        x->resize(m);
        for (std::size_t i = 0; i < m; ++i) {
            double v = (*x)[i];
            if (std::isnan(v)) continue;
            // A NaN limit compares false and leaves its side open. The upper limit is applied
            // last, so it wins when the limits cross: 5 with limits 10 and 8 is raised to 10 and
            // then cut to 8.
            if (v <= (*lo)[i]) v = (*lo)[i];
            if (v > (*hi)[i]) v = (*hi)[i];
            (*x)[i] = v;
        }
        return x;
    }

    if (name == "DERIV") {
        if (!need(1)) return fail(missing_args(name));
        auto x = eval(args[0], grid);
        if (!x) return x;
        const std::size_t m = std::min(x->size(), n);
        Values out = take(m, NAN);
        for (std::size_t i = 0; i < m; ++i) {
            // Inner points use the neighbours on both sides, the two ends just one. Values 0, 1, 4
            // at 0.1 s steps give 10, 20 and 30. The sample at i itself is not tested between two
            // good neighbours, and a one-point grid has a == b and stays NaN.
            const std::size_t a = i == 0 ? 0 : i - 1;
            const std::size_t b = std::min(i + 1, m - 1);
            const double xa = (*x)[a];
            const double xb = (*x)[b];
            if (a < b && std::isfinite(xa) && std::isfinite(xb)) {
                out[i] = (xb - xa) / (grid.times[b] - grid.times[a]);
            }
        }
        give(std::move(*x));
        return out;
    }

    if (name == "INTEG" || name == "INTEGABS" || name == "LAP_INTEG" || name == "CR_INTEG" ||
        name == "CR_LAP_INTEG") {
        // The CR_ names take a second argument whose non-zero samples restart the total; the names
        // containing LAP restart it when the lap index changes.
        const bool resets = name.rfind("CR_", 0) == 0;
        const bool per_lap = name.find("LAP") != std::string::npos;
        if (!need(1)) return fail(missing_args(name));
        auto x = eval(args[0], grid);
        if (!x) return x;
        Values r;
        if (resets) {
            if (!need(2)) return fail(missing_args(name));
            auto rv = eval(args[1], grid);
            if (!rv) return rv;
            r = std::move(*rv);
        }
        const std::size_t m = std::min(x->size(), n);
        const bool absolute = name == "INTEGABS";
        x->resize(m);
        const double dt = grid.step;
        double acc = 0;
        for (std::size_t i = 0; i < m; ++i) {
            double v = (*x)[i];
            // A missing sample adds nothing, so the total stays level across a gap instead of
            // becoming NaN from there on.
            v = std::isfinite(v) ? (absolute ? std::fabs(v) : v) : 0;
            // The first point has no predecessor to compare laps with, and its total is 0 anyway.
            // Restarts come before the addition, so the sample at a restart is the first of the
            // new total. A reset signal that stays non-zero restarts the total at each of its
            // points.
            if (i > 0) {
                if (per_lap && grid.laps[i] != grid.laps[i - 1]) acc = 0;
                if (resets && i < r.size() && std::isfinite(r[i]) && r[i] != 0) acc = 0;
            }
            // Each sample counts for one full grid step, the first included: a constant 2 with a
            // step of 0.1 gives 0.2, 0.4, 0.6.
            acc += v * dt;
            (*x)[i] = acc;
        }
        give(std::move(r));
        return x;
    }

    if (name == "ROLL_AVG" || name == "MEDIAN_FILT" || name == "FIR" || name == "EMA" ||
        name == "PERCENTILE" || name == "TIME_SHIFT") {
        if (!need(1)) return fail(missing_args(name));
        // The signal is evaluated before argument 2 is looked at, so its failure is the one
        // reported when both are bad.
        auto x = eval(args[0], grid);
        if (!x) return x;
        if (name == "PERCENTILE") {
            std::vector<double> finite;
            for (double v : *x) {
                if (std::isfinite(v)) finite.push_back(v);
            }
            auto k = number_arg(args, 1);
            if (!k) return fail(not_number(name));
            // This test protects the next lines: size() - 1 on an empty list would wrap round to a
            // huge unsigned number.
            if (finite.empty()) return Values(n, NAN);
            const double p = clamp_nan0(*k, 0, 100);
            // Picks the nearest rank without interpolating. Five finite values with p = 50 give
            // position 2, the third smallest; four values give 1.5, which rounds up to 2.
            const double at = std::round(static_cast<double>(finite.size() - 1) * p / 100);
            const auto idx = std::min(static_cast<std::size_t>(at), finite.size() - 1);
            // Only the value that sorting would put at idx is needed, not the whole order.
            const auto nth = finite.begin() + static_cast<std::ptrdiff_t>(idx);
            std::nth_element(finite.begin(), nth, finite.end());
            return Values(n, *nth);
        }
        auto k = number_arg(args, 1);
        if (!k) return fail(not_number(name));
        if (name == "ROLL_AVG" || name == "MEDIAN_FILT" || name == "FIR") {
            std::int64_t h;
            if (name == "FIR") {
                const std::int64_t v = to_i64(*k);
                // FIR is a rolling mean with three widths: an argument below 2 averages 5 points,
                // 2 averages 9 and anything larger 17. The fraction is cut first, so 2.9 counts as
                // 2.
                h = v < 2 ? 2 : v == 2 ? 4 : 8;
            } else {
                // The argument is the number of points on each side, held to 1 to 10, so windows
                // span 3 to 21 points.
                h = std::clamp<std::int64_t>(to_i64(*k), 1, 10);
            }
            Values out = take(0, 0);
            window(*x, h, name == "MEDIAN_FILT", out);
            give(std::move(*x));
            return out;
        }
        if (name == "EMA") {
            const double alpha = clamp_nan0(*k, 0, 1);
            Values out = *x;
            bool started = false;
            double run = 0;
            for (std::size_t i = 0; i < out.size(); ++i) {
                const double v = (*x)[i];
                if (!std::isfinite(v)) continue;
                // alpha is the weight of the new sample, and the first finite sample starts the
                // run. With alpha 0.25, samples 10 and 20 give 10 and 12.5. Missing samples stay
                // as they are in the output and leave the run unchanged.
                run = started ? run * (1 - alpha) + v * alpha : v;
                started = true;
                out[i] = run;
            }
            return out;
        }
        // TIME_SHIFT: k milliseconds, positive delays the channel.
        const double s = *k / 1000 / grid.step;
        const Values& v = *x;
        const auto m = static_cast<std::int64_t>(v.size());
        Values out(v.size(), NAN);
        for (std::int64_t i = 0; i < m; ++i) {
            // Works backwards from each output point to the position it reads from. A shift of 250
            // ms on a 0.1 s step is 2.5 points, so point 10 takes the value halfway between
            // samples 7 and 8.
            const double p = static_cast<double>(i) - s;
            const std::int64_t j = to_i64(std::floor(p));
            double r = NAN;
            // NaN is tested by itself because to_i64 would turn it into 0, a valid index.
            // Positions before the first sample or past the last have no data and give NaN.
            if (std::isnan(p) || j < 0 || j >= m) {
                r = NAN;
            } else if (j + 1 < m) {
                const double a = v[static_cast<std::size_t>(j)];
                const double b = v[static_cast<std::size_t>(j + 1)];
                r = a + (b - a) * (p - static_cast<double>(j));
            } else {
                // The last sample has no right neighbour to interpolate with, so it is used as it
                // is.
                r = v[static_cast<std::size_t>(m - 1)];
            }
            out[static_cast<std::size_t>(i)] = r;
        }
        return out;
    }

    if (name == "LAPTIME") {
        Values out(n, NAN);
        const auto& laps = session().laps;
        for (std::size_t i = 0; i < n; ++i) {
            const std::int64_t l = grid.laps[i];
            // Points outside any lap carry the index -1 and stay NaN; the upper test keeps the
            // lookup inside the session's lap list.
            if (l >= 0 && static_cast<std::size_t>(l) < laps.size()) {
                out[i] = grid.times[i] - laps[static_cast<std::size_t>(l)].start;
            }
        }
        return out;
    }
    if (name == "SESSIONTIME") {
        double t0 = 0;
        // Time counts from the start of the first lap, or from the first GPS sample when there are
        // no laps, or else from 0. Points before that origin come out negative.
        if (!session().laps.empty()) {
            t0 = session().laps.front().start;
        } else if (!session().gps.empty()) {
            t0 = session().gps.front().t;
        }
        Values out(n);
        for (std::size_t i = 0; i < n; ++i) out[i] = grid.times[i] - t0;
        return out;
    }

    if (name == "LAP_MAX" || name == "LAP_MIN" || name == "LAP_AVG") {
        if (!need(1)) return fail(missing_args(name));
        auto x = eval(args[0], grid);
        if (!x) return x;
        const std::size_t m = std::min(x->size(), n);
        Values out(m, NAN);
        const bool is_min = name == "LAP_MIN";
        const bool is_max = name == "LAP_MAX";
        // Laps are contiguous runs of the grid (lap indices never decrease along it), so one pass
        // gathers each run; a run is closed when the lap index changes.
        std::size_t i = 0;
        std::vector<double> finite;
        while (i < m) {
            const std::int64_t lap = grid.laps[i];
            std::size_t j = i;
            finite.clear();
            while (j < m && grid.laps[j] == lap) {
                if (std::isfinite((*x)[j])) finite.push_back((*x)[j]);
                ++j;
            }
            // Points outside a lap, and laps without a finite sample, keep NaN. Otherwise the
            // whole run gets one value: laps 0, 0, 1, 1 with samples 3, 5, 4, 2 give 5, 5, 4, 4
            // for LAP_MAX.
            if (lap >= 0 && !finite.empty()) {
                const double v = aggregate(name, finite, is_min, is_max);
                for (std::size_t k = i; k < j; ++k) out[k] = v;
            }
            // The inner loop has passed at least point i, whose own lap index matches, so the scan
            // moves forward each time.
            i = j;
        }
        return out;
    }

    // Parsed formulas have had their names checked by is_function, so this is reached when a name
    // accepted there has no branch above.
    return fail("Função não suportada: " + name);
}

}  // namespace nucleo::math
