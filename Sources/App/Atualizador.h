// The update hook. The program updates itself only when it was built with an update feed address
// and an update signing key (the build settings VELMORA_ATUALIZACAO_FEED and
// VELMORA_ATUALIZACAO_CHAVE, the place where a packaged program keeps such settings): the key not
// blank and the address beginning with "https://", both after trimming spaces and tabs. Then an
// updater exists, the Help menu offers "Procurar atualizações…" and `Updates::check` is set;
// otherwise the hook stays silent and nothing about updates is shown.
//
// The updater is ours and small. The feed is a JSON object of two texts,
//     {"dados": "<base64 of the announcement>", "assinatura": "<base64 Ed25519 signature>"}
// whose signature, made with the release key, covers the announcement's exact bytes. The
// announcement says everything the program acts on:
//     {"versao": "1.4.0", "url": "https://…/velmora_1.4.0_amd64.deb", "tipo": "deb",
//      "tamanho": 48213004, "sha256": "<64 hex digits>", "expira": "2027-01-31T00:00:00Z"}
// Nothing is read from a feed whose signature does not verify under the configured 32-byte key,
// nothing is offered once it expired (so an old feed cannot be replayed, or a feed frozen, for
// long), and only a version newer than the running one is offered (a version is dotted digits;
// when the running version cannot be read, nothing is). The package is streamed to a file in the
// user's cache folder, never held in memory, stopped at its announced size, and handed to the
// installer only when its size and SHA-256 are the announced ones; the file is named by the
// announced type ("velmora-1.4.0.deb"), never by the address.
//
// Every address must be https and every request stays on the host it was made to: a redirect to
// plain http or to another host is refused. The feed and every redirect's body are read up to
// 64 KiB; a longer one ends the check.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;
class QWidget;

namespace zavora {

// The two settings of the hook, as validated.
struct UpdateConfig {
    QUrl feed;
    QByteArray publicKey;  // the decoded key (a check refuses to run unless it is 32 bytes)
    QString keyText;

    // The configuration of the two texts, or none when they do not allow an updater.
    static std::optional<UpdateConfig> usable(const QString& feedText, const QString& keyText);
    // The texts the program was built with.
    static QString builtFeed();
    static QString builtKey();
};

// One HTTP GET without following redirects. The body of a 200 answer goes to `sink` piece by
// piece as it arrives; the sink returns false to stop the transfer (the answer then ends with
// `stopped`). Other answers' bodies are dropped, at most 64 KiB of them read.
class UpdateTransport {
public:
    struct Response {
        int status = 0;  // 0: no answer (the error says why)
        std::optional<QUrl> location;  // of a 3xx answer
        QString error;
        bool stopped = false;  // the sink refused more
    };
    using Sink = std::function<bool(const QByteArray& piece)>;
    virtual ~UpdateTransport() = default;
    virtual QCoro::Task<Response> get(QUrl url, Sink sink) = 0;
    static std::unique_ptr<UpdateTransport> live(QNetworkAccessManager* http = nullptr);
};

// Receives a package only after its size and digest were checked.
class UpdateInstaller {
public:
    virtual ~UpdateInstaller() = default;
    // Hands the verified package file to the system's installer; a failure text or none.
    virtual std::optional<QString> install(const QString& packageFile, const QString& version) = 0;
    static std::unique_ptr<UpdateInstaller> live();
};

// What a verified feed announces.
struct UpdateOffer {
    QString version;
    QUrl package;
    QString type;         // "deb" or "rpm"
    qint64 size = 0;      // bytes
    QByteArray sha256;    // 32 bytes
    QDateTime expires;    // UTC
    bool operator==(const UpdateOffer&) const = default;
};

class Atualizador : public QObject {
    Q_OBJECT
public:
    // The program's hook, created on first use from the built settings.
    static Atualizador& shared();

    // `downloadFolder` receives the packages ("~/.cache/velmora/atualizacoes" by default); `now`
    // gives the wall-clock time the feed's expiry is judged by (the system's by default).
    Atualizador(std::optional<UpdateConfig> config, std::unique_ptr<UpdateTransport> transport,
                std::unique_ptr<UpdateInstaller> installer, QString currentVersion,
                QString downloadFolder = {}, std::function<QDateTime()> now = {},
                QObject* parent = nullptr);
    ~Atualizador() override;

    // Whether an updater exists (the configuration was usable).
    bool hasController() const { return m_config.has_value(); }
    const std::optional<UpdateConfig>& config() const { return m_config; }

    // A version's numbers: one to four parts of one to nine ASCII digits, separated by dots;
    // none for anything else ("1.4.2-rc1", "", " 2", "+2").
    static std::optional<std::vector<quint32>> versionParts(const QString& version);
    // True when `candidate` is a newer version than `current`; false when either cannot be read.
    static bool newer(const QString& candidate, const QString& current);
    // Whether `signature` is a valid Ed25519 signature of `data` under `publicKey`.
    static bool verify(const QByteArray& data, const QByteArray& signature,
                       const QByteArray& publicKey);

    // The steps of a check, for the dialogs and tests. Each fails with UpdateFailure.
    QCoro::Task<std::optional<UpdateOffer>> fetchOffer();
    QCoro::Task<> downloadAndInstall(UpdateOffer offer);

    // The user-initiated check with its dialogs, over `window`.
    void checkInteractively(QWidget* window);
    bool checking() const { return m_running; }

    static constexpr qint64 maxFeedBytes = 64 * 1024;
    static constexpr qint64 maxPackageBytes = qint64(2) * 1024 * 1024 * 1024;

private:
    QCoro::Task<bool> fetch(QUrl url, UpdateTransport::Sink sink);
    UpdateOffer readFeed(const QByteArray& body) const;
    static QCoro::Task<> interactive(QPointer<Atualizador> self, QPointer<QWidget> window);

    std::optional<UpdateConfig> m_config;
    std::unique_ptr<UpdateTransport> m_transport;
    std::unique_ptr<UpdateInstaller> m_installer;
    QString m_currentVersion;
    QString m_downloadFolder;
    std::function<QDateTime()> m_now;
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
