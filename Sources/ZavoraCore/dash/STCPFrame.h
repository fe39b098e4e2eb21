// One frame of the AiM dash protocol and the decoder that cuts frames out of received bytes.
// The byte work is the core's (operations 100-102): a frame is a 12-byte header, the payload and
// an 8-byte trailer with the tag repeated and a 16-bit sum of the payload bytes.
//
// The decoder keeps the bytes not yet consumed and `need`, the buffer length below which another
// attempt cannot succeed, so a partly received frame is handed to the core once per arrival of
// enough bytes, not once per read. `maxPayload` bounds what a declared length can make it wait
// for: the channel uses 69,568, the simulated dash 4,096. After a thrown error the decoder stays
// usable: the offending start byte is gone and the next call rescans from there.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <cstdint>
#include <optional>

#include "dash/STCPTag.h"

namespace zavora {

// The tag from its text: "STCP" or "STNC"; none for any other text.
std::optional<STCPTag> stcpTag(QLatin1String text);
// Every tag, in order.
QList<STCPTag> allSTCPTags();

struct STCPFrame {
    static constexpr qsizetype headerSize = 12;
    static constexpr qsizetype trailerSize = 8;

    STCPTag tag = STCPTag::stcp;
    QByteArray payload;

    // The whole frame, payload length + 20 bytes.
    QByteArray encoded() const;
    // The sum of the payload bytes modulo 65,536.
    static std::uint16_t checksum(QByteArrayView payload);

    bool operator==(const STCPFrame&) const = default;
};

class STCPFrameDecoder {
public:
    explicit STCPFrameDecoder(qint64 maxPayload) : m_maxPayload(maxPayload) {}

    void append(QByteArrayView bytes) { m_buffer.append(bytes.data(), bytes.size()); }
    qsizetype bufferedCount() const { return m_buffer.size(); }
    qint64 maxPayload() const { return m_maxPayload; }

    // The next whole frame, or none when more bytes are needed. Throws DashError::protocolError
    // (oversized declared length, bad trailer) or DashError::badChecksum; one byte is dropped
    // then.
    std::optional<STCPFrame> next();

private:
    qint64 m_maxPayload;
    QByteArray m_buffer;
    qint64 m_need = 0;
};

}  // namespace zavora
