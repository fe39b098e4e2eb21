// Shared prefixes come from the sorted list: a text's longest common prefix with any other text
// is the longer of those with its two neighbours in sorted order, so a column of n texts costs
// n log n comparisons, not n².
#include "ZavoraUI/kit/Elide.h"

#include <QSet>
#include <algorithm>

namespace zavora::Elide {

namespace {

const QString ellipsis = QStringLiteral("\u2026");

bool isSeparator(QChar c) {
    return c == u' ' || c == u'_' || c == u'-' || c == u'/' || c == u'.' || c == u'\u00B7';
}

int commonPrefix(const QString& a, const QString& b) {
    const qsizetype n = std::min(a.size(), b.size());
    qsizetype i = 0;
    while (i < n && a[i] == b[i]) ++i;
    return int(i);
}

// The prefix cut back to just after its last separator; a prefix that is the whole text counts
// whole (the text is part of another: "Kart" and "Kart 12").
int toBoundary(const QString& text, int length) {
    if (length >= text.size()) return int(text.size());
    for (int i = length; i > 0; --i)
        if (isSeparator(text[i - 1])) return i;
    return 0;
}

}  // namespace

QHash<QString, int> sharedPrefixes(const QStringList& texts) {
    // Distinct texts first: a column repeats a few names over thousands of rows, and sorting
    // only the distinct ones compares far fewer strings.
    QSet<QString> distinct;
    distinct.reserve(texts.size());
    for (const QString& t : texts) distinct.insert(t);
    QStringList sorted(distinct.cbegin(), distinct.cend());
    std::sort(sorted.begin(), sorted.end());
    QHash<QString, int> out;
    out.reserve(sorted.size());
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        int best = 0;
        if (i > 0) best = std::max(best, commonPrefix(sorted[i], sorted[i - 1]));
        if (i + 1 < sorted.size()) best = std::max(best, commonPrefix(sorted[i], sorted[i + 1]));
        // A whole text that another merely extends ("Kart" in "Kart 12") keeps its words.
        if (best >= sorted[i].size()) best = int(sorted[i].size()) - 1;
        out.insert(sorted[i], toBoundary(sorted[i], std::max(0, best)));
    }
    return out;
}

QString distinct(const QString& text, int shared, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(text) <= width) return text;
    if (metrics.horizontalAdvance(ellipsis) > width) return {};
    shared = std::clamp(shared, 0, int(text.size()));
    if (shared == 0) return metrics.elidedText(text, Qt::ElideMiddle, width);
    const QString rest = text.mid(shared).trimmed();
    // The shared part, shortened a character at a time behind "…", before the rest; a space
    // that ended it stays between "…" and the rest.
    const QString head = text.left(shared).trimmed();
    const QString gap = text[shared - 1].isSpace() ? QStringLiteral(" ") : QString();
    for (qsizetype keep = head.size() - 1; keep > 0; --keep) {
        const QString candidate = head.left(keep).trimmed() + ellipsis + gap + rest;
        if (metrics.horizontalAdvance(candidate) <= width) return candidate;
    }
    const QString bare = ellipsis + rest;
    if (metrics.horizontalAdvance(bare) <= width) return bare;
    return ellipsis +
           metrics.elidedText(rest, Qt::ElideRight, width - metrics.horizontalAdvance(ellipsis));
}

}  // namespace zavora::Elide
