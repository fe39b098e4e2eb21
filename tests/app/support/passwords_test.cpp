// Secrets: the account key of a dash network, the memory store, and the keyring store's save
// that must never lose the earlier secret.
#include <gtest/gtest.h>

#include <QStringList>
#include <QtGlobal>
#include <map>
#include <utility>

#include "../qt_print.h"
#include "dash/AiMSSID.h"
#include "support/KeychainPasswordStore.h"
#include "support/MemoryPasswordStore.h"

using namespace zavora;

TEST(AiMSSID, PasswordAccountFollowsTheDashSerial) {
    struct Case {
        const char* ssid;
        const char* account;
    };
    // A serial is used as a number, so "00123" gives "123". When the name doesn't fit, the whole
    // SSID is the account: "MYC7" in the second piece, letters as the serial, or no third piece.
    // 4294967295 is the largest value 32 bits hold, so one more also falls back to the whole SSID.
    const Case cases[] = {
        {"AiM-MYC6-00123", "123"},
        {"AiM-M5-77-X", "77"},
        {"AiM-MYC6-ABC", "AiM-MYC6-ABC"},
        {"AiM-MYC7-123", "AiM-MYC7-123"},
        {"AiM-MYC6", "AiM-MYC6"},
        {"aim-myc6-123", "aim-myc6-123"},                // letter case is significant
        {"AiM-M6--42", "42"},                            // empty pieces are dropped
        {"AiM-MYC6-4294967296", "AiM-MYC6-4294967296"},  // beyond 32 bits
        {"AiM-MYC6-4294967295", "4294967295"},
        {"Casa", "Casa"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AiMSSID::passwordAccount(QString::fromUtf8(c.ssid)), c.account) << c.ssid;
}

TEST(AiMSSID, SerialIsTheThirdPieceOfADashNetworkName) {
    // Here the piece is returned as text with its leading zeros, unlike the account above, which
    // drops them.
    EXPECT_EQ(AiMSSID::serial("AiM-MYC6-00123"), QStringLiteral("00123"));
    EXPECT_EQ(AiMSSID::serial("AiM-M5-77-X"), QStringLiteral("77"));
    EXPECT_FALSE(AiMSSID::serial("AiM-MYC6").has_value());
    EXPECT_FALSE(AiMSSID::serial("XAiM-MYC6-1").has_value());
}

TEST(MemoryPasswordStore, SetReplacesGetReadsDeleteRemoves) {
    MemoryPasswordStore store({{QStringLiteral("123"), QStringLiteral("antiga")}});
    EXPECT_EQ(store.get("123"), QStringLiteral("antiga"));
    EXPECT_FALSE(store.get("456").has_value());
    // The secret comes first and the account second; both are strings, so swapping them would
    // still compile.
    store.set("nova", "123");
    EXPECT_EQ(store.get("123"), QStringLiteral("nova"));
    store.set(QString(), "456");  // the empty text is a secret, not a deletion
    // An absent account gives nullopt, which is not equal to an empty QString, so this passes only
    // if the empty secret was really stored.
    EXPECT_EQ(store.get("456"), QString());
    store.remove("123");
    EXPECT_FALSE(store.get("123").has_value());
    // Removing an account that was never stored must simply return.
    store.remove("nunca");
}

namespace {

// A keyring in memory whose writes can be made to fail; it records what the store asked.
class FakeKeyring : public KeychainPasswordStore::Backend {
public:
    // Both belong to the test, which can then inspect them after the fake has moved into the
    // store. They must be declared before the store so that they outlive it.
    std::map<std::pair<QString, QString>, QString>& items;
    QStringList& calls;
    int failWith = 0;

    FakeKeyring(std::map<std::pair<QString, QString>, QString>& items, QStringList& calls)
        : items(items), calls(calls) {}

    std::optional<QString> read(const QString& service, const QString& account) override {
        calls << "read " + account;
        auto it = items.find({service, account});
        if (it == items.end()) return std::nullopt;
        return it->second;
    }
    int write(const QString& service, const QString& account, const QString& secret) override {
        calls << "write " + account;
        // The attempt is already in the call list, but the items stay untouched, as with a keyring
        // that refuses a save.
        if (failWith != 0) return failWith;
        items[{service, account}] = secret;
        return 0;
    }
    void erase(const QString& service, const QString& account) override {
        calls << "erase " + account;
        items.erase({service, account});
    }
};

// Global because a Qt message handler is a plain function and can't carry state; a test clears it
// before use.
QStringList captured;
void captureMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    captured << QStringLiteral("%1 %2 %3")
                    .arg(type == QtCriticalMsg ? "error" : "other")
                    .arg(QString::fromUtf8(context.category))
                    .arg(message);
}

}  // namespace

TEST(KeychainPasswordStore, AFailedSaveKeepsTheEarlierSecretAndIsLogged) {
    std::map<std::pair<QString, QString>, QString> items;
    QStringList calls;
    auto keyring = std::make_unique<FakeKeyring>(items, calls);
    // Taken before the move, since the unique_ptr is empty afterwards. It stays valid while the
    // store holds the fake.
    FakeKeyring* fake = keyring.get();
    KeychainPasswordStore store(KeychainPasswordStore::service, std::move(keyring));

    store.set("antiga", "123");
    // Set only after the first save, which has to succeed so there is an earlier secret to lose.
    fake->failWith = 5;
    captured.clear();
    const auto previous = qInstallMessageHandler(captureMessage);
    store.set("nova", "123");
    qInstallMessageHandler(previous);

    EXPECT_EQ(store.get("123"), QStringLiteral("antiga"));
    // Erasing before writing would lose "antiga" once the write fails.
    EXPECT_FALSE(calls.contains("erase 123"));
    // The handler keeps messages of every level and category, so equality also shows that nothing
    // else was logged; the 5 is the code from failWith.
    EXPECT_EQ(captured,
              QStringList({"error com.zavora.net senha Wi-Fi: keychain erro 5 ao salvar"}));
}

TEST(KeychainPasswordStore, SavesAndDeletesUnderItsService) {
    std::map<std::pair<QString, QString>, QString> items;
    QStringList calls;
    KeychainPasswordStore store(QStringLiteral("com.zavora.alfano"),
                                std::make_unique<FakeKeyring>(items, calls));
    EXPECT_FALSE(store.get("4711").has_value());
    store.set("123456", "4711");
    // The item is keyed by the service given to the constructor, not by the default one.
    EXPECT_EQ(items.at({"com.zavora.alfano", "4711"}), "123456");
    store.set("654321", "4711");
    EXPECT_EQ(store.get("4711"), QStringLiteral("654321"));
    store.remove("4711");
    EXPECT_FALSE(store.get("4711").has_value());
    EXPECT_EQ(KeychainPasswordStore::service, "com.zavora.wifi");
}
