// The location permission that other systems require before a program may read Wi-Fi network
// names. The automatic download asks for it when it is switched on while undetermined, and the
// store offers to request it or, when denied, to open the system's settings.
//
// Linux asks no such permission: NetworkManager hands network names to any local program, so the
// live SystemLocationAuthorizer always answers authorised, and requesting or opening settings has
// nothing to do. MockLocationAuthorizer scripts the other states for tests and staged runs.
#pragma once

#include <functional>
#include <mutex>

namespace zavora {

enum class LocationAuthorization { notDetermined, denied, authorized };

class LocationAuthorizing {
public:
    LocationAuthorizing() = default;
    LocationAuthorizing(const LocationAuthorizing&) = delete;
    LocationAuthorizing& operator=(const LocationAuthorizing&) = delete;
    virtual ~LocationAuthorizing() = default;

    virtual LocationAuthorization status() const = 0;
    // Run on the main thread after the status changed; the caller reads `status` itself.
    virtual std::function<void()> onChange() const = 0;
    virtual void setOnChange(std::function<void()> onChange) = 0;
    virtual void requestAuthorization() = 0;
    virtual void openSystemSettings() = 0;
};

class SystemLocationAuthorizer final : public LocationAuthorizing {
public:
    LocationAuthorization status() const override { return LocationAuthorization::authorized; }
    std::function<void()> onChange() const override { return m_onChange; }
    void setOnChange(std::function<void()> onChange) override { m_onChange = std::move(onChange); }
    // Already authorised: the status never changes, so nothing is reported.
    void requestAuthorization() override {}
    // There is no such settings page to open.
    void openSystemSettings() override {}

private:
    std::function<void()> m_onChange;
};

// Storing a status (even the same one) keeps it and then runs `onChange`, synchronously;
// `requestAuthorization` and `openSystemSettings` only count.
class MockLocationAuthorizer final : public LocationAuthorizing {
public:
    explicit MockLocationAuthorizer(LocationAuthorization status) : m_status(status) {}

    LocationAuthorization status() const override;
    void setStatus(LocationAuthorization status);
    std::function<void()> onChange() const override;
    void setOnChange(std::function<void()> onChange) override;
    void requestAuthorization() override;
    void openSystemSettings() override;

    qint64 requests() const;
    qint64 settingsOpened() const;

private:
    mutable std::mutex m_lock;
    LocationAuthorization m_status;
    std::function<void()> m_onChange;
    qint64 m_requests = 0;
    qint64 m_settingsOpened = 0;
};

}  // namespace zavora
