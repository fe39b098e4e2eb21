// Loggers on Qt categories and the dash channel's frame log: which lines carry a dump, their
// level (debug, never info), frames that carry a secret, and the hex dump's limits.
#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStringList>

#include "../qt_print.h"
#include "support/WireLog.h"
#include "support/ZVLogger.h"

using namespace zavora;

namespace {

struct Line {
    QtMsgType type;
    QString category;
    QString text;
};
QList<Line> lines;

void captureLine(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    lines.append({type, QString::fromUtf8(context.category), message});
}

// Captures everything logged while it lives.
struct Capture {
    QtMessageHandler previous;
    Capture() {
        lines.clear();
        QLoggingCategory::setFilterRules(QStringLiteral("com.zavora.*=true"));
        previous = qInstallMessageHandler(captureLine);
    }
    ~Capture() { qInstallMessageHandler(previous); }
};

QByteArray bytes(int n, char fill = '\x01') { return QByteArray(n, fill); }

}  // namespace

TEST(Log, TheFourLoggersUseTheirCategories) {
    Capture c;
    Log::net().info("a");
    Log::proto().debug("b");
    Log::download().error("c");
    Log::ui().info("d");
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0].category, "com.zavora.net");
    EXPECT_EQ(lines[1].category, "com.zavora.protocol");
    EXPECT_EQ(lines[1].type, QtDebugMsg);
    EXPECT_EQ(lines[2].category, "com.zavora.download");
    EXPECT_EQ(lines[2].type, QtCriticalMsg);
    EXPECT_EQ(lines[3].category, "com.zavora.ui");
    EXPECT_EQ(lines[3].text, "d");
}

TEST(Log, AFilteredLevelLogsNothing) {
    Capture c;
    QLoggingCategory::setFilterRules(QStringLiteral("com.zavora.net.debug=false"));
    Log::net().debug("escondida");
    Log::net().info("visível");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].text, QStringLiteral("visível"));
}

TEST(WireLog, HexDumpsAtMost1024Bytes) {
    EXPECT_EQ(WireLog::hex({}), "");
    EXPECT_EQ(WireLog::hex(QByteArray("\x00\xab\x10", 3)), "00 ab 10");
    const QString full = WireLog::hex(bytes(1024));
    EXPECT_EQ(full.size(), 1024 * 3 - 1);
    EXPECT_FALSE(full.contains(u'…'));
    const QString over = WireLog::hex(bytes(1025));
    EXPECT_TRUE(over.startsWith(full));
    EXPECT_EQ(over.mid(full.size()), QStringLiteral(" …(+1 B)"));
}

// Dumps are debug lines: with the info level on and debug off, no frame's bytes reach the log.
TEST(WireLog, NoFrameBytesReachTheInfoLevel) {
    Capture c;
    QLoggingCategory::setFilterRules(QStringLiteral("com.zavora.*.debug=false"));
    WireLog log(QStringLiteral("INFO00"));
    log.sent(STCPTag::stcp, QByteArray("\x01\x02", 2), "frame");
    log.received(QByteArray("segredo"));
    log.decoded(STCPTag::stcp, QByteArray("segredo"));
    EXPECT_TRUE(lines.isEmpty()) << (lines.isEmpty() ? "" : lines[0].text.toStdString());
}

// A frame that carries a secret (a password, a PIN) is logged by its size alone: no dump and no
// checksum (a checksum of a six-digit PIN would give it away), whichever way it went.
TEST(WireLog, AFrameCarryingASecretIsNeverDumped) {
    Capture c;
    WireLog log(QStringLiteral("SEG000"));
    const QByteArray pin("123456");
    log.sent(STCPTag::stcp, pin, "\x10" + pin, WireLog::Content::secret);
    log.received("\x10" + pin, WireLog::Content::secret);
    log.decoded(STCPTag::stnc, pin, WireLog::Content::secret);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0].text, "[SEG000] TX STCP 7 B (conteúdo sigiloso omitido)");
    EXPECT_EQ(lines[1].text, "[SEG000] RX raw 7 B (conteúdo sigiloso omitido)");
    EXPECT_EQ(lines[2].text, "[SEG000] RX STNC payload=6 B (conteúdo sigiloso omitido)");
    for (const Line& l : lines) {
        EXPECT_FALSE(l.text.contains(QStringLiteral("31 32 33"))) << l.text.toStdString();
        EXPECT_FALSE(l.text.contains(QStringLiteral("ck="))) << l.text.toStdString();
    }
    // Secret frames count among the first twenty like any other.
    for (int i = 0; i < 18; ++i) log.received(QByteArray("\x05", 1));
    log.received(QByteArray("\x05", 1));
    EXPECT_EQ(lines.last().text, "[SEG000] RX raw 1 B");
}

TEST(WireLog, TheFirstTwentyFramesCarryADumpWhicheverWayTheyWent) {
    Capture c;
    WireLog log(QStringLiteral("ABC123"));
    log.received({});
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].text, "[ABC123] RX raw 0 B ");  // the blank before the empty dump stays
    EXPECT_EQ(lines[0].type, QtDebugMsg);
    EXPECT_EQ(lines[0].category, "com.zavora.protocol");

    for (int i = 0; i < 9; ++i) log.received(QByteArray("\x05", 1));
    for (int i = 0; i < 10; ++i) log.sent(STCPTag::stcp, QByteArray("\x01\x02", 2), "frame");
    ASSERT_EQ(lines.size(), 20);
    EXPECT_EQ(lines[19].text, "[ABC123] TX STCP 5 B ck=0x0003 66 72 61 6d 65");
    EXPECT_EQ(lines[19].type, QtDebugMsg);

    log.sent(STCPTag::stnc, QByteArray("\x01", 1), "f");
    log.received(QByteArray("\x05", 1));
    ASSERT_EQ(lines.size(), 22);
    EXPECT_EQ(lines[20].text, "[ABC123] TX STNC 1 B ck=0x0001");
    EXPECT_EQ(lines[20].type, QtDebugMsg);
    EXPECT_EQ(lines[21].text, "[ABC123] RX raw 1 B");
    EXPECT_EQ(lines[21].type, QtDebugMsg);
}

TEST(WireLog, DecodedFramesAreDebugLinesThatDoNotCount) {
    Capture c;
    WireLog log(QStringLiteral("ZZZZZZ"));
    // 256 bytes of 0xFF sum to 65,280; one more 0xFF byte and a 0x01 give 65,536: shown as 0.
    QByteArray payload(256, '\xff');
    payload.append('\xff');
    payload.append('\x01');
    for (int i = 0; i < 25; ++i) log.decoded(STCPTag::stcp, payload);
    log.received(QByteArray("\x07", 1));
    ASSERT_EQ(lines.size(), 26);
    EXPECT_EQ(lines[0].text, "[ZZZZZZ] RX STCP payload=258 B ck=0x0000");
    EXPECT_EQ(lines[0].type, QtDebugMsg);
    EXPECT_EQ(lines[25].text, "[ZZZZZZ] RX raw 1 B 07");  // still among the first twenty
}

TEST(WireLog, ANewLogHasASixCharacterUpperCaseHexId) {
    const WireLog a, b;
    EXPECT_EQ(a.id().size(), 6);
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{6}$").match(a.id()).hasMatch())
        << a.id().toStdString();
    EXPECT_NE(a.id(), b.id());
}
