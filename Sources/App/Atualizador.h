// The update hook. The program updates itself only when it was built with an update feed address
// and an update signing key (the build settings VELMORA_ATUALIZACAO_FEED and
// VELMORA_ATUALIZACAO_CHAVE, the place where a packaged program keeps such settings): the key not
// blank and the address beginning with "https://", both after trimming spaces and tabs. Then an
// updater exists, the Help menu offers "Procurar atualizações…" and `Updates::check` is set;
// otherwise the hook stays silent and nothing about updates is shown.
//
// The updater is ours and small. A check fetches the feed from exactly the address that was
// validated (no other address is ever substituted), a JSON object
//     {"versao": "1.4.0", "url": "https://…/velmora_1.4.0_amd64.deb", "assinatura": "<base64>"}
// and, when its version is newer than the running one and the user agrees, downloads the package
// and verifies its Ed25519 signature with the configured public key (32 bytes, base64) before
// anything else happens to it. Only a verified package is handed to the installer, which keeps it
// in the user's cache folder and asks the desktop to open it (the system's package installer).
// Every address must be https: a feed naming a plain http package, and any redirect to a plain
// http address, are refused, so neither the feed nor the package can be swapped on the way.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QWidget;

namespace zavora {

// The two settings of the hook, as validated.
struct UpdateConfig {
    QUrl feed;
    QByteArray publicKey;  // the raw 32-byte Ed25519 key (empty when the text was not base64)
    QString keyText;

    // The configuration of the two texts, or none when they do not allow an updater.
    static std::optional<UpdateConfig> usable(const QString& feedText, const QString& keyText);
    // The texts the program was built with.
    static QString builtFeed();
    static QString builtKey();
};

// One HTTP GET without following redirects.
class UpdateTransport {
public:
    struct Response {
        int status = 0;  // 0: no answer (the error says why)
        QByteArray body;
        std::optional<QUrl> location;  // of a 3xx answer
        QString error;
    };
    virtual ~UpdateTransport() = default;
    virtual QCoro::Task<Response> get(QUrl url) = 0;
    static std::unique_ptr<UpdateTransport> live(QNetworkAccessManager* http = nullptr);
};

// Receives a package only after its signature was verified.
class UpdateInstaller {
public:
    virtual ~UpdateInstaller() = default;
    // Installs (or hands to the system's installer) the package; a failure text or none.
    virtual std::optional<QString> install(const QByteArray& package, const QString& fileName,
                                           const QString& version) = 0;
    static std::unique_ptr<UpdateInstaller> live();
};

struct UpdateOffer {
    QString version;
    QUrl package;
    QByteArray signature;
    bool operator==(const UpdateOffer&) const = default;
};

class Atualizador : public QObject {
    Q_OBJECT
public:
    // The program's hook, created on first use from the built settings.
    static Atualizador& shared();

    Atualizador(std::optional<UpdateConfig> config, std::unique_ptr<UpdateTransport> transport,
                std::unique_ptr<UpdateInstaller> installer, QString currentVersion,
                QObject* parent = nullptr);
    ~Atualizador() override;

    // Whether an updater exists (the configuration was usable).
    bool hasController() const { return m_config.has_value(); }
    const std::optional<UpdateConfig>& config() const { return m_config; }

    // True when `candidate` is a newer dotted version than `current`.
    static bool newer(const QString& candidate, const QString& current);
    // Whether `signature` is a valid Ed25519 signature of `data` under `publicKey`.
    static bool verify(const QByteArray& data, const QByteArray& signature,
                       const QByteArray& publicKey);

    // The steps of a check, for the dialogs and tests. Each fails with UpdateFailure.
    QCoro::Task<std::optional<UpdateOffer>> fetchOffer();
    QCoro::Task<> downloadAndInstall(UpdateOffer offer);

    // The user-initiated check with its dialogs, over `window`.
    void checkInteractively(QWidget* window);

private:
    QCoro::Task<QByteArray> fetch(QUrl url);
    static QCoro::Task<> interactive(QPointer<Atualizador> self, QPointer<QWidget> window);

    std::optional<UpdateConfig> m_config;
    std::unique_ptr<UpdateTransport> m_transport;
    std::unique_ptr<UpdateInstaller> m_installer;
    QString m_currentVersion;
    bool m_running = false;
};

// Why a check ended without an update (Portuguese, for the user).
struct UpdateFailure : std::exception {
    explicit UpdateFailure(QString text) : message(std::move(text)), bytes(message.toUtf8()) {}
    const char* what() const noexcept override { return bytes.constData(); }
    QString message;
    QByteArray bytes;
};

}  // namespace zavora
