// The client's operations. Reply contents (block and page checks, directory, entries, headers,
// the container) are the core's work through the alfano wrappers; this file decides what is
// asked, in which order, with which time-outs and retries, and what the answers become.
#include "alfano/AlfanoClient.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "alfano/AlfanoDirectory.h"
#include "alfano/AlfanoError.h"
#include "alfano/AlfanoFile.h"
#include "alfano/AlfanoProtocol.h"
#include "devices/TempDownloads.h"
#include "session/AlfanoReader.h"
#include "support/Cancelled.h"
#include "support/ZVLogger.h"

namespace zavora {

namespace {

using Command = AlfanoProtocol::Command;
using Kind = AlfanoError::Kind;

// First byte of the logger's answer to the open command when it takes the PIN. Any other byte, or
// an empty reply, counts as a refusal in open().
constexpr std::uint8_t kPinAccepted = 0xFF;
// Pages fetched from the start of each session while listing; the result is cut to kHeaderBytes
// before it is decoded.
constexpr qint64 kHeaderPages = 2;
constexpr qsizetype kHeaderBytes = 512;
constexpr qint64 kSectorBytes = 328;  // lap-table bytes per lap (two more laps' worth are read)

// Text for the retry log line only. readPages() retries just the three named kinds, so the default
// is not reached from there.
QString caseName(Kind kind) {
    switch (kind) {
        case Kind::timeout:
            return QStringLiteral("timeout");
        case Kind::badChecksum:
            return QStringLiteral("badChecksum");
        case Kind::shortReply:
            return QStringLiteral("shortReply");
        default:
            return QStringLiteral("erro");
    }
}

// Called between radio exchanges, so a long listing or download ends at the next step instead of
// sending another request.
void throwIfStopped(const std::stop_token& stop) {
    if (stop.stop_requested()) throw Cancelled();
}

// Runs the prompt on its own and hands the answer over; the client may have stopped waiting.
QCoro::Task<void> runPrompt(AlfanoClient::AskPin ask, QString name, bool wrong,
                            std::stop_token stop, Handoff<std::optional<QString>> answer) {
    // Nobody awaits this task, so an exception leaving it would never reach promptPin(), which
    // would go on waiting until its deadline. A prompt that throws is therefore handed over as no
    // answer, which open() turns into pinRejected.
    std::optional<QString> value;
    try {
        std::optional<QString> got = co_await ask(name, wrong, stop);
        value = std::move(got);
    } catch (...) {
        value.reset();
    }
    answer.resolve(value);
}

}  // namespace

// ---- write failure ----

AlfanoWriteError::AlfanoWriteError(QString path, QString reason)
    : path(std::move(path)), reason(std::move(reason)), m_what(errorDescription().toUtf8()) {}

// The constructor calls this to fill m_what, so path and reason must stay declared before m_what.
// what() keeps the text built then, even if the public fields are changed later.
QString AlfanoWriteError::errorDescription() const {
    return QStringLiteral("Não foi possível gravar o download do Alfano em ") + path +
           QStringLiteral(": ") + reason;
}

// ---- the bracket ----

// Ends one operation's share of the bracket when its coroutine leaves scope, however it ends.
class AlfanoClient::Leave {
public:
    // Create it only after enterBracket() has returned: a failed enterBracket() has already taken
    // its own count back, and a second decrement would unbalance m_openOps. Copying is disabled
    // for the same reason.
    explicit Leave(AlfanoClient* client) : m_client(client) {}
    Leave(const Leave&) = delete;
    Leave& operator=(const Leave&) = delete;
    ~Leave() { m_client->leaveBracket(); }

private:
    AlfanoClient* m_client;
};

AlfanoClient::AlfanoClient(QString id, QString name, std::shared_ptr<WiFiPasswordStore> pins,
                           AskPin askPin, AlfanoBluetooth& ble)
    : m_id(std::move(id)),
      m_name(std::move(name)),
      m_pins(std::move(pins)),
      m_askPin(std::move(askPin)),
      m_ble(ble),
      m_clock(ble.clock()) {}

AlfanoClient::~AlfanoClient() = default;

// Counts the operation before the first suspension, so another operation ending meanwhile sees
// that it is not the last and does not arm the disconnect. Dropping the timer here keeps an
// earlier idle period from cutting the link under the new operation.
QCoro::Task<void> AlfanoClient::enterBracket(std::stop_token stop) {
    ++m_openOps;
    m_idle.reset();
    // The exception is kept and rethrown after the handler, once the count and the timer have been
    // put right.
    std::exception_ptr failure;
    try {
        co_await ensureOpen(stop);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    // A failure to connect or open arms nothing of its own; only a disconnect that an earlier
    // operation left owed is armed now.
    if (--m_openOps == 0 && m_idleOwed) armIdle();
    std::rethrow_exception(failure);
}

// With two operations open, the first to end takes the count from 2 to 1 and only notes that a
// disconnect is owed; the second takes it to 0 and starts the full idle delay from that moment.
void AlfanoClient::leaveBracket() {
    if (--m_openOps == 0)
        armIdle();
    else
        m_idleOwed = true;
}

void AlfanoClient::armIdle() {
    m_idleOwed = false;
    m_idle = m_clock.schedule(idleDelay, [this] { m_ble.disconnect(m_id); });
}

// Operations that start together queue at the gate. The first connects, opens and identifies; the
// next then finds the link up with the generation recorded in m_openedLink and returns without any
// exchange. A new link has another generation, so the PIN is sent again after a reconnect.
QCoro::Task<void> AlfanoClient::ensureOpen(std::stop_token stop) {
    GateHold hold = co_await m_openGate.enter(stop);
    if (!hold) throw Cancelled();
    const bool connected = m_ble.isConnected(m_id);
    if (connected && m_openedLink == m_ble.linkGeneration(m_id)) co_return;
    if (!connected) co_await m_ble.connect(m_id, stop);
    co_await open(stop);
    const Command identify = Command::identify();
    const QByteArray identity = co_await m_ble.request(m_id, identify, exchangeTimeout, stop);
    Q_UNUSED(identity);
    // Recorded only after the identify exchange has succeeded. If opening or identifying throws,
    // the old value stays and the next operation goes through the whole opening again, even on a
    // link that is still up.
    m_openedLink = m_ble.linkGeneration(m_id);
}

// ---- opening ----

bool AlfanoClient::isValidPin(const QString& pin) {
    // Tested first because all_of is true for an empty string. The range check is used instead of
    // QChar::isDigit, which also accepts the digits of other scripts.
    if (pin.size() != 6) return false;
    return std::all_of(pin.cbegin(), pin.cend(),
                       [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

// Tries one PIN per turn: the stored or factory one first, then those typed by the user. It
// returns on the first accepted PIN and throws pinRejected when the prompts run out or the user
// gives none. Link errors other than a time-out pass straight to the caller.
QCoro::Task<void> AlfanoClient::open(std::stop_token stop) {
    const QString factory = AlfanoProtocol::defaultPin;
    const std::optional<QString> stored = m_pins ? m_pins->get(m_name) : std::nullopt;
    // A stored value that is not a PIN is never sent; the factory PIN goes first then.
    QString pin = stored && isValidPin(*stored) ? *stored : factory;
    bool wrong = false;
    for (int prompts = 0;; ++prompts) {
        bool refused = false;  // the logger said no (as opposed to not answering)
        if (isValidPin(pin)) {
            bool answered = true;
            QByteArray reply;
            const Command openCommand = Command::open(pin);
            try {
                QByteArray got = co_await m_ble.request(m_id, openCommand, openTimeout, stop);
                reply = std::move(got);
            } catch (const AlfanoError& e) {
                // A time-out leads to a prompt just like a refusal, but answered stays false so
                // that the stored PIN is not forgotten for it.
                if (e.kind() != Kind::timeout) throw;
                answered = false;
            }
            if (answered && !reply.isEmpty() &&
                static_cast<std::uint8_t>(reply.at(0)) == kPinAccepted) {
                // When the factory PIN is accepted although another value was stored, that value
                // is removed, so the next opening starts with the factory PIN directly.
                if (pin != factory) {
                    if (m_pins) m_pins->set(pin, m_name);
                } else if (stored && m_pins) {
                    m_pins->remove(m_name);
                }
                co_return;
            }
            refused = answered;
            Log::download().info(
                (answered
                     ? QStringLiteral("alfano: PIN recusado em ")
                     : QStringLiteral("alfano: PIN sem resposta (tratado como recusado) em ")) +
                m_name);
        } else {
            Log::download().info(QStringLiteral("alfano: PIN digitado inválido para ") + m_name);
        }
        // Only the logger's own refusal proves a stored PIN wrong.
        if (refused && stored && pin == *stored && m_pins) m_pins->remove(m_name);
        // prompts counts the questions already asked: at 0, 1 and 2 the user is asked again, at 3
        // the opening fails. A typed PIN of the wrong form uses up a question too, although
        // nothing is sent for it.
        if (prompts == maxPrompts || !m_askPin) throw AlfanoError(Kind::pinRejected);
        const std::optional<QString> answer = co_await promptPin(wrong, stop);
        if (!answer || answer->isEmpty()) throw AlfanoError(Kind::pinRejected);
        // The question may stay open for as long as pinDeadline, and the link can drop in that
        // time, so it is restored before the typed PIN is sent.
        if (!m_ble.isConnected(m_id)) co_await m_ble.connect(m_id, stop);
        pin = *answer;
        wrong = true;
    }
}

// Three parties can settle the answer: the prompt, the deadline and the caller's stop token. A
// deadline gives no value, while a stop makes the wait throw Cancelled.
QCoro::Task<std::optional<QString>> AlfanoClient::promptPin(bool wrong, std::stop_token stop) {
    Handoff<std::optional<QString>> answer;
    std::stop_source dismiss;
    // Runs on every way out, so a prompt still on screen after the deadline or a stop is told to
    // go away.
    struct DismissOnExit {
        std::stop_source& source;
        ~DismissOnExit() { source.request_stop(); }
    } dismissOnExit{dismiss};
    const QString name = m_name;
    std::unique_ptr<ClockTimer> deadline = m_clock.schedule(pinDeadline, [answer, name] {
        if (answer.resolve(std::nullopt))
            Log::download().info(QStringLiteral("alfano: pedido de PIN sem resposta em ") + name);
    });
    // If the stop was requested before this line, the callback runs during its construction and
    // the wait below ends with Cancelled.
    std::stop_callback onStop(stop, [answer] { answer.fail(Cancelled()); });
    // Deliberately not awaited: the prompt may outlast this function. Its arguments are taken by
    // value, so it does not depend on the locals here.
    runPrompt(m_askPin, m_name, wrong, dismiss.get_token(), answer);
    std::optional<QString> value = co_await answer.wait();
    co_return value;
}

// ---- reads ----

QCoro::Task<QByteArray> AlfanoClient::readPages(Command command, qint64 count,
                                                std::stop_token stop) {
    // Sends the same command up to four times, attempts 0 to 3, and rethrows the error of the
    // last. The first repeat is logged as attempt 2. If all four time out, the caller waits about
    // 4 × 6 = 24 seconds.
    for (int attempt = 0;; ++attempt) {
        Kind kind = Kind::timeout;
        try {
            const QByteArray reply = co_await m_ble.request(m_id, command, exchangeTimeout, stop);
            // Unpacked inside the try, so that a reply which arrives but fails its checks is
            // requested again like one that never came.
            co_return AlfanoProtocol::pagesPayload(reply, count);
        } catch (const AlfanoError& e) {
            const bool retryable = e.kind() == Kind::timeout || e.kind() == Kind::badChecksum ||
                                   e.kind() == Kind::shortReply;
            if (!retryable || attempt > 2) throw;
            kind = e.kind();
        }
        Log::download().info(QStringLiteral("alfano: ") + caseName(kind) +
                             QStringLiteral(" na leitura, tentativa ") +
                             QString::number(attempt + 2));
        throwIfStopped(stop);
    }
}

QCoro::Task<QByteArray> AlfanoClient::readRegion(qint64 address, qint64 length,
                                                 const Progress* progress, std::stop_token stop) {
    const qint64 pageSize = AlfanoProtocol::pageSize;
    // Rounded up to whole pages: a length one byte over three pages reads four. The surplus is cut
    // off at the end, and a length of 0 sends no request.
    const qint64 pages = (length + pageSize - 1) / pageSize;
    QByteArray out;
    out.reserve(pages * pageSize);
    for (qint64 read = 0; read < pages;) {
        throwIfStopped(stop);
        const qint64 n = std::min(pages - read, AlfanoProtocol::maxPagesPerRead);
        const Command pagesCommand = Command::pages(address + pageSize * read, n);
        const QByteArray chunk = co_await readPages(pagesCommand, n, stop);
        out.append(chunk);
        read += n;
        // The last page can run past the requested length, so the reported count is capped and
        // progress never exceeds its total.
        if (progress && *progress) (*progress)(std::min<qint64>(length, out.size()), length);
    }
    out.truncate(length);
    co_return out;
}

// ---- DashClient ----

std::uint32_t AlfanoClient::serialFor(const QString& text) {
    // "1A2B" gives 0x1A2B = 6699. Eight hexadecimal digits are exactly 32 bits, so the conversion
    // cannot overflow.
    const QString tail = text.right(8);
    const bool hex = !tail.isEmpty() && std::all_of(tail.cbegin(), tail.cend(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
               (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
               (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
    });
    if (hex) return tail.toUInt(nullptr, 16);
    // FNV-1a 64 over the UTF-8 bytes: the same number at every launch and on every machine.
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (const char b : text.toUtf8()) {
        h ^= static_cast<std::uint8_t>(b);
        h *= 0x100000001b3ULL;
    }
    // A hash of 0xFFFFFFFFFFFFFFFE reads as -2 and gives 2. The negation is done on the unsigned
    // value because the most negative 64-bit number has no positive signed counterpart.
    const auto s = static_cast<std::int64_t>(h);
    const std::uint64_t magnitude =
        s < 0 ? ~static_cast<std::uint64_t>(s) + 1 : static_cast<std::uint64_t>(s);
    return static_cast<std::uint32_t>(magnitude);
}

QString AlfanoClient::fileNameFor(const AlfanoHeader& header) {
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    // A date of "05/03/24" and a time of "14:07:33" give "alfano_240305_140733.alf". An empty date
    // or time fails the pattern as well, and listSessions() then leaves the session out.
    QStringList parts = header.date.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    std::reverse(parts.begin(), parts.end());
    const QString date = parts.join(QString());
    QString time = header.time;
    time.remove(QLatin1Char(':'));
    // Only numbers the core formatted from the header's fields become a file name.
    if (!digits.match(date).hasMatch() || !digits.match(time).hasMatch()) return {};
    return QStringLiteral("alfano_") + date + QLatin1Char('_') + time + QStringLiteral(".alf");
}

// Links a listed row to its memory addresses in m_entries. The size is part of the key, so a row
// from an older listing no longer matches if its extent has changed since, and download() answers
// unknownSession.
QString AlfanoClient::sessionKey(const DashSession& s) {
    return s.fileName + QLatin1Char('|') + s.date + QLatin1Char('|') + s.time + QLatin1Char('|') +
           QString::number(s.size);
}

QCoro::Task<DeviceInfo> AlfanoClient::deviceInfo(std::stop_token stop) {
    co_await enterBracket(stop);
    Leave leave(this);
    // Without a serial from the Bluetooth side, the part of the logger's name after the usual
    // prefix identifies it.
    const QString text = m_ble.serial(m_id).value_or(m_name.mid(AlfanoProtocol::namePrefix.size()));
    DeviceInfo info;
    info.name = m_name;
    info.serial = serialFor(text);
    info.model = DeviceModel::alfano6;
    info.host = QStringLiteral("bluetooth");
    co_return info;
}

QCoro::Task<QList<DashSession>> AlfanoClient::listSessions(std::stop_token stop) {
    {
        // The lock is confined to this block so that it is not held across a co_await.
        std::lock_guard guard(m_lock);
        // The slow link is not shared with directory reads while a download runs.
        if (m_downloading >= 1 && m_lastList) co_return *m_lastList;
    }
    co_await enterBracket(stop);
    Leave leave(this);
    const Command directoryCommand = Command::block(AlfanoDirectory::block);
    const QByteArray dirReply =
        co_await m_ble.request(m_id, directoryCommand, exchangeTimeout, stop);
    const std::optional<AlfanoDirectory> directory =
        AlfanoDirectory::make(AlfanoProtocol::blockPayload(dirReply));
    if (!directory) co_return QList<DashSession>();

    // All entries are read before any header, because a session's end is known only from the start
    // of the one after it.
    QList<AlfanoEntry> kept;
    for (const qint64 n : directory->entries()) {
        throwIfStopped(stop);
        const Command blockCommand = Command::block(n);
        const QByteArray reply = co_await m_ble.request(m_id, blockCommand, exchangeTimeout, stop);
        std::optional<AlfanoEntry> entry =
            AlfanoEntry::make(n, AlfanoProtocol::blockPayload(reply));
        if (entry) kept.append(std::move(*entry));
    }

    QList<DashSession> rows;
    QHash<QString, Listed> entries;
    for (qsizetype k = 0; k < kept.size(); ++k) {
        const AlfanoEntry& e = kept[k];
        // With starts at 1000 and 5000 and a write pointer of 9000, the sessions span 1000 to 5000
        // and 5000 to 9000. An empty or backward span is skipped, so download() can count on a
        // positive length.
        const qint64 end = k + 1 < kept.size() ? kept[k + 1].start : directory->writePointer;
        if (e.start >= end) continue;
        throwIfStopped(stop);
        const Command headerCommand = Command::pages(e.start, kHeaderPages);
        const QByteArray head = co_await readPages(headerCommand, kHeaderPages, stop);
        const std::optional<AlfanoHeader> header = AlfanoHeader::make(head.left(kHeaderBytes));
        if (!header) continue;
        DashSession row;
        row.fileName = fileNameFor(*header);
        if (row.fileName.isEmpty()) continue;
        row.size = end - e.start;
        row.date = header->date;
        row.time = header->time;
        row.laps = e.laps;
        row.bestLapMs = e.bestLapMs;
        row.driver = header->driver;
        row.track = header->track;
        entries.insert(sessionKey(row), Listed{e, end});
        rows.append(row);
    }
    {
        // Both are replaced under one lock, so the rows handed out from m_lastList during a
        // download can still be found in m_entries.
        std::lock_guard guard(m_lock);
        m_entries = entries;
        m_lastList = rows;
    }
    Log::download().info(QStringLiteral("alfano: %1 sessões em %2").arg(rows.size()).arg(m_name));
    co_return rows;
}

// Answers without entering the bracket, so it neither connects nor touches the idle timer.
QCoro::Task<bool> AlfanoClient::isRecording(std::stop_token) { co_return false; }

QCoro::Task<QString> AlfanoClient::download(DashSession session, Progress progress,
                                            std::stop_token stop) {
    // A copy, because a later listing may replace m_entries while this download is suspended.
    Listed listed;
    {
        std::lock_guard guard(m_lock);
        const auto it = m_entries.constFind(sessionKey(session));
        if (it == m_entries.constEnd()) throw AlfanoError(Kind::unknownSession);
        listed = *it;
        // Raised before the bracket is entered, so a listing asked for while the link is still
        // being opened already gets the cached rows. The guard object below lowers it again, even
        // when opening fails.
        ++m_downloading;
    }
    struct Downloading {
        AlfanoClient* client;
        ~Downloading() {
            std::lock_guard guard(client->m_lock);
            --client->m_downloading;
        }
    } downloading{this};

    co_await enterBracket(stop);
    Leave leave(this);
    const AlfanoEntry& e = listed.entry;
    // A session of 10 laps reads (10 + 2) × 328 = 3936 bytes, and at least one full page is read
    // however few laps there are.
    const qint64 tableLength =
        std::max<qint64>(AlfanoProtocol::pageSize, (e.laps + 2) * kSectorBytes);
    // The lap table is read without progress; the caller's figures cover the session data alone,
    // from zero to its full length.
    const QByteArray sectors = co_await readRegion(e.lapTable, tableLength, nullptr, stop);
    const QByteArray data = co_await readRegion(e.start, listed.end - e.start, &progress, stop);
    const QByteArray container = AlfanoFile::encode(e.raw, sectors, data);

    // In the program's own download folder, never the shared temporary folder.
    const QString path = TempDownloads::makePath(QStringLiteral("alfano"), QStringLiteral(".alf"));
    // Made anew and private: the logger's data is the driver's until the library stores it.
    QFile file(path);
    // The flush belongs to the test because write() may only fill a buffer; a full disk can show
    // up first when the buffer is written out.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(container) != container.size() ||
        !file.flush()) {
        // Taken before close(), which resets the error string.
        const QString reason = file.errorString();
        file.close();
        QFile::remove(path);
        throw AlfanoWriteError(path, reason);
    }
    file.close();
    co_return path;
}

// Drops the link at once instead of after the idle delay. An operation still inside the bracket
// arms the timer as usual when it leaves.
void AlfanoClient::close() {
    m_idle.reset();
    m_idleOwed = false;
    m_ble.disconnect(m_id);
}

// Works from the downloaded file alone; the session is ignored. Files with another suffix,
// unreadable ones and those without timed laps give no value rather than an empty list.
std::optional<QList<qint64>> AlfanoClient::lapTimesMs(const DashSession&,
                                                      const std::optional<QString>& xrk) const {
    if (!xrk || QFileInfo(*xrk).suffix().toLower() != QStringLiteral("alf")) return std::nullopt;
    QList<qint64> times;
    try {
        const XRKSession parsed = AlfanoReader::read(*xrk);
        for (const XRKLap& lap : parsed.timedLaps())
            times.append(static_cast<qint64>(std::llround((lap.end - lap.start) * 1000.0)));
    } catch (...) {
        return std::nullopt;
    }
    if (times.isEmpty()) return std::nullopt;
    return times;
}

}  // namespace zavora
