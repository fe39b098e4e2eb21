// Every fixed value of the AiM dash protocol (ports, the access-point address, the discovery
// probe, the hello, command codes, the transfer-header layout and the waits) and the builders and
// recognisers of its small messages. The command payloads, the file-name rule, the hello answer
// and command decoding are the core's (operations 103-107); the rest is here.
//
// Only the two read-only commands are ever built (list the sessions, read one file): nothing this
// program sends can change what a dash stores.
#pragma once

#include <QByteArray>
#include <QHashFunctions>
#include <QSet>
#include <QString>
#include <cstdint>
#include <optional>
#include <utility>

#include "dash/STCPFrame.h"

namespace zavora {

namespace AiMProtocol {

struct Command {
    std::uint16_t op = 0;
    std::uint16_t sub = 0;
    // "0x24/0x2": op and sub in upper-case hexadecimal without leading zeros.
    QString description() const;
    bool operator==(const Command&) const = default;
};

inline size_t qHash(const Command& c, size_t seed = 0) {
    return ::qHash((std::uint32_t(c.op) << 16) | c.sub, seed);
}

inline constexpr std::uint16_t tcpPort = 2000;
inline constexpr std::uint16_t udpPort = 36002;
inline constexpr const char* accessPointHost = "10.0.0.1";
QByteArray discoveryProbe();  // "aim-ka"
inline constexpr qsizetype discoveryReplyLength = 236;
inline constexpr const char* filePathPrefix = "1:/mem/";
inline constexpr qint64 chunkSize = 65472;  // 0xFFC0 data bytes per transfer chunk
QByteArray helloPayload();                  // 00 00 00 00 06 08 00 00
inline constexpr qsizetype helloReplyMarkerOffset = 4;
inline constexpr std::uint8_t helloReplyMarker = 6;
inline constexpr qsizetype helloReplyVersionOffset = 5;
inline constexpr qint64 supportedSTCPVersion = 9;
inline constexpr qsizetype commandPayloadLength = 64;
inline constexpr Command listSessions{0x24, 0x02};
inline constexpr Command readFile{0x02, 0x04};
QSet<Command> readOnlyCommands();
inline constexpr std::uint8_t listFlag = 1;
inline constexpr qsizetype transferHeaderPayloadLength = 64;
inline constexpr int transferHeaderCount = 2;
inline constexpr qsizetype transferTotalSizeOffset = 16;
inline constexpr qsizetype transferChunkSizeOffset = 20;
inline constexpr qsizetype transferStageOffset = 24;
inline constexpr std::uint16_t transferStageFirst = 0x0A09;
inline constexpr std::uint16_t transferStageSecond = 0x0A11;
inline constexpr double transferFirstHeaderTimeout = 5;
inline constexpr double transferSecondHeaderTimeout = 1;
inline constexpr double transferChunkTimeout = 15;
inline constexpr std::uint32_t firstAckOffset = 0;
inline constexpr int maxPreambleFrames = 4;
inline constexpr bool transferHeaderEchoesCommand = false;
inline constexpr bool checkTotalAgainstListedSize = false;
inline constexpr qint64 listStatusAckBytes = 168;
inline constexpr double listIdleTimeout = 1.5;

static_assert(chunkSize == 0xFFC0);
static_assert(transferTotalSizeOffset + 4 <= transferHeaderPayloadLength);
static_assert(transferStageOffset + 4 <= transferHeaderPayloadLength);

// STCP frame of the hello payload.
STCPFrame hello();
// STNC frame of the list command.
STCPFrame listRequest();
// STNC frame of the read command for "1:/mem/" + fileName; throws DashError::invalidFileName
// (carrying the name unchanged) when the name fails the file-name rule.
STCPFrame readFileRequest(const QString& fileName);
// STCP frame whose payload is the offset as u32 LE.
STCPFrame ack(std::uint32_t offset);
// The STCP version a hello answer carries; none for any other frame.
std::optional<qint64> helloVersion(const STCPFrame& frame);
// True for an STCP frame whose payload is exactly the hello payload (the dash echoed it).
bool isHelloEcho(const STCPFrame& frame);
// The command and path a 64-byte payload carries; none for any other length.
std::optional<std::pair<Command, QString>> decodeCommand(const QByteArray& payload);
// 1 to 24 bytes of ASCII letters, digits, "-", "." and "_", not beginning with ".".
bool isValidSessionFileName(const QString& name);

}  // namespace AiMProtocol

// Little-endian fields of the protocol's messages.
namespace LE {
QByteArray u32(std::uint32_t value);
// None when the index is negative or fewer than 4 bytes remain.
std::optional<std::uint32_t> u32LE(const QByteArray& bytes, qsizetype at);
// Writes inside the array only; the array keeps its length.
void putU32LE(QByteArray& bytes, std::uint32_t value, qsizetype at);
// Writes the first `length` UTF-8 bytes of the text (all when shorter) without a terminator.
void putCString(QByteArray& bytes, const QString& text, qsizetype at, qsizetype length);
}  // namespace LE

// Seconds in their shortest decimal form with at least one decimal (3 → "3.0", 0.05 → "0.05").
QString secondsText(double seconds);

}  // namespace zavora
