// The update hook: the built configuration, the fetch of the feed and the package through the
// transport, on one host, with manual redirects, bounded bodies and deadlines on the clock, and
// the package streamed to disk. What is trusted is decided in UpdateChecks.cpp.
#include "Atualizador.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <stop_token>

#include "ZavoraUI/shell/Updates.h"
#include "support/Clock.h"
#include "support/ZVLogger.h"

namespace zavora {

namespace {

// Fetches the signed feed, turns it into an offer and, once that is accepted, downloads the
// package to disk and hands it to the desktop. `fetchOffer` and `downloadAndInstall` each pass a
// sink to `fetch`: the sink enforces the size limit, while `fetch` handles redirects and the
// deadline and returns false when the sink refused a piece. Failures travel as UpdateFailure, so
// whoever awaits either step must catch it. The constructor publishes the interactive check in the
// global `Updates::check`, and the destructor withdraws it.
class SystemInstaller final : public UpdateInstaller {
public:
    std::optional<QString> install(const QString& packageFile, const QString& version) override {
        Log::ui().info(QStringLiteral("atualização ") + version + QStringLiteral(" verificada"));
        // True means only that the desktop took the file; it says nothing about the installation
        // having finished.
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(packageFile)))
            return QStringLiteral("O pacote foi verificado e guardado em ") + packageFile +
                   QStringLiteral(", mas o sistema não o abriu.");
        return std::nullopt;
    }
};

UpdateFailure unwritable() {
    return UpdateFailure(QStringLiteral("Não consegui guardar o pacote da atualização."));
}

}  // namespace

std::unique_ptr<UpdateInstaller> UpdateInstaller::live() {
    return std::make_unique<SystemInstaller>();
}

Atualizador& Atualizador::shared() {
    // Built once, on the first call, and not deleted here. The application version is read at that
    // moment, so it must be set before.
    static Atualizador* hook = [] {
        auto* a = new Atualizador(
            UpdateConfig::usable(UpdateConfig::builtFeed(), UpdateConfig::builtKey()),
            UpdateTransport::live(), UpdateInstaller::live(),
            QCoreApplication::applicationVersion());
        return a;
    }();
    return *hook;
}

Atualizador::Atualizador(std::optional<UpdateConfig> config,
                         std::unique_ptr<UpdateTransport> transport,
                         std::unique_ptr<UpdateInstaller> installer, QString currentVersion,
                         QString downloadFolder, Clock* clock, QObject* parent)
    : QObject(parent),
      m_config(std::move(config)),
      m_transport(std::move(transport)),
      m_installer(std::move(installer)),
      m_currentVersion(std::move(currentVersion)),
      m_downloadFolder(std::move(downloadFolder)),
      m_clock(clock ? clock : &Clock::system()) {
    if (m_downloadFolder.isEmpty())
        m_downloadFolder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                           QStringLiteral("/atualizacoes");
    if (!m_config) return;
    // The global callback can be called after this object is gone, so it holds a guarded pointer
    // instead of `this`.
    QPointer<Atualizador> self(this);
    Updates::check = [self] {
        if (self) self->checkInteractively(QApplication::activeWindow());
    };
}

Atualizador::~Atualizador() {
    // Without a configuration the constructor set nothing, so there is nothing of its own to
    // clear.
    if (m_config) Updates::check = nullptr;
}

QCoro::Task<bool> Atualizador::fetch(QUrl url, UpdateTransport::Sink sink,
                                     std::chrono::seconds deadline, bool package) {
    // `url` is overwritten at each redirect; the starting address is kept because every hop is
    // compared with it.
    const QUrl first = url;
    std::stop_source late;
    const std::stop_token token = late.get_token();
    // Scheduled once, outside the loop, so all hops share one deadline. The copy of `late` in the
    // callback shares its stop state with `token`, which the transport receives.
    const std::unique_ptr<ClockTimer> timer =
        m_clock->schedule(deadline, [late]() mutable { late.request_stop(); });
    // Hop 0 is the original request, so with a limit of 5 up to six requests go out.
    for (int hop = 0; hop <= UpdateChecks::maxRedirects; ++hop) {
        UpdateChecks::checkAddress(url, first);
        const UpdateTransport::Response response = co_await m_transport->get(url, sink, token);
        // Asked before the response is looked at, so a transfer ended by the deadline is reported
        // as slow and not as a connection failure.
        if (late.stop_requested()) throw UpdateChecks::tooSlow(package);
        if (response.stopped && response.status == 200) co_return false;
        if (response.status >= 300 && response.status < 400 && !response.location.isEmpty()) {
            url = UpdateChecks::redirectTarget(url, response.location, first);
            continue;
        }
        if (response.status == 200) {
            // A 200 whose body was cut must not pass as whole: the caller would take the partial
            // bytes for the full answer.
            if (response.cut) throw UpdateChecks::cutShort();
            co_return true;
        }
        if (response.status == 0)
            throw UpdateFailure(
                QStringLiteral("Não consegui falar com o servidor de atualizações") +
                (response.error.isEmpty() ? QString() : QStringLiteral(": ") + response.error) +
                u'.');
        throw UpdateFailure(QStringLiteral("O servidor de atualizações respondeu ") +
                            QString::number(response.status) + u'.');
    }
    throw UpdateFailure(QStringLiteral("O servidor de atualizações redirecionou vezes demais."));
}

QCoro::Task<std::optional<UpdateOffer>> Atualizador::fetchOffer() {
    if (!m_config) co_return std::nullopt;
    // Checked before any request, so a bad key or an unreadable version fails without touching the
    // network.
    UpdateChecks::checkReady(*m_config, m_currentVersion);
    QByteArray body;
    const bool whole = co_await fetch(
        m_config->feed,
        [&body](const QByteArray& piece) {
            // Exactly 65536 bytes still pass; a piece that would make 65537 is refused before it
            // is appended.
            if (body.size() + piece.size() > UpdateChecks::maxFeedBytes) return false;
            body += piece;
            return true;
        },
        UpdateChecks::feedDeadline, false);
    if (!whole)
        throw UpdateFailure(
            QStringLiteral("O aviso de atualização é grande demais; nada foi baixado."));
    co_return UpdateChecks::offerOf(body, *m_config, m_currentVersion, m_clock->wallNow());
}

QCoro::Task<> Atualizador::downloadAndInstall(UpdateOffer offer) {
    if (!m_config) co_return;
    if (!QDir().mkpath(m_downloadFolder)) throw UpdateFailure(
        QStringLiteral("Não consegui criar a pasta da atualização."));
    // Named by what was signed, never by the address: the type decides which installer opens it.
    QSaveFile file(QDir(m_downloadFolder)
                       .filePath(QStringLiteral("velmora-") + offer.version + u'.' + offer.type));
    if (!file.open(QIODevice::WriteOnly)) throw unwritable();
    UpdateChecks::PackageCheck check(offer);
    bool unwritten = false;
    const bool whole = co_await fetch(
        offer.package,
        [&](const QByteArray& piece) {
            // The order matters: the size is checked before writing, and the digest takes a piece
            // only after it was written in full, so it covers just what the file received.
            if (!check.accepts(piece)) return false;
            if (file.write(piece) != piece.size()) {
                unwritten = true;
                return false;
            }
            check.add(piece);
            return true;
        },
        UpdateChecks::packageDeadline(offer.size), true);
    // Must come before the verdict. A failed write also makes `whole` false, which the verdict
    // would report as a package larger than announced.
    if (unwritten) throw unwritable();
    // Throws on a mismatch, before the commit. QSaveFile then discards its temporary file, and the
    // final name never holds an unverified package.
    check.verdict(whole);
    if (!file.commit()) throw unwritable();
    QFile::setPermissions(file.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const std::optional<QString> failed = m_installer->install(file.fileName(), offer.version);
    if (failed) throw UpdateFailure(*failed);
}

}  // namespace zavora
