// The real KeychainPasswordStore (QtKeychain over libsecret) against a real Secret Service: the
// test starts its own D-Bus session bus and a gnome-keyring daemon on it, with a login keyring
// unlocked by a test password, in a temporary home. What it checks is the store's own behaviour
// as the service sees it: a save replaces the existing item in place (the same item, never a
// delete and a new one), and a save that fails (the service gone) leaves the earlier secret where
// it was, is logged, and keeps no copy anywhere else. (A locked keyring is no way to make a save
// fail here: the service then waits for someone to answer its unlock prompt.)
#include <dlfcn.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "../qt_print.h"
#include "PrivateBus.h"
#include "ScopedEnv.h"
#include "TestProcess.h"
#include "support/KeychainPasswordStore.h"

using namespace zavora;

namespace {

const QString kSecrets = QStringLiteral("org.freedesktop.secrets");
const QString kLogin = QStringLiteral("/org/freedesktop/secrets/collection/login");

QStringList netErrors;
void capture(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtCriticalMsg && QByteArray(context.category) == "com.zavora.net")
        netErrors << message;
}

class SecretService : public ::testing::Test {
protected:
    // One bus for the whole suite: GLib's shared session connection (the keyring's client library
    // uses it) cannot move to another bus once its own is gone. Each test gets a daemon and a
    // keyring of its own on it.
    static void SetUpTestSuite() {
        dir = new QTemporaryDir;
        ASSERT_TRUE(dir->isValid());
        ASSERT_FALSE(
            QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty())
            << "gnome-keyring-daemon não encontrado (scripts/setup)";
        // A home of its own: the keyring files and the daemon's control socket live there.
        for (const char* sub : {"data", "config", "cache", "run"}) QDir(dir->path()).mkdir(sub);
        QFile::setPermissions(dir->filePath("run"), QFileDevice::ReadOwner |
                                                        QFileDevice::WriteOwner |
                                                        QFileDevice::ExeOwner);
        env = new velmora_test::ScopedEnv;
        env->set("HOME", dir->path().toStdString());
        env->set("XDG_DATA_HOME", dir->filePath("data").toStdString());
        env->set("XDG_CONFIG_HOME", dir->filePath("config").toStdString());
        env->set("XDG_CACHE_HOME", dir->filePath("cache").toStdString());
        env->set("XDG_RUNTIME_DIR", dir->filePath("run").toStdString());

        // A bus of our own, without the system's service files: nothing is started on demand,
        // so a Secret Service that is gone stays gone.
        bus = new velmora_test::PrivateBus;
        ASSERT_TRUE(bus->isUp()) << bus->error().toStdString();
        env->set("DBUS_SESSION_BUS_ADDRESS", bus->address().toStdString());

        // GLib's shared connection ends the process by default when its bus goes away; this one
        // outlives the suite's bus.
        glibBus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        ASSERT_NE(glibBus, nullptr);
        g_dbus_connection_set_exit_on_close(glibBus, FALSE);

        connection = new QDBusConnection(bus->connection());
        ASSERT_TRUE(connection->isConnected());
        ready = true;
    }

    static void TearDownTestSuite() {
        delete std::exchange(connection, nullptr);
        delete std::exchange(bus, nullptr);
        if (glibBus) g_object_unref(std::exchange(glibBus, nullptr));
        delete std::exchange(env, nullptr);
        delete std::exchange(dir, nullptr);
        ready = false;
    }

    void SetUp() override {
        ASSERT_TRUE(ready) << "o barramento de teste não subiu";
        QDir(dir->filePath("data/keyrings")).removeRecursively();  // a new login keyring
        startKeyring();
    }

    void TearDown() override {
        velmora_test::stopProcess(keyring, 10000);
        forgetTheService();
    }

    // The client library keeps its service proxy and session with the daemon it first met; it
    // must meet the next one afresh.
    static void forgetTheService() {
        if (void* secret = ::dlopen("libsecret-1.so.0", RTLD_LAZY | RTLD_NOLOAD)) {
            if (auto disconnect =
                    reinterpret_cast<void (*)()>(::dlsym(secret, "secret_service_disconnect")))
                disconnect();
            ::dlclose(secret);
        }
    }

    // The daemon unlocks (or creates) the login keyring with the password on its input, then
    // takes the Secret Service name on our bus.
    void startKeyring() {
        QDBusServiceWatcher watcher(kSecrets, *connection,
                                    QDBusServiceWatcher::WatchForRegistration);
        QSignalSpy up(&watcher, &QDBusServiceWatcher::serviceRegistered);
        velmora_test::diesWithTheTest(keyring);
        keyring.setStandardOutputFile(QProcess::nullDevice());
        keyring.setStandardErrorFile(dir->filePath("keyring.log"), QIODevice::Append);
        keyring.start(QStringLiteral("gnome-keyring-daemon"),
                      {QStringLiteral("--unlock"), QStringLiteral("--components=secrets"),
                       QStringLiteral("--foreground")});
        ASSERT_TRUE(keyring.waitForStarted(10000));
        keyring.write("senha-de-teste");
        keyring.closeWriteChannel();
        if (!connection->interface()->isServiceRegistered(kSecrets)) {
            ASSERT_TRUE(up.wait(10000)) << "o Secret Service não subiu";
        }
    }

    QDBusMessage call(const QString& path, const QString& iface, const QString& method,
                      const QVariantList& args = {}) {
        QDBusMessage m = QDBusMessage::createMethodCall(kSecrets, path, iface, method);
        m.setArguments(args);
        return connection->call(m, QDBus::Block, 10000);
    }

    // The items of the login keyring, as the service lists them.
    QList<QDBusObjectPath> items() {
        const QDBusMessage r =
            call(kLogin, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                 {QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Items")});
        EXPECT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
        QList<QDBusObjectPath> out;
        if (r.arguments().isEmpty()) return out;
        const QDBusArgument arg =
            r.arguments().first().value<QDBusVariant>().variant().value<QDBusArgument>();
        arg >> out;
        return out;
    }

    // The secret of an item as the service gives it (a session with no encryption).
    QByteArray secretOf(const QDBusObjectPath& item) {
        const QDBusMessage open =
            call(QStringLiteral("/org/freedesktop/secrets"),
                 QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("OpenSession"),
                 {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
        EXPECT_EQ(open.type(), QDBusMessage::ReplyMessage) << open.errorMessage().toStdString();
        const QDBusObjectPath session = open.arguments().value(1).value<QDBusObjectPath>();
        const QDBusMessage r = call(item.path(), QStringLiteral("org.freedesktop.Secret.Item"),
                                    QStringLiteral("GetSecret"), {QVariant::fromValue(session)});
        EXPECT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
        if (r.arguments().isEmpty()) return {};
        // (o session, ay parameters, ay value, s content type)
        const QDBusArgument arg = r.arguments().first().value<QDBusArgument>();
        QDBusObjectPath s;
        QByteArray parameters, value;
        QString type;
        arg.beginStructure();
        arg >> s >> parameters >> value >> type;
        arg.endStructure();
        return value;
    }

    bool locked() {
        const QDBusMessage r =
            call(kLogin, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                 {QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Locked")});
        return r.arguments().value(0).value<QDBusVariant>().variant().toBool();
    }

    QProcess keyring;
    static inline QTemporaryDir* dir = nullptr;
    static inline velmora_test::PrivateBus* bus = nullptr;
    static inline QDBusConnection* connection = nullptr;
    static inline GDBusConnection* glibBus = nullptr;
    static inline velmora_test::ScopedEnv* env = nullptr;
    static inline bool ready = false;
};

TEST_F(SecretService, ASaveReplacesTheItemInPlace) {
    KeychainPasswordStore store(QStringLiteral("com.zavora.teste"));
    EXPECT_FALSE(store.get(QStringLiteral("dash-42")).has_value());
    store.set(QStringLiteral("velha"), QStringLiteral("dash-42"));
    EXPECT_EQ(store.get(QStringLiteral("dash-42")), QStringLiteral("velha"));
    const QList<QDBusObjectPath> before = items();
    ASSERT_EQ(before.size(), 1);

    store.set(QStringLiteral("nova"), QStringLiteral("dash-42"));
    EXPECT_EQ(store.get(QStringLiteral("dash-42")), QStringLiteral("nova"));
    // The same item holds the new secret: it was never deleted and made again.
    EXPECT_EQ(items(), before);

    // Another account is another item; removing one leaves the other.
    store.set(QStringLiteral("outra"), QStringLiteral("dash-7"));
    EXPECT_EQ(items().size(), 2);
    store.remove(QStringLiteral("dash-42"));
    EXPECT_FALSE(store.get(QStringLiteral("dash-42")).has_value());
    EXPECT_EQ(store.get(QStringLiteral("dash-7")), QStringLiteral("outra"));
}

TEST_F(SecretService, ASaveThatFailsKeepsTheEarlierSecretAndIsLogged) {
    KeychainPasswordStore store(QStringLiteral("com.zavora.teste"));
    store.set(QStringLiteral("velha"), QStringLiteral("dash-42"));
    const QList<QDBusObjectPath> before = items();
    ASSERT_EQ(before.size(), 1);

    // The service goes away (nothing on this bus starts it again): the save cannot happen.
    velmora_test::stopProcess(keyring, 10000);
    netErrors.clear();
    const auto previous = qInstallMessageHandler(capture);
    store.set(QStringLiteral("nova"), QStringLiteral("dash-42"));
    qInstallMessageHandler(previous);
    ASSERT_EQ(netErrors.size(), 1);
    EXPECT_TRUE(netErrors[0].startsWith(QStringLiteral("senha Wi-Fi: keychain erro ")));
    EXPECT_FALSE(netErrors[0].contains(QStringLiteral("nova")));     // the secret is never logged
    EXPECT_FALSE(store.get(QStringLiteral("dash-42")).has_value());  // and no other copy of it

    // Back, with the same keyring unlocked by its password: the earlier secret, in its item, as
    // the service gives it and as the store reads it.
    startKeyring();
    forgetTheService();
    EXPECT_FALSE(locked());
    ASSERT_EQ(items(), before);
    // (The client library keeps a secret given as bytes in base64.)
    EXPECT_EQ(QByteArray::fromBase64(secretOf(before.first())), QByteArray("velha"));
    EXPECT_EQ(store.get(QStringLiteral("dash-42")), QStringLiteral("velha"));
}

}  // namespace
