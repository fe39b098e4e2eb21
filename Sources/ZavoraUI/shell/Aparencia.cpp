// Appearance cases, the portal reader and the controller that applies them through the theme.
#include "ZavoraUI/shell/Aparencia.h"

#include <QDBusAbstractInterface>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include "ZavoraUI/kit/Theme.h"
#include "support/Settings.h"

namespace zavora {

namespace Aparencias {

// Turns the stored appearance choice and the desktop's colour preference into the theme's dark
// flag. The portal reader listens for changes and asks once for the present value; the controller
// reapplies the theme when the setting changes, or when the desktop's preference does while the
// choice is `sistema`. The choice is read from the settings each time, so no second copy can go
// stale.
const QList<Aparencia>& all() {
    static const QList<Aparencia> list{Aparencia::sistema, Aparencia::claro, Aparencia::escuro};
    return list;
}

// `sistema` leaves the switch and shares the final return with any value outside the enum.
QString rawValue(Aparencia a) {
    switch (a) {
        case Aparencia::claro:
            return QStringLiteral("claro");
        case Aparencia::escuro:
            return QStringLiteral("escuro");
        case Aparencia::sistema:
            break;
    }
    return QStringLiteral("sistema");
}

QString title(Aparencia a) {
    switch (a) {
        case Aparencia::claro:
            return QStringLiteral("Claro");
        case Aparencia::escuro:
            return QStringLiteral("Escuro");
        case Aparencia::sistema:
            break;
    }
    return QStringLiteral("Sistema");
}

std::optional<Aparencia> fromRaw(const QString& raw) {
    for (const Aparencia a : all()) {
        if (rawValue(a) == raw) return a;
    }
    return std::nullopt;
}

Aparencia resolve(const QString& stored) { return fromRaw(stored).value_or(Aparencia::sistema); }

bool isDark(Aparencia a, std::optional<bool> systemPrefersDark) {
    switch (a) {
        case Aparencia::claro:
            return false;
        case Aparencia::escuro:
            return true;
        case Aparencia::sistema:
            break;
    }
    // With no preference known, because there is no portal, no answer yet or no stated choice, the
    // system appearance is light.
    return systemPrefersDark.value_or(false);
}

}  // namespace Aparencias

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portalInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString schemeKey = QStringLiteral("color-scheme");

// A portal value arrives as a variant, sometimes wrapped in a second variant.
std::optional<uint> portalNumber(QVariant value) {
    // Each pass removes one wrapper: a 1 wrapped twice takes two passes and comes out as a plain
    // number. The limit of three keeps the loop bounded; a value still wrapped after that does not
    // convert and gives none.
    for (int i = 0; i < 3 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++i)
        value = value.value<QDBusVariant>().variant();
    bool ok = false;
    const uint n = value.toUInt(&ok);
    if (!ok) return std::nullopt;
    return n;
}

}  // namespace

detail::PortalSettingsSignals::PortalSettingsSignals(const QDBusConnection& bus, QObject* parent)
    : QDBusAbstractInterface(portalService, portalPath, "org.freedesktop.portal.Settings", bus,
                             parent) {}

PortalColorScheme::PortalColorScheme(QObject* parent) : ColorSchemeSource(parent) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus the preference stays unknown and nothing is subscribed.
    if (!bus.isConnected()) return;
    // Created without a parent because `m_signals` takes it over on the next line.
    auto* listener = new detail::PortalSettingsSignals(bus);
    m_signals.reset(listener);
    connect(listener, &detail::PortalSettingsSignals::SettingChanged, this,
            [this](const QString& nameSpace, const QString& key, const QDBusVariant& value) {
                // The signal covers every portal setting, so other namespaces and keys are dropped
                // here.
                if (nameSpace != appearanceNamespace || key != schemeKey) return;
                const std::optional<uint> n = portalNumber(QVariant::fromValue(value));
                // An unreadable value in a change clears the preference, since the old one no
                // longer holds; an unreadable reply to the first read below leaves it as it was.
                take(n ? fromPortalValue(*n) : std::nullopt);
            });
    QDBusMessage read = QDBusMessage::createMethodCall(portalService, portalPath, portalInterface,
                                                       QStringLiteral("Read"));
    read << appearanceNamespace << schemeKey;
    // Asynchronous, so a slow portal does not hold up construction; the call gives up after 2000
    // ms. The signal is connected before this read, so a change made in between is still heard.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusMessage reply = w->reply();
        // Errors, including the timeout, arrive as a message of another type and leave the
        // preference untouched.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
        const std::optional<uint> n = portalNumber(reply.arguments().constFirst());
        if (n) take(fromPortalValue(*n));
    });
}

PortalColorScheme::~PortalColorScheme() = default;

// 1 is dark and 2 is light; 0 and unknown numbers mean no preference, which is not the same as
// light.
std::optional<bool> PortalColorScheme::fromPortalValue(uint value) {
    if (value == 1) return true;
    if (value == 2) return false;
    return std::nullopt;
}

void PortalColorScheme::take(std::optional<bool> dark) {
    // Compares the optionals whole, so going from light to none still notifies although both
    // resolve to light.
    if (dark == m_dark) return;
    m_dark = dark;
    emit changed();
}

AppearanceController::AppearanceController(Settings& settings, ColorSchemeSource* system,
                                           QObject* parent)
    : QObject(parent), m_settings(settings), m_system(system) {
    connect(&m_settings, &Settings::changed, this, [this](const QString& key) {
        // Covers every writer of the setting, so whoever changes the choice need not call `apply`.
        if (key == Aparencias::storageKey) apply();
    });
    if (m_system) {
        connect(m_system, &ColorSchemeSource::changed, this, [this] {
            // An explicit light or dark choice does not depend on the desktop, so its changes are
            // ignored then.
            if (current() == Aparencia::sistema) apply();
        });
    }
}

Aparencia AppearanceController::current() const {
    return Aparencias::resolve(
        m_settings.text(Aparencias::storageKey, Aparencias::rawValue(Aparencia::sistema)));
}

bool AppearanceController::isDark() const {
    return Aparencias::isDark(current(), m_system ? m_system->prefersDark() : std::nullopt);
}

void AppearanceController::apply() {
    const bool dark = isDark();
    // Compared before `setDark`, which would otherwise make the two equal and keep `applied` from
    // being emitted. Switching from `escuro` to `sistema` on a dark desktop sets the theme again
    // but emits nothing.
    const bool changed = dark != Theme::instance().isDark();
    Theme::instance().setDark(dark);
    if (changed) emit applied(dark);
}

}  // namespace zavora
