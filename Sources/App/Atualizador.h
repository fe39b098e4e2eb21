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
// What is trusted and offered is decided in UpdateChecks.h, on bytes alone; this hook fetches
// through an UpdateTransport (UpdateTransport.h) and shows its result in dialogs
// (AtualizadorDialogs.cpp). The package is streamed to a file in the user's cache folder, never
// held in memory, stopped at its announced size, and handed to the installer only when its size
// and SHA-256 are the announced ones; the file is named by the announced type
// ("velmora-1.4.0.deb"), never by the address.
//
// Every address must be https and every request stays on the host it was made to: a redirect
// (relative or not) to plain http or to another host is refused. The feed and every redirect's
// body are read up to 64 KiB; a longer one ends the check. The feed, redirects included, has a
// deadline of its own and the package one by its size (UpdateChecks::packageDeadline), both on
// the injected clock; an answer cut short of its length is a failed connection, never read.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

#include "UpdateChecks.h"
#include "UpdateTransport.h"

class QWidget;

namespace zavora {

class Clock;

// Receives a package only after its size and digest were checked.
class UpdateInstaller {
public:
    virtual ~UpdateInstaller() = default;
    // Hands the verified package file to the system's installer; a failure text or none.
    virtual std::optional<QString> install(const QString& packageFile, const QString& version) = 0;
    static std::unique_ptr<UpdateInstaller> live();
};

class Atualizador : public QObject {
    Q_OBJECT
public:
    // The program's hook, created on first use from the built settings.
    static Atualizador& shared();

    // `downloadFolder` receives the packages ("~/.cache/velmora/atualizacoes" by default);
    // `clock` times the deadlines and gives the wall-clock time the feed's expiry is judged by
    // (the system's by default).
    Atualizador(std::optional<UpdateConfig> config, std::unique_ptr<UpdateTransport> transport,
                std::unique_ptr<UpdateInstaller> installer, QString currentVersion,
                QString downloadFolder = {}, Clock* clock = nullptr, QObject* parent = nullptr);
    ~Atualizador() override;

    // Whether an updater exists (the configuration was usable).
    bool hasController() const { return m_config.has_value(); }
    const std::optional<UpdateConfig>& config() const { return m_config; }

    // The steps of a check, for the dialogs and tests. Each fails with UpdateFailure.
    QCoro::Task<std::optional<UpdateOffer>> fetchOffer();
    QCoro::Task<> downloadAndInstall(UpdateOffer offer);

    // The user-initiated check with its dialogs, over `window`. While one runs, asking again
    // says so instead of starting another.
    void checkInteractively(QWidget* window);
    bool checking() const { return m_running; }

private:
    // Follows redirects on the first address's host within `deadline`; true when the body came
    // whole, false when the sink stopped it.
    QCoro::Task<bool> fetch(QUrl url, UpdateTransport::Sink sink, std::chrono::seconds deadline,
                            bool package);
    static QCoro::Task<> interactive(QPointer<Atualizador> self, QPointer<QWidget> window);

    std::optional<UpdateConfig> m_config;
    std::unique_ptr<UpdateTransport> m_transport;
    std::unique_ptr<UpdateInstaller> m_installer;
    QString m_currentVersion;
    QString m_downloadFolder;
    Clock* m_clock;
    bool m_running = false;
    QString m_doing;  // what the running check is doing, for a second request
};

}  // namespace zavora
