// Names of the staged downloads-screen states (see DownloadsScenario.h).
#include "downloads/DownloadsScenario.h"

namespace zavora::DownloadsScenarios {

namespace {

// Converts between the screen states and their text names through one constant table, which both
// lookups scan from the top and from which the list of cases is also built. A new state therefore
// needs a row here as well as its enum value. The functions share no mutable state, so they can be
// called in any order.
struct Name {
    DownloadsScenario scenario;
    const char* raw;
};

// Rows follow the enum's declaration order, because allCases() copies them in sequence and the
// header promises that order.
constexpr Name kNames[] = {
    {DownloadsScenario::idle, "idle"},
    {DownloadsScenario::progress, "progress"},
    {DownloadsScenario::done, "done"},
    {DownloadsScenario::error, "error"},
    {DownloadsScenario::scanning, "scanning"},
    {DownloadsScenario::permission, "permission"},
    {DownloadsScenario::localnetwork, "localnetwork"},
    {DownloadsScenario::cancelled, "cancelled"},
    {DownloadsScenario::r6open, "r6-open"},
    {DownloadsScenario::r6searching, "r6-searching"},
    {DownloadsScenario::r6connected, "r6-connected"},
    {DownloadsScenario::r6offline, "r6-offline"},
    {DownloadsScenario::r6header, "r6-header"},
    {DownloadsScenario::r6bIcons, "r6b-icons"},
    {DownloadsScenario::r6bConfig, "r6b-config"},
    {DownloadsScenario::r6bConnect, "r6b-connect"},
    {DownloadsScenario::r6bValidlaps, "r6b-validlaps"},
    {DownloadsScenario::r6bOfflinePersisted, "r6b-offline-persisted"},
    {DownloadsScenario::r6cConnecting, "r6c-connecting"},
    {DownloadsScenario::r6cPassword, "r6c-password"},
    {DownloadsScenario::r6cConnected, "r6c-connected"},
    {DownloadsScenario::r6cDivider, "r6c-divider"},
    {DownloadsScenario::r6dPasswordWrong, "r6d-password-wrong"},
};
// Ties the table to the array size in allCases(): a 24th row would be written past its end, and a
// missing one would leave a trailing idle, the zero value.
static_assert(std::size(kNames) == 23);

}  // namespace

QString rawValue(DownloadsScenario scenario) {
    for (const Name& n : kNames)
        if (n.scenario == scenario) return QString::fromLatin1(n.raw);
    // Reached only for a value without a row, such as an out-of-range cast; the result is a null
    // string.
    return {};
}

std::optional<DownloadsScenario> fromRaw(const QString& raw) {
    // The comparison is case-sensitive and untrimmed: "r6-open" gives r6open, while "R6-open"
    // gives nullopt.
    for (const Name& n : kNames)
        if (raw == QLatin1String(n.raw)) return n.scenario;
    return std::nullopt;
}

const std::array<DownloadsScenario, 23>& allCases() {
    // Built on the first call and kept for the program's life, so the returned reference stays
    // valid.
    static const std::array<DownloadsScenario, 23> cases = [] {
        std::array<DownloadsScenario, 23> out{};
        for (std::size_t i = 0; i < std::size(kNames); ++i) out[i] = kNames[i].scenario;
        return out;
    }();
    return cases;
}

}  // namespace zavora::DownloadsScenarios
