// Frames through the core: encode (101), checksum (100) and the frame finder (102). The finder's
// reply says how many bytes to drop from the front; the decoder drops them before anything else.
#include "dash/STCPFrame.h"

#include "bridge/Nucleo.h"
#include "devices/DashError.h"

namespace zavora {

// Turns frames into bytes and received bytes back into frames, leaving the byte layout to the core
// and keeping only the buffer state on this side. The decoder hands its whole buffer over on each
// attempt, and the reply decides between waiting, returning one frame and throwing. Call next()
// after an append until it gives none, since one arrival may hold several frames.
std::optional<STCPTag> stcpTag(QLatin1String text) {
    if (text == QLatin1String("STCP")) return STCPTag::stcp;
    if (text == QLatin1String("STNC")) return STCPTag::stnc;
    return std::nullopt;
}

QList<STCPTag> allSTCPTags() { return {STCPTag::stcp, STCPTag::stnc}; }

namespace {
// Must agree with next(), which reads 1 as STNC and any other value as STCP.
std::uint8_t flag(STCPTag tag) { return tag == STCPTag::stnc ? 1 : 0; }
}  // namespace

QByteArray STCPFrame::encoded() const {
    return Nucleo::value(
        Nucleo::Op::stcpEncode,
        [&](WireWriter& w) {
            w.u8(flag(tag));
            w.data(payload);
        },
        [](WireReader& r) { return r.bytes(); });
}

std::uint16_t STCPFrame::checksum(QByteArrayView payload) {
    const std::uint32_t sum = Nucleo::value(
        Nucleo::Op::stcpChecksum, [&](WireWriter& w) { w.data(payload); },
        [](WireReader& r) { return r.u32(); });
    return static_cast<std::uint16_t>(sum);
}

std::optional<STCPFrame> STCPFrameDecoder::next() {
    // m_need counts from the front of what the last attempt left. With a need of 32 and 15 bytes
    // held, calls return here until 17 more arrive.
    if (m_buffer.isEmpty() || m_buffer.size() < m_need) return std::nullopt;

    struct Outcome {
        std::uint8_t kind = 0;
        qint64 advance = 0;
        qint64 need = 0;
        STCPFrame frame;
        QString message;
    };
    const Outcome o = Nucleo::value(
        Nucleo::Op::stcpNext,
        [&](WireWriter& w) {
            w.data(m_buffer);
            w.i64(m_maxPayload);
        },
        [](WireReader& r) {
            Outcome out;
            out.kind = r.u8();
            out.advance = r.i64();
            switch (out.kind) {
                case 0:
                    out.need = r.i64();
                    break;
                case 1:
                    out.frame.tag = r.u8() == 1 ? STCPTag::stnc : STCPTag::stcp;
                    out.frame.payload = r.bytes();
                    break;
                case 2:
                    out.message = r.str();
                    break;
                default:
                    break;
            }
            return out;
        });
    // The clamp keeps a reply from removing more than is held or a negative count.
    const qint64 drop = std::clamp<qint64>(o.advance, 0, m_buffer.size());
    m_buffer.remove(0, drop);
    // After a frame or an error the need is 0, so the next call tries the remaining bytes at once.
    m_need = o.kind == 0 ? o.need : 0;
    switch (o.kind) {
        case 0:
            return std::nullopt;
        case 1:
            return o.frame;
        case 2:
            throw DashError::protocolError(o.message);
        default:
            throw DashError::badChecksum();
    }
}

}  // namespace zavora
