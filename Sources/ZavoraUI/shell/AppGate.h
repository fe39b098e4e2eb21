// What the main window shows: the sign-in screens (with an optional notice) or the application
// over one downloads store. The gate owns that store: it builds it with `makeStore` for the data
// folder the core names for the signed-in account, and drops it when the session is lost.
//
// The live gate decides at once, at construction, from the stored session. After a sign-in the
// entry screen calls `openSignedIn`, which decides from the session the sign-in just installed,
// never from a stored text read afterwards. The demo gate shows its ready store from the start
// and ignores `leave`.
//
// Dropping a store: `leave` shuts it down (search loop, automatic download, sync driver), tells
// the views (which let go of it), then deletes it later, from the event loop, so work that is
// still suspended resumes into a store that is gone only through its QPointer, never into freed
// memory. Forgetting the stored session runs in the background; if the keyring will not delete
// it, the sign-in screen's notice says so.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace zavora {

class CloudLogin;
class DownloadsStore;

class AppGate : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool welcome READ welcome WRITE setWelcome NOTIFY welcomeChanged)

public:
    using MakeStore = std::function<std::unique_ptr<DownloadsStore>(const QString& root)>;

    // Live gate: `base` is the library root handed to the account-folder decision.
    AppGate(QString base, CloudLogin& login, MakeStore makeStore, QObject* parent = nullptr);
    // Demo gate over a ready store.
    AppGate(std::unique_ptr<DownloadsStore> demo, CloudLogin& login, QObject* parent = nullptr);
    ~AppGate() override;

    bool demo() const { return m_demo; }
    const QString& base() const { return m_base; }
    CloudLogin& login() const { return m_login; }

    // The open store (the app screen), or none while the sign-in screens show.
    DownloadsStore* store() const { return m_store.get(); }
    bool showsApp() const { return m_store != nullptr; }
    // The notice of the sign-in screens.
    const std::optional<QString>& notice() const { return m_notice; }

    bool welcome() const { return m_welcome; }
    void setWelcome(bool welcome);

    // Decides from `session` (the stored session when none is given).
    void open(std::optional<QString> session = std::nullopt);
    // Decides from the session the sign-in model holds now (after a sign-in).
    void openSignedIn();
    // Ends the signed-in state (nothing in the demo gate).
    void leave(const std::optional<QString>& notice);
    // Replaces the sign-in screens' notice (a failure that came after the screen changed).
    void showSignInNotice(const QString& notice);

signals:
    // The screen changed: app ↔ sign-in, another store, or another notice.
    void screenChanged();
    void welcomeChanged();

private:
    void showSignIn(std::optional<QString> notice);
    void showApp(std::unique_ptr<DownloadsStore> store);
    void dropStore();

    QString m_base;
    CloudLogin& m_login;
    MakeStore m_makeStore;
    bool m_demo = false;
    std::unique_ptr<DownloadsStore> m_store;
    std::optional<QString> m_notice;
    bool m_welcome = false;
};

}  // namespace zavora
