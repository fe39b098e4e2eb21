// Evaluation of math channels over a session. Each math channel is computed on its own time grid
// (its frequency over the session's span); its formula tree is evaluated column-wise, every node
// yielding one value per grid time. Channel references resolve to the session's channels first,
// then to the other math channels (computed once per call and cached), letter case ignored.
// Problems are per channel: a failing channel gives an error text, never a failed call.
//
// Limits: a grid holds at most kMaxGridPoints times and the grids of one evaluation together
// kMaxEvaluationPoints (a user-chosen frequency over a long span could otherwise exhaust memory);
// formula trees nest at most kMaxDepth deep (the parser's bound), and a chain of one level's
// operators, however long, is evaluated in a loop.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "math/math_channel.h"
#include "math/node.h"
#include "telemetry/session.h"
#include "util/result.h"

namespace nucleo::math {

inline constexpr double kMaxGridPoints = 4'000'000;
// All the grids of one evaluation together: 8,000,000 points (128 MB of times and values). A
// math channel runs at its own frequency over the session: an hour at 100 Hz is 360,000 points,
// so this holds 22 such channels, and kart math channels mostly run at 10 to 50 Hz.
inline constexpr double kMaxEvaluationPoints = 8'000'000;

using Values = std::vector<double>;
using Eval = util::Result<Values, std::string>;

struct Series {
    std::vector<double> times;
    std::vector<double> values;
    std::string unit;
};

struct Grid {
    std::vector<double> times;       // t0 + i / f
    std::vector<std::int64_t> laps;  // lap index of each time, or -1
    double step = 0.1;               // 1 / f
};

struct Evaluation {
    std::vector<telemetry::Channel> channels;
    std::vector<std::pair<std::string, std::string>> errors;  // (name, text)
};

class Context {
public:
    Context(const telemetry::Session& session, const std::vector<MathChannel>& maths);

    // The series of the math channel kept under this key (the name in lower case).
    util::Result<Series, std::string> channel(const std::string& key);
    // The series of this very math channel, even when an earlier one shares its key.
    util::Result<Series, std::string> channel_of(const MathChannel& m);

    Eval eval(const Node& tree, const Grid& grid);
    Eval call(const std::string& name, const std::vector<Node>& args, const Grid& grid);

    const telemetry::Session& session() const { return session_; }

    // Column buffers are recycled: a column no longer needed is given back and the next one
    // reuses its memory, so a formula allocates a handful of columns, not one per node. The spare
    // columns outlive the call (one small pool per thread), so the next evaluation on the same
    // thread writes into memory that is already there instead of faulting in fresh pages.
    Values take(std::size_t n, double fill);
    void give(Values&& v);

    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

private:
    util::Result<Series, std::string> compute(const MathChannel& m, const std::string& key);
    // The cached series of a referenced math channel, computed on first use; no copy.
    util::Result<const Series*, std::string> cached(const std::string& key);
    // The grid of a frequency, built once per call and shared by every channel of that
    // frequency; each channel that asks for it counts its points against the evaluation's bound.
    util::Result<const Grid*, std::string> grid_for(double frequency);
    Eval resolve(const Node& chan, const Grid& grid);
    Eval bin(const Node& tree, Values* left, const Grid& grid);

    const telemetry::Session& session_;
    std::unordered_map<std::string, const MathChannel*> maths_;
    std::unordered_map<std::string, std::size_t> session_names_;  // lower-cased name -> index
    std::unordered_map<std::string, Series> cache_;
    std::unordered_set<std::string> visiting_;
    std::unordered_set<std::string> referenced_;  // keys some formula refers to: worth caching
    std::vector<Values> spare_;
    std::map<double, Grid> grids_;
    // Session channels already sampled on a grid in this call, by (channel, grid): formulas refer
    // to the same few channels again and again, and a copy costs less than sampling again.
    std::map<std::pair<std::size_t, const Grid*>, Values> sampled_;
    double points_ = 0;  // grid points handed out so far in this evaluation
};

// A binary operator over two samples; NaN in, NaN out.
double apply(const std::string& op, double a, double b);

// Samples a channel at ascending grid times with the rule of telemetry::value_at, walking both
// lists once; absent values are NaN.
Values sample(const std::vector<double>& times, const std::vector<double>& values, bool stepped,
              const std::vector<double>& at);
// The same into `out`, which is resized to the number of times.
void sample_into(const std::vector<double>& times, const std::vector<double>& values, bool stepped,
                 const std::vector<double>& at, Values& out);

Evaluation evaluate(const std::vector<MathChannel>& maths, const telemetry::Session& session);

}  // namespace nucleo::math
