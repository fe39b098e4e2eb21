#include "session/XRKReader.h"

#include <QFileInfo>
#include <functional>
#include <span>

#include "bridge/Nucleo.h"
#include "devices/DashError.h"
#include "session/AlfanoReader.h"
#include "session/FileReadError.h"
#include "session/SessionWire.h"
#include "session/XRKError.h"
#include "session/Zlib.h"

namespace zavora::XRKReader {

namespace {

std::span<const std::uint8_t> view(const QByteArray& b) {
    return {reinterpret_cast<const std::uint8_t*>(b.constData()),
            static_cast<std::size_t>(b.size())};
}

// Operation 10 on a request already in the wire format (length word and file), its input let go
// (`done`) as soon as the core has answered, and the reply decoded a megabyte at a time, each piece
// handed back once copied: the file, its inflated copy, the reply and the session are never all in
// memory at once, nor a long channel both in the reply and in the session.
XRKSession parseRequest(std::span<const std::uint8_t> request, const std::function<void()>& done) {
    Nucleo::Reply reply = Nucleo::send(Nucleo::Op::xrkParse, request);
    done();
    try {
        XRKSession s;
        reply.read([&](WireReader& r) {
            s = SessionWire::session(r, [&](std::size_t at) { reply.releaseBefore(at); });
        });
        return s;
    } catch (const Nucleo::Failure& f) {
        if (f.domain == XRKError::kDomain) throw XRKError::fromCode(f.code);
        throw;
    }
}

}  // namespace

XRKSession read(const QString& path) {
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("alf")) return AlfanoReader::parse(readWholeFile(path));
    // The file is read straight into a request: its length word, then its bytes.
    QByteArray request = readWholeFileAsRequest(path);
    if (ext != QLatin1String("xrz")) return parseRequest(view(request), [&] { request = {}; });
    // An XRZ is inflated first. The inflated output (a length word and the XRK bytes) is already
    // the request of operation 10, which reads it where the core put it.
    Nucleo::Reply inflated = Nucleo::send(Nucleo::Op::zlibInflate, view(request));
    request = QByteArray();
    std::span<const std::uint8_t> xrk;
    try {
        inflated.read([&](WireReader& r) {
            const std::size_t at = r.position();
            const std::uint32_t n = r.u32();
            if (n > r.left()) throw WireReader::Malformed{};
            xrk = inflated.bytes().subspan(at, 4 + std::size_t{n});
        });
    } catch (const Nucleo::Failure& f) {
        if (f.domain == Zlib::kInflateDomain) throw DashError::decompressionFailed(f.message);
        throw;
    }
    return parseRequest(xrk, [&] { inflated.reset(); });
}

XRKSession parse(QByteArrayView bytes) {
    try {
        return Nucleo::call(
            Nucleo::Op::xrkParse, [&](WireWriter& w) { w.data(bytes); },
            [](WireReader& r) { return SessionWire::session(r); });
    } catch (const Nucleo::Failure& f) {
        if (f.domain == XRKError::kDomain) throw XRKError::fromCode(f.code);
        throw;
    }
}

}  // namespace zavora::XRKReader
