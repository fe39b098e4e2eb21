// The application side of the dash codecs: frames and the frame decoder, the AiM commands and
// file-name rule, the session table and the discovery reply, as byte tables.
#include <gtest/gtest.h>

#include "dash/AiMProtocol.h"
#include "dash/DiscoveryReply.h"
#include "dash/STCPFrame.h"
#include "dash/SessionListParser.h"
#include "dash_support.h"

using namespace zavora;

namespace {

// Tests of this program log only what they capture.
const bool quietLogs = (dash_test::LogCapture::quiet(), true);

// Bytes are written in wire order, so numbers of several bytes read low byte first: "c0ff0000" is
// 65472.
QByteArray hex(const char* h) { return QByteArray::fromHex(h); }

// For a decoder that must fail on its next frame. The call also uses up the faulty byte, so the
// caller can go on with next() afterwards. When nothing is thrown it records the failure and
// returns timeout, which no caller expects.
DashError protocolOf(STCPFrameDecoder& d) {
    try {
        d.next();
    } catch (const DashError& e) {
        return e;
    }
    ADD_FAILURE() << "no error";
    return DashError::timeout();
}

}  // namespace

// A frame is "<h", the tag, the payload length in four bytes, a zero and ">", then the payload,
// then "<", the tag, a two-byte checksum and ">". The checksum is the sum of the payload bytes: 1
// + 2 + 3 gives 0600, and c0 + ff = 0x1BF gives bf01.
TEST(STCPFrameCodec, EncodedBytesTable) {
    struct Case {
        STCPFrame frame;
        QByteArray bytes;
    } cases[] = {
        {{STCPTag::stcp, hex("010203")}, hex("3c685354435003000000003e0102033c5354435006003e")},
        {{STCPTag::stnc, {}}, hex("3c6853544e4300000000003e3c53544e4300003e")},
        {AiMProtocol::ack(65472), hex("3c685354435004000000003ec0ff00003c53544350bf013e")},
    };
    for (const Case& c : cases) EXPECT_EQ(c.frame.encoded(), c.bytes);
    // 256 times 255 is 65280, 0xFF00, which still fits the 16 bits of the checksum field.
    EXPECT_EQ(STCPFrame::checksum(QByteArray(256, '\xFF')), 0xFF00);
    EXPECT_EQ(STCPFrame::checksum({}), 0);
}

TEST(STCPFrameCodec, TagTexts) {
    EXPECT_EQ(stcpTag(QLatin1String("STCP")), STCPTag::stcp);
    EXPECT_EQ(stcpTag(QLatin1String("STNC")), STCPTag::stnc);
    EXPECT_FALSE(stcpTag(QLatin1String("stcp")));
    EXPECT_EQ(allSTCPTags(), (QList<STCPTag>{STCPTag::stcp, STCPTag::stnc}));
}

TEST(STCPFrameDecoder, WaitsForAWholeFrameThenYieldsIt) {
    // 12 bytes of header, 10 of payload and 8 of trailer: 30 in all. The cuts below fall at 12 and
    // 17, after the header and inside the payload.
    const QByteArray f = STCPFrame{STCPTag::stcp, QByteArray(10, 'x')}.encoded();
    STCPFrameDecoder d(100);
    EXPECT_FALSE(d.next());  // empty: nothing called
    d.append(f.left(12));
    EXPECT_FALSE(d.next());
    // An incomplete frame stays in the buffer whole; the header is not taken out ahead of its
    // payload.
    EXPECT_EQ(d.bufferedCount(), 12);
    d.append(f.mid(12, 5));
    EXPECT_FALSE(d.next());  // below need (30): the core is not asked
    d.append(f.mid(17));
    const auto frame = d.next();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->payload, QByteArray(10, 'x'));
    EXPECT_EQ(d.bufferedCount(), 0);
}

TEST(STCPFrameDecoder, GarbageLoneStartAndTwoFrames) {
    STCPFrameDecoder d(100);
    // The first two bytes can't begin a frame and are dropped. The "<" may be the start of a
    // header whose rest has yet to arrive, so it has to stay.
    d.append(QByteArray("\x01\x02<", 3));
    EXPECT_FALSE(d.next());
    EXPECT_EQ(d.bufferedCount(), 1);  // only the "<" stays
    const QByteArray a = STCPFrame{STCPTag::stcp, "a"}.encoded();
    const QByteArray b = STCPFrame{STCPTag::stnc, "b"}.encoded();
    // Together with the kept "<" this makes "<h!zz", which starts like a header and then breaks
    // off. The decoder has to give it up without swallowing the real frame behind it, and then
    // step over the 0x7f between the two frames.
    d.append(QByteArray("h!") + "zz" + a + "\x7f" + b);
    EXPECT_EQ(d.next()->payload, "a");
    const auto second = d.next();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->tag, STCPTag::stnc);
    EXPECT_FALSE(d.next());
}

// After an error the decoder moves on by one byte and searches again, rather than skipping the
// length the bad frame declares, which may itself be wrong. Hence the good frame behind each bad
// one must still come out.
TEST(STCPFrameDecoder, ErrorsCostOneByteAndTheDecoderGoesOn) {
    const QByteArray good = STCPFrame{STCPTag::stcp, "ok"}.encoded();
    {
        STCPFrameDecoder d(100);
        // The length bytes 70 11 01 00 are 0x11170, or 70000. The refusal comes from the header
        // alone, without waiting for 70000 bytes that may never arrive.
        QByteArray header = hex("3c6853544350701101") + hex("00003e");  // declares 70000
        d.append(header + good);
        const DashError e = protocolOf(d);
        EXPECT_EQ(e, DashError::protocolError("quadro com tamanho 70000 acima do limite"));
        EXPECT_EQ(d.next()->payload, "ok");
    }
    {
        STCPFrameDecoder d(2);
        d.append(good);
        EXPECT_EQ(d.next()->payload, "ok");  // N = maxPayload decodes
        // One below the payload's two bytes: the limit itself is allowed, the first size above it
        // is refused.
        STCPFrameDecoder d1(1);
        d1.append(good);
        EXPECT_EQ(protocolOf(d1), DashError::protocolError("quadro com tamanho 2 acima do limite"));
    }
    {
        STCPFrameDecoder d(100);
        QByteArray mixed = good;
        mixed[14 + 1 + 3] = 'N';  // trailer says STNP
        d.append(mixed + good);
        // Payload and checksum are intact here, so only the trailer's tag can cause the refusal.
        EXPECT_EQ(protocolOf(d), DashError::protocolError("trailer inválido"));
        EXPECT_EQ(d.next()->payload, "ok");
    }
    {
        STCPFrameDecoder d(100);
        QByteArray bad = good;
        // The first payload byte, right after the 12-byte header. The trailer keeps the sum of the
        // original bytes, so the two no longer agree.
        bad[12] = 'X';
        d.append(bad + good);
        EXPECT_EQ(protocolOf(d), DashError::badChecksum());
        EXPECT_EQ(d.next()->payload, "ok");
    }
}

TEST(AiMProtocol, CommandPayloadTable) {
    // The expected payloads are built byte by byte instead of with the program's own helpers, so a
    // mistake there can't cancel itself out. Bytes 8 and 10 hold the two numbers that
    // description() prints, 0x24/0x2 for the list.
    QByteArray list(64, '\0');
    list[8] = 0x24;
    list[10] = 0x02;
    list[24] = 1;
    const STCPFrame l = AiMProtocol::listRequest();
    EXPECT_EQ(l.tag, STCPTag::stnc);
    EXPECT_EQ(l.payload, list);

    QByteArray read(64, '\0');
    read[8] = 0x02;
    read[10] = 0x04;
    read[24] = 1;
    // The path starts at byte 32 and the bytes after it stay zero. "1:/mem/" takes 7 of the 32
    // bytes left, so the longest allowed name, 24 characters, still leaves one zero at the end.
    read.replace(32, 14, "1:/mem/a_1.xrz");
    const STCPFrame r = AiMProtocol::readFileRequest("a_1.xrz");
    EXPECT_EQ(r.tag, STCPTag::stnc);
    EXPECT_EQ(r.payload, read);

    EXPECT_EQ(AiMProtocol::hello().payload, hex("0000000006080000"));
    EXPECT_EQ(AiMProtocol::ack(65472).payload, hex("c0ff0000"));
    EXPECT_EQ(AiMProtocol::listSessions.description(), "0x24/0x2");
    EXPECT_EQ(AiMProtocol::readFile.description(), "0x2/0x4");
    EXPECT_EQ(AiMProtocol::readOnlyCommands().size(), 2);
}

TEST(AiMProtocol, InvalidNamesAreRefusedBeforeAnythingIsBuilt) {
    // In order: empty, one character too long, nothing before the extension, a space, a path
    // separator and a letter outside ASCII.
    for (const QString& name :
         {QString(), QString(25, 'a'), QStringLiteral(".xrz"), QStringLiteral("a b"),
          QStringLiteral("a/b"), QStringLiteral("ç.xrz")}) {
        try {
            AiMProtocol::readFileRequest(name);
            ADD_FAILURE() << name.toStdString();
        } catch (const DashError& e) {
            EXPECT_EQ(e, DashError::invalidFileName(name));
        }
        // The check by itself and the request builder must agree, so that callers can test a name
        // before they open a connection.
        EXPECT_FALSE(AiMProtocol::isValidSessionFileName(name));
    }
    EXPECT_TRUE(AiMProtocol::isValidSessionFileName(QString(24, 'a')));
}

TEST(AiMProtocol, HelloAnswersEchoesAndCommands) {
    // The version is the byte after the 06, here 9. The three refusals below change one thing
    // each: the tag, the length (nine bytes instead of eight) and the 06 itself.
    EXPECT_EQ(AiMProtocol::helloVersion({STCPTag::stcp, hex("0000000006090000")}), 9);
    EXPECT_FALSE(AiMProtocol::helloVersion({STCPTag::stnc, hex("0000000006090000")}));
    EXPECT_FALSE(AiMProtocol::helloVersion({STCPTag::stcp, hex("000000000609000000")}));
    EXPECT_FALSE(AiMProtocol::helloVersion({STCPTag::stcp, hex("0000000005090000")}));
    EXPECT_TRUE(AiMProtocol::isHelloEcho(AiMProtocol::hello()));
    // The payload matches but the tag does not: a dash that echoes the hello sends it back as the
    // same frame.
    EXPECT_FALSE(AiMProtocol::isHelloEcho({STCPTag::stnc, AiMProtocol::helloPayload()}));

    // A command payload has exactly 64 bytes; one fewer or one more gives no command instead of a
    // partly read one.
    EXPECT_FALSE(AiMProtocol::decodeCommand(QByteArray(63, '\0')));
    EXPECT_FALSE(AiMProtocol::decodeCommand(QByteArray(65, '\0')));
    const auto list = AiMProtocol::decodeCommand(AiMProtocol::listRequest().payload);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->first, AiMProtocol::listSessions);
    EXPECT_EQ(list->second, "");
    const auto read = AiMProtocol::decodeCommand(AiMProtocol::readFileRequest("a.xrz").payload);
    EXPECT_EQ(read->second, "1:/mem/a.xrz");
}

TEST(AiMProtocol, LittleEndianHelpersAndSecondsText) {
    EXPECT_EQ(LE::u32(0x01020304), hex("04030201"));
    EXPECT_EQ(LE::u32LE(hex("0001020304"), 1), 0x04030201u);
    // From offset 1 only three of the four bytes are left. This and the negative offset give an
    // empty result instead of reading outside the array.
    EXPECT_FALSE(LE::u32LE(hex("01020304"), 1));
    EXPECT_FALSE(LE::u32LE(hex("01020304"), -1));
    QByteArray b(8, '\0');
    // At most 3 bytes are written from index 2, so "abcdef" is cut to "abc" and the bytes after it
    // keep their zeros.
    LE::putCString(b, QStringLiteral("abcdef"), 2, 3);
    EXPECT_EQ(b, QByteArray("\0\0abc\0\0\0", 8));
    // Whole numbers keep one decimal, the form seen in the retry log lines ("2.0 s"); other values
    // keep the decimals they need.
    EXPECT_EQ(secondsText(3), "3.0");
    EXPECT_EQ(secondsText(2), "2.0");
    EXPECT_EQ(secondsText(0.05), "0.05");
    EXPECT_EQ(secondsText(1.5), "1.5");
}

TEST(SessionListParser, WrittenTableReadsBack) {
    DashSession a;
    a.fileName = "a_0001.xrz";
    a.size = 30021;
    a.date = "14/01/2025";
    a.time = "14:23:31";
    a.laps = 19;
    a.bestLapNumber = 8;
    a.bestLapMs = 55611;
    a.driver = "Ana";
    a.track = "Duvoz Eviz";
    DashSession b = a;
    b.fileName = "b.xrz";
    // A session without a best lap must give empty cells, not zeros, and come back from parse() as
    // absent values.
    b.bestLapNumber.reset();
    b.bestLapMs.reset();
    const QString csv = SessionListParser::csv({a, b});
    EXPECT_TRUE(
        csv.startsWith("name,size,date,hour,nlap,nbest,best,pilota,track_name,veicolo,"
                       "campionato,venue_type,mode,trk_type,motivolap,maxvel,device,"
                       "track_lat,track_lon,test_dur\r\n"));
    EXPECT_TRUE(
        csv.contains("b.xrz,30021,14/01/2025,14:23:31,19,,,Ana,Duvoz Eviz,,,,speed,closed,"
                     "stop,0,,0,0,0\r\n"));
    EXPECT_EQ(SessionListParser::parse(csv), (QList<DashSession>{a, b}));
    // An empty list still has its header line, so a reader can tell it from a missing table.
    EXPECT_EQ(SessionListParser::csv({}).count("\r\n"), 1);
}

TEST(SessionListParser, RowsAndNumbers) {
    // Covers a line before the header, semicolons as separators and fewer columns than csv()
    // writes. 12.5 is not a whole number and gives size 0, "+7" gives 7, and a best lap of 0 or a
    // time of -1 counts as absent. The notes.txt row is dropped because it names no .xrz file.
    const auto list = SessionListParser::parse(QStringLiteral(
        "garbage\nname;size;nlap;nbest;best\r\nX1.XRZ;12.5;+7;0;-1\r\nnotes.txt;1;1;1;1\r\n"));
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].fileName, "X1.XRZ");
    EXPECT_EQ(list[0].size, 0);
    EXPECT_EQ(list[0].laps, 7);
    EXPECT_FALSE(list[0].bestLapNumber);
    EXPECT_FALSE(list[0].bestLapMs);
}

TEST(DiscoveryReply, EncodedReadsBack) {
    DiscoveryReply r{"10.0.0.1",
                     "Demo7",
                     "1.2.3",
                     6013123,
                     "AiM-MYC6-6013123",
                     QStringLiteral("AiM-MYC6-6013123")};
    const QByteArray bytes = r.encoded();
    ASSERT_EQ(bytes.size(), 236);
    EXPECT_EQ(std::uint8_t(bytes[0]), 0xEC);
    EXPECT_EQ(bytes[4], 2);
    EXPECT_EQ(bytes.mid(84, 4), QByteArray("idn\x01"));
    EXPECT_EQ(DiscoveryReply::parse(bytes), r);
    EXPECT_EQ(r.model(), DeviceModel::myChron6);

    DiscoveryReply none = r;
    // The identifier is optional. When the reply has none, parse() looks for one in the Wi-Fi
    // name, so the value read back differs from the one encoded.
    none.aimIdentifier.reset();
    auto back = DiscoveryReply::parse(none.encoded());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->aimIdentifier, "AiM-MYC6-6013123");  // found in the Wi-Fi name

    DiscoveryReply badIp = r;
    // 300 does not fit an address byte, so the whole address is written as four zeros rather than
    // cut to a wrong but plausible one.
    badIp.reportedIP = "10.0.0.300";
    EXPECT_EQ(badIp.encoded().mid(8, 4), QByteArray(4, '\0'));
    EXPECT_EQ(DiscoveryReply::parse(badIp.encoded())->reportedIP, "0.0.0.0");

    EXPECT_FALSE(DiscoveryReply::parse(bytes.left(235)));
    // A reply of the right length is still refused when its first byte is not the expected 0xEC.
    QByteArray ed = bytes;
    ed[0] = char(0xED);
    EXPECT_FALSE(DiscoveryReply::parse(ed));
}

TEST(DiscoveryReply, ModelFromIdentifierOrWifiName) {
    DiscoveryReply r{"10.0.0.1", "x", "1.0.0", 1, "AiM-MYC5-1", std::nullopt};
    EXPECT_EQ(r.model(), DeviceModel::myChron5);
    // The Wi-Fi name still says MYC5, so myChron6 shows that the identifier is looked at first.
    r.aimIdentifier = QStringLiteral("AiM-M6-9");
    EXPECT_EQ(r.model(), DeviceModel::myChron6);
    // An identifier that matches no model gives unknown; the Wi-Fi name is used only when there is
    // no identifier at all.
    r.aimIdentifier = QStringLiteral("nada");
    EXPECT_EQ(r.model(), DeviceModel::unknown);
}

// Fault: an identifier longer than 40 bytes was written past the 236-byte reply.
TEST(DiscoveryReply, LongIdentifierStaysInsideTheReplyCutAtACharacter) {
    DiscoveryReply r{"10.0.0.1", "n", "1.0.0", 1, "", QStringLiteral("AiM-") + QString(60, 'x')};
    const QByteArray bytes = r.encoded();
    ASSERT_EQ(bytes.size(), 236);
    // The last byte stays zero to end the text, so 39 of the field's 40 bytes can hold characters:
    // "AiM-" and 35 of the 60 x's.
    EXPECT_EQ(bytes[235], '\0');
    EXPECT_EQ(DiscoveryReply::parse(bytes)->aimIdentifier, "AiM-" + QString(35, 'x'));

    // 38 ASCII bytes then "é" (2 bytes): the 40th byte would split it, so it goes whole.
    DiscoveryReply accented = r;
    accented.aimIdentifier = QStringLiteral("AiM-") + QString(34, 'y') + QStringLiteral("éz");
    const auto back = DiscoveryReply::parse(accented.encoded());
    EXPECT_EQ(back->aimIdentifier, "AiM-" + QString(34, 'y'));
    // U+FFFD is what decoding UTF-8 puts in place of half a character, so its absence shows that
    // the cut fell between two characters.
    EXPECT_FALSE(back->aimIdentifier->contains(QChar(0xFFFD)));

    DiscoveryReply exact = r;
    exact.aimIdentifier = QStringLiteral("AiM-") + QString(35, 'q');  // 39 bytes: whole
    EXPECT_EQ(DiscoveryReply::parse(exact.encoded())->aimIdentifier, exact.aimIdentifier);
}
