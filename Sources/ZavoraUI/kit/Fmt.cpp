// Number texts. std::to_chars with chars_format::fixed and a precision produces exactly what
// printf("%.Nf") does in the C locale (the shortest correctly rounded digits of the binary
// value), so 1234.5 with 0 decimals is "1234" (an exact half rounds to even) and 0.0004 with
// three decimals is "0.000".
#include "ZavoraUI/kit/Fmt.h"

#include "analysis/AnalysisFormat.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace zavora::Fmt {

namespace {
// printf("%.Nf") of a finite value, in the C conventions.
QString fixed(double value, int decimals) {
    std::array<char, 400> buffer{};  // DBL_MAX has 309 integer digits; 17 decimals at most
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, decimals);
    if (result.ec != std::errc()) return missing;
    QString text = QString::fromLatin1(buffer.data(), result.ptr - buffer.data());
    text.replace(u'.', u',');
    return text;
}
}  // namespace

QString lap(double seconds) {
    const double scaled = seconds * 1000.0;
    // Anything not strictly inside the 64-bit range cannot be rounded into an integer.
    if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.2e18) return missing;
    std::int64_t ms = std::llround(scaled);
    if (ms < 0) ms = 0;
    char buffer[64];
    if (ms >= 60000) {
        std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%03lld",
                      static_cast<long long>(ms / 60000), static_cast<long long>((ms / 1000) % 60),
                      static_cast<long long>(ms % 1000));
    } else {
        std::snprintf(buffer, sizeof buffer, "%02lld:%03lld", static_cast<long long>(ms / 1000),
                      static_cast<long long>(ms % 1000));
    }
    return QString::fromLatin1(buffer);
}

QString delta(double seconds) {
    if (!std::isfinite(seconds)) return missing;
    QString text = fixed(std::fabs(seconds), 3);
    if (text != QLatin1String("0,000")) text.prepend(seconds < 0 ? QChar(0x2212) : QChar(u'+'));
    return text + QStringLiteral(" s");
}

namespace {
bool showable(double value) { return std::isfinite(value) && std::fabs(value) < 1e15; }
}  // namespace

QString channel(double value, const QString& unit, const QString& id) {
    return showable(value) ? AnalysisFormat::value(value, unit, id) : missing;
}

QString tick(double value, double step) {
    return showable(value) ? AnalysisFormat::tick(value, step) : missing;
}

QString decimal(double value, int decimals) {
    if (!std::isfinite(value)) return missing;
    return fixed(value, std::clamp(decimals, 0, 17));
}

}  // namespace zavora::Fmt
