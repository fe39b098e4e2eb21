// Channel resolution, grids and tree evaluation. The cache keeps each successfully computed math
// channel by its lower-cased name for the rest of the call; the visiting set holds the chain of
// math channels under evaluation, so a formula that reaches itself again is a cycle, not a
// recursion without end. Lap breaks (a NaN inserted at every lap start) are added only to the
// delivered channel of a lap-integral formula, never to the cached series.
#include "math/context.h"

#include <algorithm>
#include <cmath>

#include "math/ops_apply.h"
#include "math/parser.h"
#include "math/references.h"
#include "math/unicode/unicode.h"
#include "math/units.h"

namespace nucleo::math {

namespace {

const char* const kGridText =
    "Frequência alta demais para esta sessão: passaria de 4.000.000 pontos";
const char* const kEvaluationText =
    "Canais matemáticos demais para esta sessão: juntos passariam de 8.000.000 pontos";

// Inserts one NaN point at every lap start that falls strictly inside the times: at the first time
// not below the start, the point halfway between it and the time before. Each lap start is looked
// up in the times as they stand after the earlier insertions.
void insert_lap_breaks_one_by_one(std::vector<double>& times, std::vector<double>& values,
                                  const std::vector<telemetry::Lap>& laps) {
    for (const telemetry::Lap& lap : laps) {
        auto it = std::lower_bound(times.begin(), times.end(), lap.start);
        const auto k = static_cast<std::size_t>(it - times.begin());
        if (k == 0 || k >= times.size()) continue;
        const double mid = (times[k - 1] + times[k]) / 2;
        times.insert(times.begin() + static_cast<std::ptrdiff_t>(k), mid);
        values.insert(values.begin() + static_cast<std::ptrdiff_t>(k), NAN);
    }
}

// The same result in one pass when the lap starts ascend (every real session): each insertion then
// lands at or after the previous one, so the output is built front to back. The points inserted
// but not yet passed wait on a stack whose top is the next point in time order.
void insert_lap_breaks(std::vector<double>& times, std::vector<double>& values,
                       const std::vector<telemetry::Lap>& laps) {
    const bool ascending = std::is_sorted(
        laps.begin(), laps.end(),
        [](const telemetry::Lap& a, const telemetry::Lap& b) { return a.start < b.start; });
    if (!ascending || std::any_of(laps.begin(), laps.end(),
                                  [](const telemetry::Lap& l) { return std::isnan(l.start); })) {
        insert_lap_breaks_one_by_one(times, values, laps);
        return;
    }
    const std::size_t n = times.size();
    std::vector<double> out_t;
    std::vector<double> out_v;
    out_t.reserve(n + laps.size());
    out_v.reserve(n + laps.size());
    std::vector<double> waiting;  // inserted break times not yet passed; back() comes first
    std::size_t i = 0;
    auto next_time = [&]() { return waiting.empty() ? times[i] : waiting.back(); };
    auto has_next = [&]() { return !waiting.empty() || i < n; };
    auto pass = [&]() {
        if (!waiting.empty()) {
            out_t.push_back(waiting.back());
            out_v.push_back(NAN);
            waiting.pop_back();
        } else {
            out_t.push_back(times[i]);
            out_v.push_back(values[i]);
            ++i;
        }
    };
    for (const telemetry::Lap& lap : laps) {
        while (has_next() && next_time() < lap.start) pass();
        if (out_t.empty() || !has_next()) continue;
        waiting.push_back((out_t.back() + next_time()) / 2);
    }
    while (has_next()) pass();
    times = std::move(out_t);
    values = std::move(out_v);
}

}  // namespace

BinOp bin_op(const std::string& t) {
    if (t == "+") return BinOp::Add;
    if (t == "-") return BinOp::Sub;
    if (t == "*") return BinOp::Mul;
    if (t == "/") return BinOp::Div;
    if (t == "^") return BinOp::Pow;
    if (t == "<") return BinOp::Lt;
    if (t == ">") return BinOp::Gt;
    if (t == "<=") return BinOp::Le;
    if (t == ">=") return BinOp::Ge;
    if (t == "==") return BinOp::Eq;
    if (t == "!=") return BinOp::Ne;
    if (t == "AND") return BinOp::And;
    if (t == "OR") return BinOp::Or;
    if (t == "XOR") return BinOp::Xor;
    return BinOp::Unknown;
}

double apply(const std::string& op, double a, double b) { return apply_op(bin_op(op), a, b); }

Values sample(const std::vector<double>& times, const std::vector<double>& values, bool stepped,
              const std::vector<double>& at) {
    Values out;
    sample_into(times, values, stepped, at, out);
    return out;
}

void sample_into(const std::vector<double>& times, const std::vector<double>& values, bool stepped,
                 const std::vector<double>& at, Values& out) {
    out.assign(at.size(), NAN);
    const std::size_t m = std::min(times.size(), values.size());
    if (m == 0) return;
    std::size_t i = 0;  // first sample whose time is not below t
    for (std::size_t k = 0; k < at.size(); ++k) {
        const double t = at[k];
        if (std::isnan(t) || t < times[0] || t > times[m - 1]) continue;
        while (i < m && times[i] < t) ++i;
        if (i == m) continue;
        if (times[i] == t) {
            if (std::isfinite(values[i])) out[k] = values[i];
            continue;
        }
        if (i == 0) continue;
        const double gap = times[i] - times[i - 1];
        if (!(gap > 0) || gap > 1.5) continue;
        const double a = values[i - 1];
        const double b = values[i];
        if (!std::isfinite(a) || !std::isfinite(b)) continue;
        out[k] = stepped ? a : a + (t - times[i - 1]) * (b - a) / gap;
    }
}

namespace {

// Spare columns: at most kSpare during a call; between calls at most kParkedBytes in all stay on
// the thread, so an evaluation over a huge grid does not keep its memory.
constexpr std::size_t kSpare = 8;
constexpr std::size_t kParkedBytes = std::size_t{32} << 20;
thread_local std::vector<Values> t_spare;

}  // namespace

Values Context::take(std::size_t n, double fill) {
    // The spare column with the most room, so a long column does not regrow a short one.
    if (spare_.empty()) return Values(n, fill);
    auto best = std::max_element(
        spare_.begin(), spare_.end(),
        [](const Values& a, const Values& b) { return a.capacity() < b.capacity(); });
    Values v = std::move(*best);
    spare_.erase(best);
    v.assign(n, fill);
    return v;
}

void Context::give(Values&& v) {
    if (spare_.size() < kSpare && v.capacity() > 0) spare_.push_back(std::move(v));
}

Context::~Context() {
    std::size_t bytes = 0;
    t_spare.clear();
    for (Values& v : spare_) {
        const std::size_t b = v.capacity() * sizeof(double);
        if (bytes + b > kParkedBytes) continue;
        bytes += b;
        t_spare.push_back(std::move(v));
    }
}

Context::Context(const telemetry::Session& session, const std::vector<MathChannel>& maths)
    : session_(session), spare_(std::move(t_spare)) {
    t_spare.clear();
    for (const MathChannel& m : maths) maths_.emplace(m.id(), &m);
    for (std::size_t i = 0; i < session.channels.size(); ++i) {
        session_names_.emplace(unicode::lower(session.channels[i].name), i);
    }
    for (std::string& name : needs(maths)) referenced_.insert(std::move(name));
}

util::Result<Series, std::string> Context::channel(const std::string& key) {
    if (auto c = cache_.find(key); c != cache_.end()) return c->second;
    auto m = maths_.find(key);
    if (m == maths_.end()) return util::err("Canal não encontrado: " + key);
    return compute(*m->second, key);
}

util::Result<const Series*, std::string> Context::cached(const std::string& key) {
    if (auto c = cache_.find(key); c == cache_.end()) {
        auto r = channel(key);
        if (!r) return util::err(std::move(r.error()));
        // Every key a formula refers to is cached on success; keep this one even if it was not.
        if (cache_.find(key) == cache_.end()) cache_.emplace(key, std::move(*r));
    }
    return &cache_.at(key);
}

util::Result<Series, std::string> Context::channel_of(const MathChannel& m) {
    const std::string key = m.id();
    auto kept = maths_.find(key);
    if (kept != maths_.end() && kept->second == &m) return channel(key);
    return compute(m, key);
}

util::Result<Series, std::string> Context::compute(const MathChannel& m, const std::string& key) {
    if (visiting_.count(key)) return util::err("Ciclo: \"" + m.name + "\" depende de si mesmo");
    const bool kept = maths_.count(key) && maths_.at(key) == &m && referenced_.count(key);
    visiting_.insert(key);
    auto done = [&](util::Result<Series, std::string> r) {
        visiting_.erase(key);
        if (r && kept) cache_[key] = *r;
        return r;
    };
    auto tree = parse(m.formula);
    if (!tree) return done(util::err("Fórmula: " + tree.error()));
    auto grid = grid_for(m.frequency);
    if (!grid) return done(util::err(std::move(grid.error())));
    auto values = eval(*tree, **grid);
    if (!values) return done(util::err(std::move(values.error())));
    return done(Series{(*grid)->times, std::move(*values), m.unit});
}

util::Result<const Grid*, std::string> Context::grid_for(double frequency) {
    const double f = frequency > 0 ? frequency : 10;
    // A grid already built is shared, but its points still count for this channel: the bound is
    // on the work of the evaluation, one grid's worth for every channel computed.
    if (auto g = grids_.find(f); g != grids_.end()) {
        const auto count = static_cast<double>(g->second.times.size());
        if (points_ + count > kMaxEvaluationPoints) return util::err(std::string(kEvaluationText));
        points_ += count;
        return &g->second;
    }
    double t0 = 0;
    double t1 = 0;
    if (!session_.laps.empty()) {
        t0 = session_.laps.front().start;
        t1 = session_.laps.back().end;
    } else if (!session_.gps.empty()) {
        t0 = session_.gps.front().t;
        t1 = session_.gps.back().t;
    }
    const double span = std::floor((t1 - t0) * f);
    double count = 1;
    if (std::isnan(span) || span < 0) {
        count = 1;
    } else if (span + 1 > kMaxGridPoints) {
        return util::err(std::string(kGridText));
    } else {
        count = span + 1;
    }
    if (points_ + count > kMaxEvaluationPoints) return util::err(std::string(kEvaluationText));
    points_ += count;
    const auto n = static_cast<std::size_t>(count);
    Grid g;
    g.step = 1 / f;
    g.times.resize(n);
    g.laps.assign(n, -1);
    for (std::size_t i = 0; i < n; ++i) g.times[i] = t0 + static_cast<double>(i) / f;
    const auto& laps = session_.laps;
    if (!laps.empty()) {
        std::size_t lap = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double t = g.times[i];
            if (t < laps[0].start) continue;
            while (lap + 1 < laps.size() && laps[lap + 1].start <= t) ++lap;
            g.laps[i] = static_cast<std::int64_t>(lap);
        }
    }
    return &grids_.emplace(f, std::move(g)).first->second;
}

Eval Context::resolve(const Node& chan, const Grid& grid) {
    const std::string key = unicode::lower(chan.name);
    const bool bare = !chan.name.empty() && chan.name[0] == '#';
    Values values;
    std::string unit;
    if (auto s = session_names_.find(key); !bare && s != session_names_.end()) {
        const telemetry::Channel& c = session_.channels[s->second];
        auto [at, fresh] = sampled_.try_emplace({s->second, &grid});
        if (fresh) sample_into(c.times, c.values, c.stepped, grid.times, at->second);
        values = take(0, 0);
        values.assign(at->second.begin(), at->second.end());
        unit = c.unit;
    } else if (!bare && maths_.count(key)) {
        auto series = cached(key);
        if (!series) return util::err(std::move(series.error()));
        const Series& found = **series;
        values = take(0, 0);
        sample_into(found.times, found.values, false, grid.times, values);
        unit = found.unit;
    } else {
        return util::err("Esta sessão não tem o canal \"" + chan.name + "\"");
    }
    if (!chan.unit) return values;
    return convert(std::move(values), unit, *chan.unit);
}

// One operator node; its left column is `left` when the caller already has it.
Eval Context::bin(const Node& tree, Values* left, const Grid& grid) {
    const BinOp op = bin_op(tree.name);
    const Node& ln = tree.args[0];
    const Node& rn = tree.args[1];
    // A number on either side is applied as a scalar, without a column of copies.
    if (!left && ln.kind == Node::Num && rn.kind != Node::Num) {
        auto r = eval(rn, grid);
        if (!r) return r;
        for (double& v : *r) v = apply_op(op, ln.value, v);
        return r;
    }
    Eval l = left ? Eval(std::move(*left)) : eval(ln, grid);
    if (!l) return l;
    if (rn.kind == Node::Num) {
        const double b = rn.value;
        if (op == BinOp::Pow && b == 2) {
            for (double& v : *l) v = v * v;
        } else {
            for (double& v : *l) v = apply_op(op, v, b);
        }
        return l;
    }
    auto r = eval(rn, grid);
    if (!r) {
        give(std::move(*l));
        return r;
    }
    const std::size_t m = std::min(l->size(), r->size());
    l->resize(m);
    for (std::size_t i = 0; i < m; ++i) (*l)[i] = apply_op(op, (*l)[i], (*r)[i]);
    give(std::move(*r));
    return l;
}

Eval Context::eval(const Node& tree, const Grid& grid) {
    const std::size_t n = grid.times.size();
    switch (tree.kind) {
        case Node::Num:
            return take(n, tree.value);
        case Node::Chan:
            return resolve(tree, grid);
        case Node::Call:
            return call(tree.name, tree.args, grid);
        case Node::Neg: {
            if (tree.args.empty()) return Values(n, NAN);
            auto x = eval(tree.args[0], grid);
            if (!x) return x;
            for (double& v : *x) v = -v;
            return x;
        }
        case Node::Bin: {
            if (tree.args.size() < 2) return Values(n, NAN);
            if (tree.args[0].kind != Node::Bin) return bin(tree, nullptr, grid);
            // A chain of one level's operators (a+b+c+…) leans left: its spine is walked in a
            // loop from the innermost link out, so its length costs no stack.
            std::vector<const Node*> spine{&tree};
            for (const Node* x = &tree.args[0]; x->kind == Node::Bin && x->args.size() >= 2;
                 x = &x->args[0]) {
                spine.push_back(x);
            }
            Eval acc = bin(*spine.back(), nullptr, grid);
            for (std::size_t i = spine.size() - 1; i-- > 0 && acc;) {
                acc = bin(*spine[i], &*acc, grid);
            }
            return acc;
        }
    }
    return Values(n, NAN);
}

Evaluation evaluate(const std::vector<MathChannel>& maths, const telemetry::Session& session) {
    Evaluation out;
    Context ctx(session, maths);
    for (const MathChannel& m : maths) {
        auto series = ctx.channel_of(m);
        if (!series) {
            std::erase_if(out.errors, [&](const auto& e) { return e.first == m.name; });
            out.errors.emplace_back(m.name, std::move(series.error()));
            continue;
        }
        if (unicode::upper(m.formula).find("LAP_INTEG") != std::string::npos) {
            insert_lap_breaks(series->times, series->values, session.laps);
        }
        out.channels.push_back(telemetry::Channel::make(
            "math:" + m.name, m.name, m.unit, std::move(series->times), std::move(series->values)));
    }
    return out;
}

}  // namespace nucleo::math
