// The user's choice of appearance: follow the desktop ("sistema"), or force light ("claro") or
// dark ("escuro"). The choice is one text under the settings key "aparencia", default "sistema";
// a stored text that is none of the three (comparison is exact: "Escuro" is not "escuro") behaves
// as "sistema" everywhere.
//
// `AppearanceController` is the one place that turns the setting into the look: it re-applies the
// theme whenever the key changes (whichever window changed it) and, while the choice is
// "sistema", whenever the desktop's colour scheme changes. The desktop's scheme comes from a
// `ColorSchemeSource`: on a Linux desktop the XDG desktop portal (`PortalColorScheme`), which
// answers asynchronously, so start-up never waits for it; with no portal the system is light.
#pragma once

#include <QDBusAbstractInterface>
#include <QDBusVariant>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace zavora {

class Settings;

enum class Aparencia { sistema, claro, escuro };

namespace Aparencias {
inline const QString storageKey = QStringLiteral("aparencia");
const QList<Aparencia>& all();
QString rawValue(Aparencia a);
QString title(Aparencia a);  // "Sistema", "Claro", "Escuro"
std::optional<Aparencia> fromRaw(const QString& raw);
// The case a stored text stands for: anything that is no raw value is `sistema`.
Aparencia resolve(const QString& stored);
// Whether the look is dark: forced by `claro`/`escuro`, else the desktop's preference (light
// when it has none).
bool isDark(Aparencia a, std::optional<bool> systemPrefersDark);
}  // namespace Aparencias

// The desktop's colour scheme: dark, light, or no preference (none).
class ColorSchemeSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual std::optional<bool> prefersDark() const = 0;
signals:
    void changed();
};

// A source a test or the picture renderer sets by hand.
class FixedColorScheme final : public ColorSchemeSource {
    Q_OBJECT
public:
    explicit FixedColorScheme(std::optional<bool> dark = std::nullopt, QObject* parent = nullptr)
        : ColorSchemeSource(parent), m_dark(dark) {}
    std::optional<bool> prefersDark() const override { return m_dark; }
    void set(std::optional<bool> dark) {
        if (dark == m_dark) return;
        m_dark = dark;
        emit changed();
    }

private:
    std::optional<bool> m_dark;
};

namespace detail {
// The portal's settings interface, declaring only the signal listened to, so it connects with a
// member pointer; it never calls or introspects.
class PortalSettingsSignals : public QDBusAbstractInterface {
    Q_OBJECT
public:
    explicit PortalSettingsSignals(const QDBusConnection& bus, QObject* parent = nullptr);
signals:
    void SettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);
};
}  // namespace detail

// The XDG desktop portal's "org.freedesktop.appearance" "color-scheme" (1 dark, 2 light, 0 no
// preference), read once asynchronously and followed through the portal's SettingChanged signal.
// Without a session bus or a portal it reports no preference and never changes.
class PortalColorScheme final : public ColorSchemeSource {
    Q_OBJECT
public:
    explicit PortalColorScheme(QObject* parent = nullptr);
    ~PortalColorScheme() override;
    std::optional<bool> prefersDark() const override { return m_dark; }

    // The preference a portal value stands for (1 dark, 2 light, anything else none).
    static std::optional<bool> fromPortalValue(uint value);

private:
    void take(std::optional<bool> dark);
    std::optional<bool> m_dark;
    std::unique_ptr<QObject> m_signals;
};

class AppearanceController : public QObject {
    Q_OBJECT
public:
    AppearanceController(Settings& settings, ColorSchemeSource* system, QObject* parent = nullptr);

    Aparencia current() const;
    bool isDark() const;
    // Applies the stored choice to the theme now.
    void apply();

signals:
    // After every apply that changed the look.
    void applied(bool dark);

private:
    Settings& m_settings;
    ColorSchemeSource* m_system;
};

}  // namespace zavora
