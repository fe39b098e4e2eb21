// The texts of numbers on every screen: lap times ("01:23:457"), signed time differences
// ("+0,123 s", "−1,500 s" with the minus sign U+2212) and decimals with the Brazilian decimal
// comma ("3,14"). Numbers are converted with std::to_chars, which follows the C conventions
// whatever the process locale says (a pt_BR locale would otherwise turn printf's point into a
// comma before we do), then every "." becomes ",". No grouping of thousands.
//
// A value that is not finite, or a lap time whose milliseconds do not fit 64 bits, reads as
// `Fmt::missing` ("—", U+2014): screens show it as an absent value instead of garbage.
#pragma once

#include <QString>

namespace zavora::Fmt {

inline const QString missing = QStringLiteral("\u2014");

// A lap time in seconds: "%02d:%02d:%03d" (minutes, seconds, milliseconds) from one minute on,
// else "%02d:%03d"; rounded to the millisecond, halves away from zero; negative times read 0.
QString lap(double seconds);
// A signed difference in seconds with three decimals and " s"; no sign when it rounds to zero.
QString delta(double seconds);
// A channel's value as the analysis shows it (the rules of AnalysisFormat::value: decimals by
// unit, a sign for seconds, words for "phase" and "brakeOn"), or `missing` for a value that is
// not finite or whose magnitude reaches 1e15 (no logger gives such a value; its digits would be
// noise that pushes the layout apart).
QString channel(double value, const QString& unit, const QString& id);
// An axis tick label (AnalysisFormat::tick), or `missing` under the same rule.
QString tick(double value, double step);
// `value` with `decimals` decimals (printf rounding; negatives keep the hyphen-minus). A count
// below 0 is taken as 0 and one above 17 as 17.
QString decimal(double value, int decimals);

}  // namespace zavora::Fmt
