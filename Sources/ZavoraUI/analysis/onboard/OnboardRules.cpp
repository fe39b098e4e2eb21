// The onboard card's decisions (see OnboardRules.h).
#include "ZavoraUI/analysis/onboard/OnboardRules.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ZavoraUI/kit/Fmt.h"

namespace zavora::OnboardRules {

// Stateless functions that turn plain values into the card's texts, choices and start times. The
// one-path notAFile() and the shorter carriedOffset() read file facts from the disk and hand them
// to the overload that decides. Two clocks meet here: session time is the offset plus the video
// time, and a LapSpan is in session time, so elapsed() and playStart() convert between them.
QString refused(const QString& fileName) {
    return QStringLiteral("O computador não conseguiu abrir ") + fileName +
           QStringLiteral(" como vídeo.");
}

std::optional<QString> notAFile(const QString& path, const PathFacts& facts) {
    if (facts.exists && facts.regular) return std::nullopt;
    QString name = QFileInfo(path).fileName();
    // A path ending in a slash has no file name, so the message shows the whole path.
    if (name.isEmpty()) name = path;
    if (!facts.exists) return name + QStringLiteral(" não existe mais. Escolha outro arquivo.");
    if (facts.folder)
        return name + QStringLiteral(" é uma pasta. Escolha um arquivo de vídeo dentro dela.");
    return name + QStringLiteral(" não é um arquivo comum (é um dispositivo, um canal ou um "
                                 "soquete). Escolha um arquivo de vídeo.");
}

std::optional<QString> notAFile(const QString& path) {
    // QFileInfo follows links, so a link whose target is gone counts as not existing.
    const QFileInfo info(path);
    return notAFile(path, PathFacts{info.exists(), info.isDir(), info.isFile()});
}

QString missing(const QString& path) { return QStringLiteral("O vídeo não está mais em:\n") + path; }

QString statTitle(OnboardStat stat) {
    switch (stat) {
        case OnboardStat::speed: return QStringLiteral("Velocidade");
        case OnboardStat::rpm: return QStringLiteral("RPM");
        case OnboardStat::brake: return QStringLiteral("Freio (estimado)");
        case OnboardStat::throttle: return QStringLiteral("Acelerador (estimado)");
        case OnboardStat::g: return QStringLiteral("Forças G");
        case OnboardStat::map: return QStringLiteral("Mapa da pista");
        case OnboardStat::lap: return QStringLiteral("Volta e tempo");
        case OnboardStat::delta: return QStringLiteral("Diferença para a referência");
    }
    // The switch has no default, so a compiler that warns about unhandled enumerators can point
    // out a gauge without a title.
    return {};
}

QString sessionEntry(const QString& driver, const QString& date, const QString& time) {
    return driver + QStringLiteral(" · ") + date + QStringLiteral(" · ") + time;
}

QString lapEntry(qint64 number, double duration) {
    return QStringLiteral("Volta ") + QString::number(number) + QStringLiteral(" · ") +
           Fmt::lap(duration);
}

QString clock(double seconds) {
    const double t = std::isfinite(seconds) && seconds > 0 ? seconds : 0.0;
    // The cap keeps the product within long long. Rounding to whole hundredths before splitting
    // carries over properly: 59.996 s gives 6000 and reads 01:00,00, and 75.239 s gives 7524 and
    // reads 01:15,24.
    const long long cs = std::llround(std::min(t, 1e15) * 100);
    char text[48];
    std::snprintf(text, sizeof text, "%02lld:%02lld,%02lld", cs / 6000, (cs / 100) % 60, cs % 100);
    return QString::fromLatin1(text);
}

double elapsed(const LapSpan& span, double offset, double v) {
    // For a lap from 100 to 160 and an offset of 90, v = 25 gives 15, and v = 80 gives 70, cut to
    // the lap's 60.
    const double e = offset + v - span.lower;
    // Written as a negation so that NaN, which fails every comparison, also gives 0.
    if (!(e > 0)) return 0;
    return std::min(e, span.upper - span.lower);
}

Body body(bool hasVideo, bool playerUnplayable, bool playerMissing) {
    if (!hasVideo) return Body::prompt;
    if (playerUnplayable) return Body::unplayable;
    if (playerMissing) return Body::missing;
    return Body::picture;
}

bool outside(double duration, std::optional<double> target) {
    // The player's duration is 0 until a load succeeds, so nothing counts as outside before then.
    if (!(duration > 0) || !target) return false;
    return *target < -0.05 || *target > duration + 0.05;
}

double playStart(std::optional<double> target, const LapSpan& span, double offset) {
    double start = target.value_or(span.lower - offset);
    // `start` is video time and gets the offset added before it meets the span. For a lap from 100
    // to 160 and an offset of 90, a target of 69.95 is session time 159.95, past 159.9, so
    // playback goes back to 10; a target of 69 stays.
    if (span.upper - 0.1 <= offset + start) start = span.lower - offset;
    return start;
}

OnboardStatSet shownStats(const std::optional<QStringList>& stored) {
    // A stored empty list still counts as stored; only an absent one selects the standard set.
    return stored ? OnboardStatSet::fromRaw(*stored) : OnboardStatSet::standard();
}

QStringList switched(const OnboardStatSet& shown, OnboardStat stat, bool on) {
    OnboardStatSet next = shown;
    if (on)
        next.insert(stat);
    else
        next.remove(stat);
    return next.raw();
}

bool showsLapLabel(bool hasLap, bool hasVideo, int sessions) {
    return hasLap && (hasVideo || sessions >= 2);
}

std::optional<double> carriedOffset(const QString& oldPath, std::optional<double> oldOffset,
                                    const FileFacts& oldFile, const QString& newPath,
                                    const FileFacts& newFile) {
    // Only the last path component is compared, so a renamed file loses the offset even when the
    // size is equal.
    if (QFileInfo(oldPath).fileName() != QFileInfo(newPath).fileName()) return std::nullopt;
    // With the old file gone there is no size to compare, so the name alone decides. The result is
    // still none if the old link had no offset.
    if (!oldFile.exists) return oldOffset;
    // Without the test for 0 or more, two unknown sizes of -1 would pass as equal.
    if (newFile.exists && oldFile.size >= 0 && oldFile.size == newFile.size) return oldOffset;
    return std::nullopt;
}

std::optional<double> carriedOffset(const QString& oldPath, std::optional<double> oldOffset,
                                    const QString& newPath) {
    const auto facts = [](const QString& path) {
        const QFileInfo info(path);
        // QFileInfo reports size 0 for an absent file; -1 keeps it distinct from an empty one.
        return FileFacts{info.exists(), info.exists() ? info.size() : -1};
    };
    return carriedOffset(oldPath, oldOffset, facts(oldPath), newPath, facts(newPath));
}

SpaceKey spaceKey(bool holdsSpace, bool hasVideo, const KeyFacts& key) {
    if (!holdsSpace || !hasVideo || !key.space || key.modified) return SpaceKey::pass;
    if (!key.mainWindow || key.modalOrPopup || key.textInput || !key.unused) return SpaceKey::pass;
    // Repeats are told apart last, so they are swallowed only where a first press would toggle;
    // otherwise holding the bar would flip playback again and again.
    return key.repeat ? SpaceKey::swallow : SpaceKey::toggle;
}

}  // namespace zavora::OnboardRules
