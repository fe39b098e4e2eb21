// The application's one way into the core library. A wrapper of a core operation writes its
// request with `WireWriter`, calls `Nucleo::call` (or `Nucleo::value`) with the operation and a
// function that reads the output with `WireReader`, and gets a typed result or a typed failure.
//
// `call` is synchronous and reentrant; it runs on the calling thread and may be used from any
// thread. Before the first call in the process it checks once that the bridge speaks version 1
// (and stops the program at once otherwise). The reply buffer is always handed back to the core
// with zv_free exactly once, after `read` has returned or thrown; `read` works on the core's
// buffer in place and everything it returns is copied out. `call` throws `Nucleo::Failure` for a
// failure reply, `WireReader::Malformed` for a reply of the wrong shape or an output that runs
// short, or whatever `read` throws. `value` is only for small requests the application builds
// itself, on which the operation cannot fail (a fixed table, a command frame, a folder name): any
// error stops the program with "núcleo: <operation> falhou: <description>". A request whose size
// or content comes from a file, a device, the network or the user goes through `call`, and its
// caller handles the failure: the core answers out of memory (99/2) or a request past the analysis
// bounds (domain 4) with a failure, and neither may stop the program.
#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

#include "bridge/WireReader.h"
#include "bridge/WireWriter.h"
#include "ffi/ffi.h"

namespace zavora::Nucleo {

// The core operations; the raw value is the operation number.
enum class Op : std::uint32_t {
    zlibInflate = 1,
    zlibStored = 2,
    adler32 = 3,
    xrkParse = 10,
    gpsChannels = 11,
    xrkUnit = 12,
    traces = 20,
    referenceDistances = 21,
    delta = 22,
    offset = 23,
    corners = 24,
    bestLap = 25,
    crossings = 30,
    averageLine = 31,
    averageSession = 32,
    crossingTimes = 33,
    cutAt = 34,
    cutSession = 35,
    alignerNew = 36,
    knots = 37,
    stations = 38,
    alignedReference = 39,
    alignedDelta = 40,
    follows = 41,
    cuts = 42,
    sectorTimes = 43,
    sessionShift = 44,
    alignedLaps = 45,
    deltaCheck = 46,
    mathCheck = 50,
    mathReferences = 51,
    mathEvaluate = 52,
    mathNeeds = 53,
    catalog = 55,
    catalogNeeds = 56,
    catalogChannels = 57,
    catalogMissing = 58,
    catalogCategory = 59,
    catalogIsBasic = 60,
    difference = 61,
    sectorDelta = 62,
    splitReport = 65,
    splitRolling = 66,
    splitDeviation = 67,
    mapMake = 70,
    mapTrace = 71,
    mapCornerSectors = 72,
    mapAddSplit = 73,
    mapMoveSplit = 74,
    mapNearest = 75,
    mapMatches = 76,
    mapEqual = 77,
    alfanoFrame = 80,
    alfanoBlock = 81,
    alfanoPages = 82,
    alfanoDirectory = 83,
    alfanoEntry = 84,
    alfanoHeader = 85,
    alfanoSectors = 86,
    alfanoEncode = 87,
    alfanoDecode = 88,
    alfanoParse = 89,
    alfanoSynced = 90,
    stcpChecksum = 100,
    stcpEncode = 101,
    stcpNext = 102,
    listRequest = 103,
    isValidFileName = 104,
    readFileRequest = 105,
    decodeCommand = 106,
    helloVersion = 107,
    sessionList = 108,
    discovery = 109,
    deviceModel = 110,
    bancoOpen = 120,
    bancoOpenMemory = 121,
    bancoClose = 122,
    bancoExport = 123,
    bancoList = 124,
    bancoGet = 125,
    bancoReplace = 126,
    bancoPut = 127,
    bancoDelete = 128,
    bancoMeta = 129,
    bancoSetMeta = 130,
    bancoPending = 131,
    bancoConfirm = 132,
    bancoMerge = 133,
    bancoSummary = 134,
    sha256 = 135,
    nuvemEnvio = 136,
    nuvemRecebimento = 137,
    nuvemAplicar = 138,
    nuvemConta = 139,
    contaPedido = 140,
    contaLer = 141,
    contaSessao = 142,
    cicloIniciar = 143,
    cicloResponder = 144,
    cicloCancelar = 145,
    contaEntrada = 146,
    cicloAgenda = 147,
    espelhoPedido = 148,
    espelhoAplicar = 149,
    espelhoFaltando = 150,
    espelhoGravar = 151,
    bancoPendingAmong = 153,
};

inline constexpr std::size_t kOpCount = 107;

constexpr std::uint32_t rawValue(Op op) { return static_cast<std::uint32_t>(op); }
// The case name, as written above (for example "mathCheck").
const char* opName(Op op);
// The case of an operation number; no value for a number that no operation has.
std::optional<Op> opFromRaw(std::uint32_t raw);
// Every case, in ascending order of number.
std::span<const Op> allOps();

// A failure reported by the core: {domain, code, message}. Equal when all three are.
class Failure : public std::exception {
public:
    Failure(std::uint32_t domain, std::uint32_t code, QString message);

    std::uint32_t domain = 0;
    std::uint32_t code = 0;
    QString message;

    bool operator==(const Failure& other) const {
        return domain == other.domain && code == other.code && message == other.message;
    }
    // Names the type and its fields, e.g. Nucleo.Failure(domain: 99, code: 3, message: "…").
    QString description() const;
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QByteArray m_what;
};

// Runs the once-only bridge version check (the first call in the process does the work; the
// platform's once-only initialisation keeps concurrent first calls safe).
void checked();

// A non-owning reference to a callable, so that `call` can pass lambdas to its non-template
// body without copying them into a std::function.
template <class Sig>
class FnRef;
template <class R, class... A>
class FnRef<R(A...)> {
public:
    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, FnRef>>>
    FnRef(F&& f)  // NOLINT: implicit on purpose
        : m_obj(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
          m_fn([](void* o, A... a) -> R {
              return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<A>(a)...);
          }) {}
    R operator()(A... a) const { return m_fn(m_obj, std::forward<A>(a)...); }

private:
    void* m_obj;
    R (*m_fn)(void*, A...);
};

using WriteRef = FnRef<void(WireWriter&)>;
using ReadRef = FnRef<void(WireReader&)>;

// Decodes one whole core reply (status byte first): runs `read` on a success output, throws
// `Failure` for a well-formed failure (any status but 0), `WireReader::Malformed` otherwise.
void readReply(std::span<const std::uint8_t> reply, ReadRef read);

// The two bridge entry points a call goes through; tests substitute their own.
struct Bridge {
    ZvBuffer (*call)(std::uint32_t op, const std::uint8_t* data, std::size_t len);
    void (*release)(ZvBuffer buffer);
};
// The real core library.
const Bridge& coreBridge();

// One call through `bridge`, without the version check.
void callVia(const Bridge& bridge, Op op, WriteRef write, ReadRef read);

// A reply that the caller keeps rather than reads at once: the core's buffer, handed back to the
// core exactly once, when the object goes (or on `reset`). For large data that goes from one
// operation to the next (an inflated file is already the request of the parser) and for replies
// read a piece at a time.
class Reply {
public:
    Reply() = default;
    Reply(const Bridge& bridge, ZvBuffer buffer) : m_bridge(&bridge), m_buffer(buffer) {}
    ~Reply() { reset(); }
    Reply(Reply&& other) noexcept;
    Reply& operator=(Reply&& other) noexcept;
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;

    // The whole reply, status byte first.
    std::span<const std::uint8_t> bytes() const;
    // Runs `read` on a success output; throws as `readReply`.
    void read(ReadRef read) const { readReply(bytes(), read); }
    // Hands the whole pages of a large reply that lie before `offset` (already read) back to the
    // system; their bytes read as zero afterwards. A reply of hundreds of megabytes and what is
    // decoded from it are then never both whole in memory. Small replies are left alone.
    void releaseBefore(std::size_t offset);
    void reset();

private:
    const Bridge* m_bridge = nullptr;
    ZvBuffer m_buffer{nullptr, 0, 0};
    std::size_t m_released = 0;  // bytes from the start whose pages were handed back
};

// Sends a request already in the wire format, as it stands (no copy), and keeps the reply.
Reply sendVia(const Bridge& bridge, Op op, std::span<const std::uint8_t> request);
// The same into the core library, after the version check.
Reply send(Op op, std::span<const std::uint8_t> request);
// One call into the core library, after the version check.
void callCore(Op op, WriteRef write, ReadRef read);
// Stops the program for an error of `op`; never returns.
[[noreturn]] void stop(Op op, std::exception_ptr error);

template <class Write, class Read>
auto call(Op op, Write&& write, Read&& read) -> std::invoke_result_t<Read&, WireReader&> {
    using T = std::invoke_result_t<Read&, WireReader&>;
    if constexpr (std::is_void_v<T>) {
        callCore(op, write, read);
    } else {
        std::optional<T> out;
        auto keep = [&](WireReader& r) { out.emplace(read(r)); };
        callCore(op, write, keep);
        return std::move(*out);
    }
}

template <class Write, class Read>
auto value(Op op, Write&& write, Read&& read) -> std::invoke_result_t<Read&, WireReader&> {
    try {
        return call(op, std::forward<Write>(write), std::forward<Read>(read));
    } catch (...) {
        stop(op, std::current_exception());
    }
}

}  // namespace zavora::Nucleo
