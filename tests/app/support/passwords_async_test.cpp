// The awaitable forms of the password stores: results arrive through the event loop without a
// nested loop, operations on one secret reach the keyring one at a time in call order (across
// stores of one service), a failed save or removal is reported, and the store may go away while
// its operations run.
#include <gtest/gtest.h>

#include <QCoroTask>
#include <QCoroTimer>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <map>

#include "../qt_print.h"
#include "Tasks.h"
#include "support/KeychainPasswordStore.h"
#include "support/MemoryPasswordStore.h"

using namespace zavora;

namespace {

template <class T>
T finish(QCoro::Task<T> task) {
    const auto out = velmora_test::start(std::move(task));
    EXPECT_TRUE(QTest::qWaitFor([&] { return out->done; }, 10000));
    EXPECT_FALSE(out->error) << "the task failed";
    return out->value.value_or(T{});
}

// A keyring whose operations take some event-loop time and that counts how many run at once.
class SlowKeyring : public KeychainPasswordStore::Backend {
public:
    std::map<std::pair<QString, QString>, QString> items;
    QStringList log;  // "begin write a", "end write a", …
    int inFlight = 0;
    int mostInFlight = 0;
    int failWrite = 0;
    int failErase = 0;

    std::optional<QString> read(const QString& s, const QString& a) override {
        const auto it = items.find({s, a});
        return it == items.end() ? std::nullopt : std::optional(it->second);
    }
    int write(const QString& s, const QString& a, const QString& v) override {
        items[{s, a}] = v;
        return 0;
    }
    void erase(const QString& s, const QString& a) override { items.erase({s, a}); }

    QCoro::Task<int> writeAsync(QString s, QString a, QString v) override {
        begin("write " + a + "=" + v);
        QTimer t;
        t.setSingleShot(true);
        t.start(20);
        co_await t;
        if (!failWrite) items[{s, a}] = v;
        end("write " + a + "=" + v);
        co_return failWrite;
    }
    QCoro::Task<int> eraseAsync(QString s, QString a) override {
        begin("erase " + a);
        QTimer t;
        t.setSingleShot(true);
        t.start(10);
        co_await t;
        if (!failErase) items.erase({s, a});
        end("erase " + a);
        co_return failErase;
    }

private:
    void begin(const QString& what) {
        log << "begin " + what;
        mostInFlight = std::max(mostInFlight, ++inFlight);
    }
    void end(const QString& what) {
        log << "end " + what;
        --inFlight;
    }
};

}  // namespace

TEST(PasswordStoresAsync, MemoryStoresAnswerTheAwaitableFormsAtOnce) {
    MemoryPasswordStore store;
    EXPECT_TRUE(finish(store.setAsync("segredo", "conta")));
    EXPECT_EQ(finish(store.getAsync("conta")), QStringLiteral("segredo"));
    EXPECT_TRUE(finish(store.removeAsync("conta")));
    EXPECT_TRUE(finish(store.removeAsync("conta")));  // already absent: no failure
    EXPECT_FALSE(finish(store.getAsync("conta")).has_value());
}

TEST(PasswordStoresAsync, OneSecretReachesTheKeyringOneOperationAtATimeInCallOrder) {
    auto keyring = std::make_unique<SlowKeyring>();
    SlowKeyring* ring = keyring.get();
    auto store = std::make_unique<KeychainPasswordStore>("com.zavora.teste", std::move(keyring));
    // A second store of the same service shares the order of each secret.
    auto keyring2 = std::make_unique<SlowKeyring>();
    SlowKeyring* ring2 = keyring2.get();
    KeychainPasswordStore other("com.zavora.teste", std::move(keyring2));

    int done = 0;
    auto run = [&](QCoro::Task<bool> t) -> QCoro::Task<void> {
        co_await t;
        ++done;
    };
    auto a = run(store->setAsync("1", "conta"));
    auto b = run(store->removeAsync("conta"));
    auto c = run(other.setAsync("2", "conta"));
    auto d = run(store->setAsync("x", "outra"));  // another secret need not wait
    store.reset();                                // the store may go away; its operations go on
    ASSERT_TRUE(QTest::qWaitFor([&] { return done == 4; }, 10000));
    EXPECT_EQ(ring->log.mid(0, 2), (QStringList{"begin write conta=1", "begin write outra=x"}));
    const QStringList conta = [&] {
        QStringList out;
        for (const QString& line : ring->log + ring2->log)
            if (line.contains("conta")) out << line;
        return out;
    }();
    EXPECT_EQ(conta.size(), 6);
    EXPECT_TRUE(ring->log.indexOf("end write conta=1") < ring->log.indexOf("begin erase conta"));
    EXPECT_EQ(ring2->items.at({"com.zavora.teste", "conta"}), QStringLiteral("2"));
    EXPECT_FALSE(ring->items.count({"com.zavora.teste", "conta"}));
    EXPECT_EQ(ring->mostInFlight, 2);  // "conta" and "outra" overlapped, never "conta" twice
    EXPECT_EQ(ring2->mostInFlight, 1);
}

TEST(PasswordStoresAsync, FailedSavesAndRemovalsAreReported) {
    auto keyring = std::make_unique<SlowKeyring>();
    SlowKeyring* ring = keyring.get();
    KeychainPasswordStore store("com.zavora.teste", std::move(keyring));
    EXPECT_TRUE(finish(store.setAsync("antiga", "conta")));
    ring->failWrite = 5;
    EXPECT_FALSE(finish(store.setAsync("nova", "conta")));
    EXPECT_EQ(finish(store.getAsync("conta")), QStringLiteral("antiga"));
    ring->failErase = 7;
    EXPECT_FALSE(finish(store.removeAsync("conta")));
}

TEST(PasswordStoresAsync, TheKeyringFormsRunNoEventsWhileTheyAreCalled) {
    // No session bus: no Secret Service can be reached; the jobs fail through the event loop.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velmora-test-bus");
    QStandardPaths::setTestModeEnabled(true);
    KeychainPasswordStore store("com.zavora.teste");
    bool ranOther = false;
    QTimer::singleShot(0, [&] { ranOther = true; });
    auto task = store.setAsync("segredo", "conta");
    EXPECT_FALSE(ranOther) << "the call itself ran the event loop";
    bool stored = true;
    auto body = [&]() -> QCoro::Task<void> { stored = co_await task; };
    bool finished = false;
    auto waiting = [&]() -> QCoro::Task<void> {
        co_await body();
        finished = true;
    };
    auto w = waiting();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 10000));
    EXPECT_FALSE(stored);
    EXPECT_FALSE(finish(store.getAsync("conta")).has_value());
}
