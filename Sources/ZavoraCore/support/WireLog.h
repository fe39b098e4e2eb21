// The frame log of one dash channel. Every line starts with "[<id>]", the channel's six-character
// id, so the lines of concurrent channels can be told apart. The first 20 frames sent or received
// raw (one count for both) carry a hex dump of at most 1,024 bytes; later ones only a summary, so
// a long transfer logs short lines after its opening exchange. Decoded frames do not count.
// Every line is at debug level: the link carries passwords and PINs, and frame bytes must never
// reach a log that is on by default. A frame the caller marks as carrying a secret is logged by
// its size alone, without dump or checksum, whichever way it went.
// All lines go to Log::proto(). Safe to call from the channel's sending and receiving tasks at
// once: only the count is shared, behind a mutex.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <mutex>

#include "dash/STCPTag.h"

namespace zavora {

class WireLog {
public:
    // Frames that carry a hex dump.
    static constexpr qint64 kDumpedFrames = 20;
    // Bytes a dump covers at most.
    static constexpr qsizetype kDumpLimit = 1024;

    // A log with a new id: the first six characters of a random UUID, upper-case hex digits.
    WireLog();
    explicit WireLog(QString id) : m_id(std::move(id)) {}

    const QString& id() const { return m_id; }

    // Whether a frame's bytes may be shown: `secret` for a frame with a password, a PIN or a key.
    enum class Content { plain, secret };

    // A frame (its tag and payload) was sent as exactly `written`.
    void sent(STCPTag tag, QByteArrayView payload, QByteArrayView written,
              Content content = Content::plain);
    // Raw bytes came off the stream.
    void received(QByteArrayView bytes, Content content = Content::plain);
    // The decoder produced a frame.
    void decoded(STCPTag tag, QByteArrayView payload, Content content = Content::plain);

    // Two lower-case hex digits per byte, joined by blanks, for at most the first 1,024 bytes;
    // a longer list ends with " …(+<rest> B)".
    static QString hex(QByteArrayView bytes);

private:
    qint64 nextCount();
    // "0x%04X" of the payload checksum, computed by the core.
    static QString checksumText(QByteArrayView payload);
    void logCounted(QString line, QByteArrayView bytes, Content content);

    std::mutex m_lock;
    qint64 m_count = 0;
    const QString m_id;
};

}  // namespace zavora
