// The gate's decisions and the store's hand-over.
#include "ZavoraUI/shell/AppGate.h"

#include <QCoroTask>

#include "cloud/CloudEntry.h"
#include "cloud/CloudError.h"
#include "cloud/CloudLogin.h"
#include "downloads/DownloadsStore.h"
#include "library/SessionStorage.h"
#include "support/ZVLogger.h"

namespace zavora {

namespace {

// Forgets the stored session; a keyring that refuses shows on the sign-in screen, if it is still
// the one the gate shows.
QCoro::Task<> forgetStoredSession(QPointer<AppGate> gate, CloudLogin* login) {
    try {
        co_await login->forget();
    } catch (const std::exception& e) {
        const QString text = CloudError::from(e).message();
        Log::ui().error(QStringLiteral("sair: ") + text);
        if (gate && !gate->showsApp() && !gate->notice()) gate->showSignInNotice(text);
    }
}

}  // namespace

AppGate::AppGate(QString base, CloudLogin& login, MakeStore makeStore, QObject* parent)
    : QObject(parent), m_base(std::move(base)), m_login(login), m_makeStore(std::move(makeStore)) {
    open();
}

AppGate::AppGate(std::unique_ptr<DownloadsStore> demo, CloudLogin& login, QObject* parent)
    : QObject(parent), m_base(SessionStorage::defaultRoot()), m_login(login), m_demo(true) {
    m_store = std::move(demo);
}

AppGate::~AppGate() {
    if (m_store) m_store->shutDown();
}

void AppGate::setWelcome(bool welcome) {
    if (welcome == m_welcome) return;
    m_welcome = welcome;
    emit welcomeChanged();
}

void AppGate::open(std::optional<QString> session) {
    if (m_demo) return;
    if (!session) session = m_login.storedSession();
    CloudEntry entry;
    try {
        entry = CloudEntry::decide(m_base, session);
    } catch (const std::exception& e) {
        showSignIn(CloudError::from(e).message());
        return;
    }
    if (entry.kind == CloudEntry::Kind::signIn) {
        showSignIn(std::nullopt);
        return;
    }
    setWelcome(entry.isNew);
    std::unique_ptr<DownloadsStore> store = m_makeStore(entry.root);
    if (!store) {
        showSignIn(std::nullopt);
        return;
    }
    showApp(std::move(store));
}

void AppGate::openSignedIn() {
    const auto& session = m_login.session();
    open(session ? std::optional<QString>(session->text) : std::nullopt);
}

void AppGate::leave(const std::optional<QString>& notice) {
    if (m_demo) return;
    const bool hadStore = m_store != nullptr;
    if (hadStore) m_store->shutDown();
    // The session is cleared at once; the keyring's deletion finishes in the background.
    forgetStoredSession(this, &m_login);
    setWelcome(false);
    showSignIn(notice);
}

void AppGate::showSignInNotice(const QString& notice) { showSignIn(notice); }

void AppGate::showSignIn(std::optional<QString> notice) {
    const bool same = !m_store && notice == m_notice;
    m_notice = std::move(notice);
    std::unique_ptr<DownloadsStore> old = std::move(m_store);
    if (!same) emit screenChanged();
    // The views have let go of the old store; delete it once the event loop is back.
    if (old) old.release()->deleteLater();
}

void AppGate::showApp(std::unique_ptr<DownloadsStore> store) {
    std::unique_ptr<DownloadsStore> old = std::move(m_store);
    if (old) old->shutDown();
    m_store = std::move(store);
    m_notice.reset();
    emit screenChanged();
    if (old) old.release()->deleteLater();
}

}  // namespace zavora
