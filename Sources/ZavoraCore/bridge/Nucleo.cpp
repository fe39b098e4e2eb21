// The bridge caller: operation table, version check, reply decoding and the stop of the program
// for errors of operations that cannot fail.
//
// Reply shapes: an empty reply is malformed; status 0 is a success whose output starts at byte 1;
// any other status is a failure when the buffer holds at least the 13-byte failure head and the
// message length word (offset 9) fits in what follows, and malformed otherwise. Bytes after the
// message are ignored; the message is decoded as UTF-8 with repair.
#include "bridge/Nucleo.h"

#include <sys/mman.h>
#include <unistd.h>

#include <QMessageLogger>
#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <typeinfo>

namespace zavora::Nucleo {

namespace {

// Carries requests to the core through a pair of C functions, one that answers with a buffer and
// one that takes the buffer back. Control takes one of two paths: callCore and callVia write the
// request, decode the reply through callbacks and release it before returning, while send and
// sendVia hand out a Reply that owns the raw buffer. callCore and send check the bridge version
// first; the two Via functions use whatever bridge they are given and skip that check. Failures
// travel as exceptions, which stop can turn into a fatal message.
struct OpEntry {
    Op op;
    const char* name;
};

// Ascending by number, so that a number is found by binary search.
constexpr OpEntry kOps[] = {
    {Op::zlibInflate, "zlibInflate"},
    {Op::zlibStored, "zlibStored"},
    {Op::adler32, "adler32"},
    {Op::xrkParse, "xrkParse"},
    {Op::gpsChannels, "gpsChannels"},
    {Op::xrkUnit, "xrkUnit"},
    {Op::traces, "traces"},
    {Op::referenceDistances, "referenceDistances"},
    {Op::delta, "delta"},
    {Op::offset, "offset"},
    {Op::corners, "corners"},
    {Op::bestLap, "bestLap"},
    {Op::crossings, "crossings"},
    {Op::averageLine, "averageLine"},
    {Op::averageSession, "averageSession"},
    {Op::crossingTimes, "crossingTimes"},
    {Op::cutAt, "cutAt"},
    {Op::cutSession, "cutSession"},
    {Op::alignerNew, "alignerNew"},
    {Op::knots, "knots"},
    {Op::stations, "stations"},
    {Op::alignedReference, "alignedReference"},
    {Op::alignedDelta, "alignedDelta"},
    {Op::follows, "follows"},
    {Op::cuts, "cuts"},
    {Op::sectorTimes, "sectorTimes"},
    {Op::sessionShift, "sessionShift"},
    {Op::alignedLaps, "alignedLaps"},
    {Op::deltaCheck, "deltaCheck"},
    {Op::mathCheck, "mathCheck"},
    {Op::mathReferences, "mathReferences"},
    {Op::mathEvaluate, "mathEvaluate"},
    {Op::mathNeeds, "mathNeeds"},
    {Op::catalog, "catalog"},
    {Op::catalogNeeds, "catalogNeeds"},
    {Op::catalogChannels, "catalogChannels"},
    {Op::catalogMissing, "catalogMissing"},
    {Op::catalogCategory, "catalogCategory"},
    {Op::catalogIsBasic, "catalogIsBasic"},
    {Op::difference, "difference"},
    {Op::sectorDelta, "sectorDelta"},
    {Op::splitReport, "splitReport"},
    {Op::splitRolling, "splitRolling"},
    {Op::splitDeviation, "splitDeviation"},
    {Op::mapMake, "mapMake"},
    {Op::mapTrace, "mapTrace"},
    {Op::mapCornerSectors, "mapCornerSectors"},
    {Op::mapAddSplit, "mapAddSplit"},
    {Op::mapMoveSplit, "mapMoveSplit"},
    {Op::mapNearest, "mapNearest"},
    {Op::mapMatches, "mapMatches"},
    {Op::mapEqual, "mapEqual"},
    {Op::alfanoFrame, "alfanoFrame"},
    {Op::alfanoBlock, "alfanoBlock"},
    {Op::alfanoPages, "alfanoPages"},
    {Op::alfanoDirectory, "alfanoDirectory"},
    {Op::alfanoEntry, "alfanoEntry"},
    {Op::alfanoHeader, "alfanoHeader"},
    {Op::alfanoSectors, "alfanoSectors"},
    {Op::alfanoEncode, "alfanoEncode"},
    {Op::alfanoDecode, "alfanoDecode"},
    {Op::alfanoParse, "alfanoParse"},
    {Op::alfanoSynced, "alfanoSynced"},
    {Op::stcpChecksum, "stcpChecksum"},
    {Op::stcpEncode, "stcpEncode"},
    {Op::stcpNext, "stcpNext"},
    {Op::listRequest, "listRequest"},
    {Op::isValidFileName, "isValidFileName"},
    {Op::readFileRequest, "readFileRequest"},
    {Op::decodeCommand, "decodeCommand"},
    {Op::helloVersion, "helloVersion"},
    {Op::sessionList, "sessionList"},
    {Op::discovery, "discovery"},
    {Op::deviceModel, "deviceModel"},
    {Op::bancoOpen, "bancoOpen"},
    {Op::bancoOpenMemory, "bancoOpenMemory"},
    {Op::bancoClose, "bancoClose"},
    {Op::bancoExport, "bancoExport"},
    {Op::bancoList, "bancoList"},
    {Op::bancoGet, "bancoGet"},
    {Op::bancoReplace, "bancoReplace"},
    {Op::bancoPut, "bancoPut"},
    {Op::bancoDelete, "bancoDelete"},
    {Op::bancoMeta, "bancoMeta"},
    {Op::bancoSetMeta, "bancoSetMeta"},
    {Op::bancoPending, "bancoPending"},
    {Op::bancoConfirm, "bancoConfirm"},
    {Op::bancoMerge, "bancoMerge"},
    {Op::bancoSummary, "bancoSummary"},
    {Op::sha256, "sha256"},
    {Op::nuvemEnvio, "nuvemEnvio"},
    {Op::nuvemRecebimento, "nuvemRecebimento"},
    {Op::nuvemAplicar, "nuvemAplicar"},
    {Op::nuvemConta, "nuvemConta"},
    {Op::contaPedido, "contaPedido"},
    {Op::contaLer, "contaLer"},
    {Op::contaSessao, "contaSessao"},
    {Op::cicloIniciar, "cicloIniciar"},
    {Op::cicloResponder, "cicloResponder"},
    {Op::cicloCancelar, "cicloCancelar"},
    {Op::contaEntrada, "contaEntrada"},
    {Op::cicloAgenda, "cicloAgenda"},
    {Op::espelhoPedido, "espelhoPedido"},
    {Op::espelhoAplicar, "espelhoAplicar"},
    {Op::espelhoFaltando, "espelhoFaltando"},
    {Op::espelhoGravar, "espelhoGravar"},
    {Op::bancoPendingAmong, "bancoPendingAmong"},
};
// The array takes its size from its rows, so an operation counted in kOpCount but not listed above
// stops the build here.
static_assert(std::size(kOps) == kOpCount);

// The comparison is strict, so a number listed twice fails as well as one out of order. The binary
// search in find relies on this.
constexpr bool ascending() {
    for (std::size_t i = 1; i < std::size(kOps); ++i) {
        if (rawValue(kOps[i - 1].op) >= rawValue(kOps[i].op)) return false;
    }
    return true;
}
static_assert(ascending());

const OpEntry* find(std::uint32_t raw) {
    auto it =
        std::lower_bound(std::begin(kOps), std::end(kOps), raw,
                         [](const OpEntry& e, std::uint32_t r) { return rawValue(e.op) < r; });
    // lower_bound gives the first entry whose number is not below raw. That can be the end, or a
    // higher number when raw falls in a gap, so both cases are ruled out before the entry is used.
    if (it == std::end(kOps) || rawValue(it->op) != raw) return nullptr;
    return it;
}

constexpr std::array<Op, kOpCount> makeAll() {
    std::array<Op, kOpCount> all{};
    for (std::size_t i = 0; i < kOpCount; ++i) all[i] = kOps[i].op;
    return all;
}
constexpr auto kAll = makeAll();

// Builds the number byte by byte, so neither the host's byte order nor the alignment of the buffer
// matters: 01 02 00 00 gives 513. There is no bounds check; the caller must make sure that at + 3
// lies inside the span.
std::uint32_t littleU32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

constexpr std::size_t kFailureHead = 13;  // status, domain, code, message length

}  // namespace

const char* opName(Op op) {
    const OpEntry* e = find(rawValue(op));
    return e ? e->name : "?";
}

std::optional<Op> opFromRaw(std::uint32_t raw) {
    const OpEntry* e = find(raw);
    if (!e) return std::nullopt;
    return e->op;
}

// The span points into the static array kAll, so it stays valid for the whole run. Its order is
// that of the table, ascending by number.
std::span<const Op> allOps() { return kAll; }

// description() reads the three fields while m_what is being built. Members are initialised in the
// order of their declaration, so m_what has to stay declared after them.
Failure::Failure(std::uint32_t domain, std::uint32_t code, QString message)
    : domain(domain), code(code), message(std::move(message)), m_what(description().toUtf8()) {}

// The message is filled in last, so a text such as "%1" inside it stays as it is and is not taken
// for a placeholder.
QString Failure::description() const {
    return QStringLiteral("Nucleo.Failure(domain: %1, code: %2, message: \"%3\")")
        .arg(domain)
        .arg(code)
        .arg(message);
}

void checked() {
    static std::once_flag once;
    // Threads that arrive during the first check wait for it to finish, so no call that comes
    // through checked() reaches the core before the version is known to match. Later calls only
    // test the flag.
    std::call_once(once, [] {
        if (zv_bridge_version() != 1) std::abort();
    });
}

void readReply(std::span<const std::uint8_t> reply, ReadRef read) {
    if (reply.empty()) throw WireReader::Malformed{};
    if (reply[0] == 0) {
        WireReader r(reply, 1);
        read(r);
        return;
    }
    if (reply.size() < kFailureHead) throw WireReader::Malformed{};
    const std::uint32_t n = littleU32(reply, 9);
    // The head is subtracted only after the size test above, so the unsigned result cannot wrap,
    // and no sum with n can overflow. With a 20-byte reply, 7 bytes follow the head: a length of 7
    // passes and 8 is malformed.
    if (reply.size() - kFailureHead < n) throw WireReader::Malformed{};
    throw Failure(littleU32(reply, 1), littleU32(reply, 5),
                  decodeUtf8Lossy(reply.subspan(kFailureHead, n)));
}

// Built on first use and kept until the program ends, so a Reply may go on pointing at it for as
// long as it lives.
const Bridge& coreBridge() {
    static const Bridge bridge{&zv_call, &zv_free};
    return bridge;
}

// The reply buffer is released when this function returns or throws, so read must copy out what it
// wants to keep; a view into the reply would dangle afterwards.
void callVia(const Bridge& bridge, Op op, WriteRef write, ReadRef read) {
    WireWriter w;
    write(w);
    const QByteArray& request = w.bytes();
    // The reply goes back to the core exactly once, whatever happens while it is read.
    struct Release {
        const Bridge& bridge;
        ZvBuffer buffer;
        ~Release() { bridge.release(buffer); }
    } reply{bridge,
            bridge.call(rawValue(op), reinterpret_cast<const std::uint8_t*>(request.constData()),
                        static_cast<std::size_t>(request.size()))};
    std::span<const std::uint8_t> view;
    // A null pointer leaves the view empty, which readReply reports as malformed. The buffer is
    // still handed to release.
    if (reply.buffer.ptr != nullptr) view = {reply.buffer.ptr, reply.buffer.len};
    readReply(view, read);
}

Reply::Reply(Reply&& other) noexcept
    : m_bridge(other.m_bridge), m_buffer(other.m_buffer), m_released(other.m_released) {
    // Clearing the bridge pointer takes ownership away from the source: its reset() then does
    // nothing, and the buffer is released once only.
    other.m_bridge = nullptr;
    other.m_buffer = ZvBuffer{nullptr, 0, 0};
    other.m_released = 0;
}

Reply& Reply::operator=(Reply&& other) noexcept {
    // Without this test, moving a Reply onto itself would release the buffer in reset() and lose
    // its contents.
    if (this != &other) {
        reset();
        m_bridge = other.m_bridge;
        m_buffer = other.m_buffer;
        m_released = other.m_released;
        other.m_bridge = nullptr;
        other.m_buffer = ZvBuffer{nullptr, 0, 0};
        other.m_released = 0;
    }
    return *this;
}

std::span<const std::uint8_t> Reply::bytes() const {
    if (m_buffer.ptr == nullptr) return {};
    return {m_buffer.ptr, m_buffer.len};
}

// Gives the memory of an already consumed front part back to the system while the rest is still
// being read. Bytes before offset must not be read again, although bytes() still covers them.
// Offsets are expected to grow from call to call; a smaller one does nothing.
void Reply::releaseBefore(std::size_t offset) {
    // Only replies of several megabytes are worth a system call; the partial pages at the start,
    // where the allocator keeps its own records, are never touched.
    constexpr std::size_t kLarge = std::size_t{4} << 20;
    if (m_buffer.ptr == nullptr || m_buffer.len < kLarge) return;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(m_buffer.ptr);
    // The start is rounded up and the end down to page borders, which works because the page size
    // is a power of two. With 4096-byte pages, a buffer at address 10000 and offset 5000000, first
    // is 12288 and upTo is 5009408.
    const std::uintptr_t first = (start + page - 1) & ~(page - 1);
    const std::uintptr_t upTo = (start + std::min(offset, m_buffer.len)) & ~(page - 1);
    const std::uintptr_t from = std::max(first, start + m_released);
    // The order test comes first because the unsigned difference would wrap. Steps below 1 MiB are
    // left to add up: m_released stays unchanged, so a later call covers them too.
    if (upTo <= from || upTo - from < kLarge / 4) return;
    (void)::madvise(reinterpret_cast<void*>(from), upTo - from, MADV_DONTNEED);
    // Kept relative to the buffer's start; in the example above it becomes 4999408, and the next
    // call continues exactly at that page border.
    m_released = upTo - start;
}

// The bridge pointer marks ownership, not the buffer pointer, so a null buffer from a real call is
// released too. Clearing it makes a second reset harmless.
void Reply::reset() {
    if (m_bridge != nullptr) m_bridge->release(m_buffer);
    m_bridge = nullptr;
    m_buffer = ZvBuffer{nullptr, 0, 0};
    m_released = 0;
}

// The status byte is not looked at here: a failure comes back as an ordinary Reply, and the caller
// has to decode its bytes. The bridge must outlive the Reply, which releases through it.
Reply sendVia(const Bridge& bridge, Op op, std::span<const std::uint8_t> request) {
    return Reply(bridge, bridge.call(rawValue(op), request.data(), request.size()));
}

Reply send(Op op, std::span<const std::uint8_t> request) {
    checked();
    return sendVia(coreBridge(), op, request);
}

void callCore(Op op, WriteRef write, ReadRef read) {
    checked();
    callVia(coreBridge(), op, write, read);
}

// Rethrowing is the way to reach the type behind an exception_ptr. The pointer must not be null,
// and the specific handlers stand before the general ones so that a Failure keeps its domain, code
// and message in the text.
void stop(Op op, std::exception_ptr error) {
    QString description;
    try {
        std::rethrow_exception(error);
    } catch (const Failure& f) {
        description = f.description();
    } catch (const WireReader::Malformed&) {
        description = QStringLiteral("WireReader.Malformed");
    } catch (const std::exception& e) {
        description = QStringLiteral("%1(%2)").arg(QString::fromUtf8(typeid(e).name()),
                                                   QString::fromUtf8(e.what()));
    } catch (...) {
        description = QStringLiteral("erro desconhecido");
    }
    QMessageLogger("ZavoraCore/Nucleo", 68, nullptr)
        .fatal("núcleo: %s falhou: %s", opName(op), qUtf8Printable(description));
    std::abort();  // fatal does not return; this keeps the promise if a handler tries to
}

}  // namespace zavora::Nucleo
