// The number texts of the analysis: a channel's value at the cursor (legends, live values), the
// tick positions of a chart axis (a 1-2-5 rule) and their labels. All use a decimal comma, never
// show a negative zero and carry no unit (lap times are the kit's `Fmt::lap`). They format with
// the "C" conventions through std::to_chars, never through the process locale (Qt sets the
// user's locale at start, under which printf would write a comma of its own). Rounding is the C
// formatter's: the nearest decimal, a value exactly halfway going to the even digit. Stateless;
// any thread.
#pragma once

#include <QString>
#include <vector>

namespace zavora::AnalysisFormat {

// The display text of a channel value; the channel id decides first ("phase", "brakeOn",
// "brakeTime", "speedDiff"), then the unit.
QString value(double v, const QString& unit, const QString& id);
// Tick positions for the stretch a … b aiming at about `count` intervals. Never loops: a stretch
// whose step is zero or not finite gives the single tick a, and at most 1,000 ticks are given.
std::vector<double> ticks(double a, double b, double count);
// The label of tick v when ticks are `step` apart.
QString tick(double v, double step);

// fixed(v, precision, sign): the C formatter's "%.<precision>f" (with "+" when `sign`), "." made
// ",", and a "-" followed only by zeros and commas dropped. Exposed for the callers' own forms.
QString fixed(double v, int precision, bool sign = false);

}  // namespace zavora::AnalysisFormat
