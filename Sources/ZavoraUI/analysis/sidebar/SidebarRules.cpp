// The analysis sidebar's pure rules (see SidebarRules.h).
#include "ZavoraUI/analysis/sidebar/SidebarRules.h"

#include <algorithm>

#include "ZavoraUI/kit/PickerRules.h"

namespace zavora::SidebarRules {

namespace {
QStringList pieces(const QString& raw) { return raw.split(u',', Qt::SkipEmptyParts); }
}  // namespace

bool collapsed(const QString& raw, const QString& id) { return pieces(raw).contains(id); }

QString toggled(const QString& raw, const QString& id) {
    QStringList set = pieces(raw);
    set.removeDuplicates();
    if (set.contains(id))
        set.removeAll(id);
    else
        set.append(id);
    std::sort(set.begin(), set.end());
    return set.join(u',');
}

QList<LapKey> cardLaps(const QList<LapKey>& selected, int s) {
    QList<LapKey> out;
    for (const LapKey& k : selected) {
        if (k.s == s) out.append(k);
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const LapKey& a, const LapKey& b) { return a.n < b.n; });
    return out;
}

std::optional<double> lapDuration(const std::vector<XRKLap>& laps, std::int64_t n) {
    for (const XRKLap& l : laps) {
        if (l.number == n) return l.duration();
    }
    return std::nullopt;
}

QString notesTooltip(int count) {
    if (count == 1) return QStringLiteral("1 anotação");
    return QString::number(count) + QStringLiteral(" anotações");
}

QString rowKey(const DatabaseEntry& entry) { return PickerRules::rowKey(entry); }

QSet<QString> openKeys(const std::vector<AnalysisLoaded>& sessions) {
    QSet<QString> out;
    for (const AnalysisLoaded& l : sessions) {
        if (l.entry) out.insert(rowKey(*l.entry));
    }
    return out;
}

std::optional<QString> addTitle(int openSessions) {
    if (openSessions <= 0) return QStringLiteral("Escolher sessão");
    if (openSessions == 1) return QStringLiteral("Comparar com outra sessão");
    return std::nullopt;
}

bool compares(int picker, int openSessions) {
    if (picker < 0) return openSessions > 0;
    return picker > 0;
}

QString sessionSubtitle(const QString& date, const QString& time, const QString& track) {
    QString out = date + QStringLiteral(" · ") + time;
    if (!track.isEmpty()) out += QStringLiteral(" · ") + track;
    return out;
}

QString lapsHeader(const QString& driver, const QString& date, const QString& time) {
    return driver + QStringLiteral(" · ") + date + QStringLiteral(" · ") + time;
}

QString deltaTooltip(const QString& summary) {
    // The core's reasons can be long sentences; a tooltip draws each line whole, so a long one
    // would run off the screen. Lines are broken between words to at most `tooltipLine` characters.
    QStringList lines{QStringLiteral("O delta desta volta pode não estar certo.")};
    for (const QString& line : summary.split(u'\n')) {
        QString current;
        for (const QString& word : line.split(u' ', Qt::SkipEmptyParts)) {
            if (!current.isEmpty() && current.size() + 1 + word.size() > tooltipLine) {
                lines.append(current);
                current.clear();
            }
            current += (current.isEmpty() ? QString() : QStringLiteral(" ")) + word;
        }
        lines.append(current);
    }
    return lines.join(u'\n');
}

}  // namespace zavora::SidebarRules
