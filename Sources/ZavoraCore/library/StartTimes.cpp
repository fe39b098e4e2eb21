// Start times told apart (see StartTimes.h).
#include "library/StartTimes.h"

#include <QHash>

namespace zavora::StartTimes {

// Labels start times in two passes: the first counts how many share each minute, the second picks
// each text.
QString minute(const QString& time) { return time.trimmed().section(u':', 0, 1); }

QStringList apart(const QStringList& times) {
    QHash<QString, int> minutes;
    for (const QString& t : times) ++minutes[minute(t)];
    QStringList out;
    QHash<QString, int> seen;
    for (const QString& t : times) {
        const QString m = minute(t);
        QString text = minutes.value(m) > 1 ? t.trimmed() : m;
        // Counts finished texts, not minutes: "14:05:31" twice gives "14:05:31" and "14:05:31
        // (2)".
        const int n = ++seen[text];
        if (n > 1) text += QStringLiteral(" (") + QString::number(n) + u')';
        out.append(text);
    }
    return out;
}

}  // namespace zavora::StartTimes
