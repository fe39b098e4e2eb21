// The two settings every backend request needs: the backend's base address and its publishable
// key. The program never lets the user edit them: it uses the built-in pair, or, in a development
// build only, a pair taken from the environment variables VELMORA_SERVIDOR and VELMORA_CHAVE
// (both present, an http or https address with a host, a key that is not blank).
//
// The built-in pair is a deployment setting of the backend the program is installed against, set
// at build time (CMake cache variables VELMORA_NUVEM_URL and VELMORA_NUVEM_CHAVE); the default
// address is on the reserved ".invalid" domain, so an unconfigured build never reaches anyone.
// `load` also removes the obsolete preference keys "nuvemURL" and "nuvemChave" without reading
// them.
#pragma once

#include <QHash>
#include <QString>
#include <QUrl>
#include <optional>

namespace zavora {

class Settings;

struct CloudConfig {
    QUrl url;         // scheme and host of the backend (no path in the built-in value)
    QString anonKey;  // the publishable key, sent with every request

    // The address's text without any trailing "/": the base the core appends paths to, and the
    // account name under which the signed-in session is kept in the secrets store.
    QString base() const;

    bool operator==(const CloudConfig& other) const {
        return url == other.url && anonKey == other.anonKey;
    }

    static inline const QString serverVariable = QStringLiteral("VELMORA_SERVIDOR");
    static inline const QString keyVariable = QStringLiteral("VELMORA_CHAVE");
    // True in development builds (every build type but Release).
    static const bool isDevelopmentBuild;

    static const CloudConfig& builtIn();
    // The pair given by the environment, or none when it is incomplete or malformed.
    static std::optional<CloudConfig> override(const QHash<QString, QString>& environment);
    // Removes the legacy keys, then gives the override (development builds only) or the
    // built-in pair. Never fails.
    static CloudConfig load(Settings& settings, const QHash<QString, QString>& environment,
                            bool development);
    // The process environment as a map.
    static QHash<QString, QString> processEnvironment();
};

}  // namespace zavora
