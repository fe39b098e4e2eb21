// Loading the backend settings. The built-in values come from the build (see the header); the
// override is read only in development builds and only when it is complete.
#include "cloud/CloudConfig.h"

#include <QProcessEnvironment>

#include "support/Settings.h"

#ifndef VELMORA_NUVEM_URL
#define VELMORA_NUVEM_URL "https://velmora.invalid"
#endif
#ifndef VELMORA_NUVEM_CHAVE
#define VELMORA_NUVEM_CHAVE "sb_publishable_velmora000000000000000000000000"
#endif
#ifndef VELMORA_DESENVOLVIMENTO
#define VELMORA_DESENVOLVIMENTO 0
#endif

namespace zavora {

// Fixed at compile time: any nonzero value of the macro makes this true, and load() gets the
// choice as a parameter instead of reading it here.
const bool CloudConfig::isDevelopmentBuild = VELMORA_DESENVOLVIMENTO != 0;

QString CloudConfig::base() const {
    QString text = url.toString(QUrl::FullyEncoded);
    while (text.endsWith(u'/')) text.chop(1);
    return text;
}

const CloudConfig& CloudConfig::builtIn() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const CloudConfig config{QUrl(QStringLiteral(VELMORA_NUVEM_URL)),
                                    QStringLiteral(VELMORA_NUVEM_CHAVE)};
    return config;
}

// All or nothing: a missing, blank or unusable address or key gives nullopt, never a half-filled
// config.
std::optional<CloudConfig> CloudConfig::override(const QHash<QString, QString>& environment) {
    if (environment.isEmpty()) return std::nullopt;
    const auto server = environment.constFind(serverVariable);
    if (server == environment.constEnd()) return std::nullopt;
    const QString address = server->trimmed();
    if (address.isEmpty()) return std::nullopt;
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    // Compared as written: "HTTPS://…" is not taken.
    const QString scheme = address.left(address.indexOf(u':'));
    // QUrl lowercases the scheme, so the typed text is compared instead. Without a colon, left(-1)
    // yields the whole text; a bare "https" passes here and is stopped by the host check.
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) return std::nullopt;
    if (url.host().isEmpty()) return std::nullopt;
    const auto key = environment.constFind(keyVariable);
    if (key == environment.constEnd()) return std::nullopt;
    const QString anonKey = key->trimmed();
    if (anonKey.isEmpty()) return std::nullopt;
    return CloudConfig{url, anonKey};
}

CloudConfig CloudConfig::load(Settings& settings, const QHash<QString, QString>& environment,
                              bool development) {
    // Runs in every build, before the choice below; stored values are deleted without being read.
    for (const QString& key : {QStringLiteral("nuvemURL"), QStringLiteral("nuvemChave")}) {
        if (settings.contains(key)) settings.remove(key);
    }
    if (development) {
        // Address and key come from the same source: an incomplete override falls back to both
        // built-in values.
        if (auto config = override(environment)) return *config;
    }
    return builtIn();
}

QHash<QString, QString> CloudConfig::processEnvironment() {
    QHash<QString, QString> out;
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& name : env.keys()) out.insert(name, env.value(name));
    return out;
}

}  // namespace zavora
