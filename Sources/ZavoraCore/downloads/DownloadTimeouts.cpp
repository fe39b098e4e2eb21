// Deadlines of listings and transfers (see DownloadTimeouts.h).
#include "downloads/DownloadTimeouts.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "support/ZVLogger.h"

namespace zavora {

double DownloadTimeouts::total(qint64 size) const {
    // With the default values, 1,000,000 bytes need 20 + 30 = 50 s and are raised to the 60 s
    // minimum, while 5,000,000 bytes get 100 + 30 = 130 s. The size starts to matter above
    // 1,500,000 bytes.
    return std::max(minTotal, double(size) / bytesPerSecond + totalSlack);
}

void Activity::mark() {
    // The clock is read before locking, so the mutex is held only for the assignment.
    const Clock::TimePoint now = m_clock.now();
    std::lock_guard lock(m_lock);
    m_last = now;
}

std::optional<Clock::TimePoint> Activity::last() const {
    std::lock_guard lock(m_lock);
    return m_last;
}

namespace detail {

QString secondsText(double seconds) {
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, seconds);
    std::string text(buffer, r.ptr);
    // A whole number such as "15" gains ".0". Exponent forms, "inf" and "nan" contain one of these
    // letters and are left alone.
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
    return QString::fromStdString(text);
}

QCoro::Task<std::optional<DashError>> watch(Clock& clock, double inactivity, double total,
                                            std::shared_ptr<Activity> activity,
                                            std::stop_token stop) {
    const Clock::TimePoint start = clock.now();
    // The poll is a quarter of the shorter deadline, at most 0.25 s: 15 s and 60 s give 0.25 s, an
    // inactivity of 0.1 s gives 0.025 s. The 5 ms floor keeps a zero deadline from spinning the
    // loop.
    const double poll = std::max(0.005, std::min({0.25, inactivity * 0.25, total * 0.25}));
    const Clock::Duration step = Clock::fromSeconds(poll);
    for (;;) {
        const bool slept = co_await clock.sleep(step, stop);
        if (!slept) co_return std::nullopt;
        const Clock::TimePoint now = clock.now();
        // Tested before inactivity, so the total error wins when both deadlines have passed at the
        // same poll.
        if (Clock::toSeconds(now - start) >= total) {
            Log::download().error(QStringLiteral("timeout TOTAL (") + secondsText(total) +
                                  QStringLiteral(" s)"));
            co_return DashError::downloadTooLong();
        }
        const auto last = activity->last();
        // Until the first mark the idle time counts as zero, so a transfer that has reported no
        // data yet is bounded only by `total`.
        const double idle = last ? Clock::toSeconds(now - *last) : 0.0;
        if (idle >= inactivity) {
            Log::download().error(QStringLiteral("timeout de INATIVIDADE (") +
                                  secondsText(inactivity) + QStringLiteral(" s sem dados)"));
            co_return DashError::downloadStalled(static_cast<qint64>(std::round(inactivity)));
        }
    }
}

QCoro::Task<std::optional<DashError>> listingTimer(Clock& clock, double seconds,
                                                   std::stop_token stop) {
    // A negative limit is raised to zero before it becomes a sleep duration.
    const bool slept = co_await clock.sleep(Clock::fromSeconds(std::max(seconds, 0.0)), stop);
    if (!slept) co_return std::nullopt;
    Log::download().error(QStringLiteral("timeout da listagem (") + secondsText(seconds) +
                          QStringLiteral(" s)"));
    co_return DashError::listingTimeout();
}

}  // namespace detail

}  // namespace zavora
