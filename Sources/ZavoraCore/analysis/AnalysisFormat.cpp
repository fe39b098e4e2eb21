// Analysis value and tick texts; see AnalysisFormat.h.
#include "analysis/AnalysisFormat.h"

#include <charconv>
#include <cmath>

namespace zavora::AnalysisFormat {

namespace {

// The longest "%.3f" of a double: 309 integer digits, a sign, a point and three decimals.
constexpr std::size_t kBuffer = 400;
// Writes analysis numbers as Portuguese text with a decimal comma and picks round positions for
// axis ticks. `value` chooses decimals and sign by channel id first, then by unit; it and `tick`
// leave the digits to `fixed`. The limit here bounds the list `ticks` builds.
constexpr int kMaxTicks = 1000;

}  // namespace

QString fixed(double v, int precision, bool sign) {
    char buf[kBuffer];
    char* p = buf;
    char* const end = buf + sizeof buf;
    if (sign && !std::signbit(v) && !std::isnan(v)) *p++ = '+';
    // `to_chars` ignores the locale, so the separator is always a point and the swap below is
    // reliable.
    const auto r = std::to_chars(p, end, v, std::chars_format::fixed, precision);
    QString text = QString::fromLatin1(buf, static_cast<qsizetype>(r.ptr - buf));
    text.replace(u'.', u',');
    // Drops the sign of a negative that rounds to zero: -0.04 with one decimal gives "-0,0", then
    // "0,0".
    if (text.startsWith(u'-')) {
        bool zero = true;
        for (qsizetype i = 1; i < text.size() && zero; ++i)
            zero = text.at(i) == u'0' || text.at(i) == u',';
        if (zero) text.remove(0, 1);
    }
    return text;
}

QString value(double v, const QString& unit, const QString& id) {
    if (id == QLatin1String("phase")) {
        if (v < 0) return QStringLiteral("freando");
        if (v > 0) return QStringLiteral("acelerando");
        return QStringLiteral("rolando");
    }
    if (id == QLatin1String("brakeOn"))
        return v > 0 ? QStringLiteral("sim") : QStringLiteral("não");
    if (id == QLatin1String("brakeTime")) return fixed(v, 1);
    // The plus appears only where one decimal would show more than zero: 0.04 gives "0,0" and 0.06
    // gives "+0,1".
    if (id == QLatin1String("speedDiff"))
        return v > 0.05 ? QStringLiteral("+") + fixed(v, 1) : fixed(v, 1);

    int precision = 1;
    bool sign = false;
    if (unit == QLatin1String("rpm") || unit == QLatin1String("mV") || unit.isEmpty())
        precision = 0;
    else if (unit == QLatin1String("g"))
        precision = 2;
    else if (unit == QLatin1String("1/m"))
        precision = 3;
    else if (unit == QLatin1String("s")) {
        precision = 3;
        sign = true;
    }
    QString text = fixed(v, precision, sign);
    // A small negative that rounded to zero lost its "-": a signed form still shows a sign.
    if (sign && !text.startsWith(u'+') && !text.startsWith(u'-')) text.prepend(u'+');
    return text;
}

std::vector<double> ticks(double a, double b, double count) {
    // Written as a negation so that NaN bounds also end here.
    if (!(a < b)) return {a};
    const double raw = (b - a) / count;
    if (!std::isfinite(raw) || !(raw > 0)) return {a};
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    double step = raw;
    // Takes the first of 1, 2, 5 or 10 times the power of ten that reaches the raw step. From 0 to
    // 97 with a count of 5, raw is 19.4 and the step 20, giving 0, 20, 40, 60 and 80.
    for (const double c : {mag, 2 * mag, 5 * mag, 10 * mag}) {
        if (c >= raw) {
            step = c;
            break;
        }
    }
    if (!std::isfinite(step) || !(step > 0)) return {a};
    const double start = std::ceil(a / step) * step;
    // A sliver of slack keeps a last tick that rounding pushed just past `b`.
    const double end = b + step * 1e-9;
    std::vector<double> out;
    for (int i = 0; i < kMaxTicks; ++i) {
        // Multiplied from the start rather than added up, so rounding errors do not accumulate.
        const double t = start + i * step;
        if (!(t <= end)) break;
        out.push_back(t);
    }
    return out;
}

QString tick(double v, double step) {
    // Decimals follow the step, not the value, so labels on one axis match: a step of 0.5 shows
    // one decimal, 0.05 two.
    int decimals = 3;
    if (step >= 1)
        decimals = 0;
    else if (step >= 0.1)
        decimals = 1;
    else if (step >= 0.01)
        decimals = 2;
    return fixed(v, decimals);
}

}  // namespace zavora::AnalysisFormat
