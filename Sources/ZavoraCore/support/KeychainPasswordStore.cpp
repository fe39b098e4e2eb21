// The keyring store and its QtKeychain backend. QtKeychain jobs are asynchronous (a job finishes
// through the event loop even when it fails at once). The synchronous operations start a job and
// wait for it in a local event loop; the awaitable ones start it and await its `finished` signal,
// taking first the process-wide gate of their (service, account), so that a save and a later
// removal of one secret reach the keyring in that order.
#include "support/KeychainPasswordStore.h"

#include <qt6keychain/keychain.h>

#include <QCoroSignal>
#include <QEventLoop>
#include <QHash>

#include "support/AsyncGate.h"
#include "support/ZVLogger.h"
#include "util/utf8.h"

namespace zavora {

namespace {

// Runs QtKeychain jobs in two ways behind one backend interface and builds the store on top. The
// store's synchronous calls go straight to the backend, which blocks in runJob() until the job
// ends. The awaitable calls go through readLocked(), writeLocked() or eraseLocked(), which hold
// the gate from gateOf() across the backend's coroutine. Those coroutines share ownership of the
// backend and never touch the store itself. Status codes travel upwards as integers, with 0
// meaning success, and become a log line or a bool at the top.
void prepare(QKeychain::Job& job) {
    // The callers read the error and data after the job has finished, and they own it (on the
    // stack or in a unique_ptr). A job that deleted itself would be destroyed twice.
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
}

void runJob(QKeychain::Job& job) {
    prepare(job);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    // Since the finish is delivered through the event loop, quit() cannot arrive before exec() and
    // be lost. Other events are also handled while this waits.
    loop.exec();
}

// Starts the job and resumes, from the event loop, once it finished.
QCoro::Task<void> awaitJob(QKeychain::Job& job) {
    prepare(job);
    auto finished = qCoro(&job, &QKeychain::Job::finished);
    job.start();
    co_await finished;
}

// Secrets are written as UTF-8 text; anything else is not one of ours.
std::optional<QString> secretOf(const QByteArray& data) {
    // Checked first because fromUtf8() does not fail on bad bytes: it puts replacement characters
    // in their place, which would hand back an altered secret.
    if (!nucleo::util::is_valid_utf8(std::string_view(data.constData(), data.size())))
        return std::nullopt;
    return QString::fromUtf8(data);
}

// One gate per (service, account), shared while anyone holds or waits for it (GUI thread).
std::shared_ptr<AsyncGate> gateOf(const QString& service, const QString& account) {
    // Weak pointers, so the table itself keeps no gate alive.
    static QHash<QString, std::weak_ptr<AsyncGate>> gates;
    // The separator keeps pairs apart: ("a", "bc") and ("ab", "c") would otherwise both give
    // "abc". This holds while service names contain no newline.
    const QString key = service + QChar(u'\n') + account;
    // An unknown key yields an empty weak pointer, so it takes the same path as an expired gate.
    if (auto gate = gates.value(key).lock()) return gate;
    // Expired entries are swept only when a gate has to be made, which keeps the table from
    // growing with each account ever used.
    for (auto it = gates.begin(); it != gates.end();) {
        it = it.value().expired() ? gates.erase(it) : std::next(it);
    }
    auto gate = std::make_shared<AsyncGate>();
    gates.insert(key, gate);
    // The caller receives the only strong reference and must keep it for the whole operation, or a
    // later call would get a different gate.
    return gate;
}

class QtKeychainBackend final : public KeychainPasswordStore::Backend {
public:
    std::optional<QString> read(const QString& service, const QString& account) override {
        QKeychain::ReadPasswordJob job(service);
        job.setKey(account);
        runJob(job);
        // Every error reads as no secret, so a missing entry and a failing keyring look alike to
        // the caller.
        if (job.error() != QKeychain::NoError) return std::nullopt;
        return secretOf(job.binaryData());
    }

    int write(const QString& service, const QString& account, const QString& secret) override {
        QKeychain::WritePasswordJob job(service);
        job.setKey(account);
        job.setBinaryData(secret.toUtf8());
        runJob(job);
        // NoError is 0, which matches the interface's success value.
        return static_cast<int>(job.error());
    }

    void erase(const QString& service, const QString& account) override {
        QKeychain::DeletePasswordJob job(service);
        job.setKey(account);
        runJob(job);
    }

    // The arguments are taken by value because the coroutine outlives the caller's expressions
    // while it is suspended.
    QCoro::Task<std::optional<QString>> readAsync(QString service, QString account) override {
        auto job = std::make_unique<QKeychain::ReadPasswordJob>(service);
        job->setKey(account);
        co_await awaitJob(*job);
        const bool ok = job->error() == QKeychain::NoError;
        const QByteArray data = job->binaryData();
        // The results are copied out first. deleteLater() leaves the destruction to the event
        // loop, as the job's own signal may still be on the call stack. Until here the unique_ptr
        // frees the job if the coroutine is abandoned.
        job.release()->deleteLater();
        if (!ok) co_return std::nullopt;
        co_return secretOf(data);
    }

    QCoro::Task<int> writeAsync(QString service, QString account, QString secret) override {
        auto job = std::make_unique<QKeychain::WritePasswordJob>(service);
        job->setKey(account);
        job->setBinaryData(secret.toUtf8());
        co_await awaitJob(*job);
        const int error = static_cast<int>(job->error());
        job.release()->deleteLater();
        co_return error;
    }

    QCoro::Task<int> eraseAsync(QString service, QString account) override {
        auto job = std::make_unique<QKeychain::DeletePasswordJob>(service);
        job->setKey(account);
        co_await awaitJob(*job);
        const QKeychain::Error error = job->error();
        job.release()->deleteLater();
        // A missing entry counts as removed, so eraseLocked() logs nothing and returns true for
        // it.
        co_return error == QKeychain::EntryNotFound ? 0 : static_cast<int>(error);
    }
};

void logSaveFailure(int status) {
    Log::net().error(QStringLiteral("senha Wi-Fi: keychain erro %1 ao salvar").arg(status));
}

// A free function rather than a member: its frame holds copies of everything it uses, including
// the shared backend, and no pointer to the store.
QCoro::Task<std::optional<QString>> readLocked(std::shared_ptr<KeychainPasswordStore::Backend> b,
                                               QString service, QString account) {
    // Declared before the hold so that it is destroyed after it: the gate must still exist when
    // the hold lets go.
    const std::shared_ptr<AsyncGate> gate = gateOf(service, account);
    GateHold hold = co_await gate->enter();
    std::optional<QString> secret = co_await b->readAsync(service, account);
    co_return secret;
}

// QCoro tasks start running when they are called, so the gate is asked for before setAsync()
// returns. That is what ties the order of operations to the order of calls.
QCoro::Task<bool> writeLocked(std::shared_ptr<KeychainPasswordStore::Backend> b, QString service,
                              QString account, QString secret) {
    const std::shared_ptr<AsyncGate> gate = gateOf(service, account);
    GateHold hold = co_await gate->enter();
    const int status = co_await b->writeAsync(service, account, secret);
    if (status != 0) logSaveFailure(status);
    co_return status == 0;
}

QCoro::Task<bool> eraseLocked(std::shared_ptr<KeychainPasswordStore::Backend> b, QString service,
                              QString account) {
    const std::shared_ptr<AsyncGate> gate = gateOf(service, account);
    GateHold hold = co_await gate->enter();
    const int status = co_await b->eraseAsync(service, account);
    if (status != 0) Log::net().error(QStringLiteral("keychain erro %1 ao apagar").arg(status));
    co_return status == 0;
}

}  // namespace

QCoro::Task<std::optional<QString>> KeychainPasswordStore::Backend::readAsync(QString service,
                                                                              QString account) {
    co_return read(service, account);
}

QCoro::Task<int> KeychainPasswordStore::Backend::writeAsync(QString service, QString account,
                                                            QString secret) {
    co_return write(service, account, secret);
}

// erase() returns nothing, so this form can only report success. A backend whose removal can fail
// has to override it to make removeAsync() return false.
QCoro::Task<int> KeychainPasswordStore::Backend::eraseAsync(QString service, QString account) {
    erase(service, account);
    co_return 0;
}

std::unique_ptr<KeychainPasswordStore::Backend> KeychainPasswordStore::systemKeyring() {
    return std::make_unique<QtKeychainBackend>();
}

// The backend must not be null, since each operation dereferences it. It arrives with a single
// owner and becomes shared so that running coroutines can keep it.
KeychainPasswordStore::KeychainPasswordStore(QString service, std::unique_ptr<Backend> backend)
    : m_service(std::move(service)), m_backend(std::move(backend)) {}

std::optional<QString> KeychainPasswordStore::get(const QString& account) {
    return m_backend->read(m_service, account);
}

void KeychainPasswordStore::set(const QString& secret, const QString& account) {
    const int status = m_backend->write(m_service, account, secret);
    if (status != 0) logSaveFailure(status);
}

void KeychainPasswordStore::remove(const QString& account) { m_backend->erase(m_service, account); }

QCoro::Task<std::optional<QString>> KeychainPasswordStore::getAsync(QString account) {
    return readLocked(m_backend, m_service, std::move(account));
}

// Mind the order: this takes the secret first, writeLocked() takes it last. Both are QString, so a
// swap would still compile.
QCoro::Task<bool> KeychainPasswordStore::setAsync(QString secret, QString account) {
    return writeLocked(m_backend, m_service, std::move(account), std::move(secret));
}

QCoro::Task<bool> KeychainPasswordStore::removeAsync(QString account) {
    return eraseLocked(m_backend, m_service, std::move(account));
}

}  // namespace zavora
