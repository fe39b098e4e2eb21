// Reading rules of the downloads store (see DashNames.h).
#include "downloads/DashNames.h"

namespace zavora::DashNames {

std::optional<quint32> readUInt32(const QString& text) {
    QStringView digits(text);
    if (digits.startsWith(u'+')) digits = digits.mid(1);
    if (digits.isEmpty()) return std::nullopt;
    quint64 v = 0;
    for (QChar c : digits) {
        if (c < u'0' || c > u'9') return std::nullopt;
        v = v * 10 + (c.unicode() - u'0');
        // The range is checked after each digit, so `v` never exceeds 4294967295 before the next
        // multiplication and 64 bits cannot wrap, however long the text is. "4294967295" is read,
        // "4294967296" gives none.
        if (v > 0xFFFFFFFFull) return std::nullopt;
    }
    return quint32(v);
}

bool isIPLike(const QString& text) {
    if (text.isEmpty()) return false;
    bool separator = false;
    // Going by code points lets a numeric character stored as a surrogate pair be classified as
    // one character.
    for (char32_t c : text.toUcs4()) {
        if (c == U'.' || c == U':') {
            separator = true;
            continue;
        }
        const auto cat = QChar::category(c);
        if (cat != QChar::Number_DecimalDigit && cat != QChar::Number_Letter &&
            cat != QChar::Number_Other)
            return false;
    }
    // Digits alone, such as "12345", end here with false.
    return separator;
}

}  // namespace zavora::DashNames
