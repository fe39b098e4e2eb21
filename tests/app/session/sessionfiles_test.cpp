// The application's session-file wrappers: reading XRK, XRZ and ".alf" files by extension through
// the real core, the failures and their texts, the session records' look-ups and sampling, and the
// session's wire readers and writers.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <limits>

#include "../qt_print.h"
#include "Thrown.h"
#include "alfano/AlfanoError.h"
#include "bridge/Nucleo.h"
#include "devices/DashError.h"
#include "fixture.h"
#include "session/AlfanoReader.h"
#include "session/FileReadError.h"
#include "session/SessionWire.h"
#include "session/XRKError.h"
#include "session/XRKReader.h"
#include "session/Zlib.h"

using namespace zavora;

namespace {

// Makes a deep copy, as this QByteArray constructor does, so the result stays valid after the
// writer's buffer, often a temporary, has gone.
QByteArray qbytes(const fixture::Bytes& b) {
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

class Files : public ::testing::Test {
protected:
    // The extension in name decides how XRKReader::read treats the bytes, so it matters as much as
    // the content. The QFile closes on leaving scope, which flushes the data before the caller
    // opens the returned path. Writing to an existing name replaces that file.
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // gtest builds a new fixture object for each test, so tests can reuse file names without
    // meeting one another's files.
    QTemporaryDir dir;
};

using velmora_test::thrown;

// Reads what a writer wrote, as a reply output.
template <class F>
auto readBack(const WireWriter& w, F&& read) {
    // The zero byte takes the place of a reply's leading byte; offsets into w.bytes() do not count
    // it. data is a named local because the reader gets a pointer into it, so the bytes must live
    // until read returns.
    const QByteArray data = QByteArray(1, '\0') + w.bytes();
    WireReader r({reinterpret_cast<const std::uint8_t*>(data.constData()),
                  static_cast<std::size_t>(data.size())});
    return read(r);
}

TEST_F(Files, XrkAndItsXrzInCapitalsGiveTheSameSession) {
    // Four laps come out as an out lap, two timed laps and an in lap, which the lap checks below
    // rely on.
    const fixture::Scenario sc = fixture::basic_scenario(4, 30);
    const fixture::Bytes xrk = fixture::make_xrk(sc);
    const XRKSession a = XRKReader::read(write("sessao.xrk", qbytes(xrk)));
    const XRKSession b = XRKReader::read(write("sessao.XRZ", qbytes(fixture::make_xrz(xrk))));
    EXPECT_EQ(a.laps, b.laps);
    EXPECT_EQ(a.gps, b.gps);
    ASSERT_EQ(a.channels.size(), b.channels.size());
    for (std::size_t i = 0; i < a.channels.size(); ++i) {
        EXPECT_EQ(a.channels[i].id, b.channels[i].id);
        EXPECT_EQ(a.channels[i].times, b.channels[i].times);
    }
    EXPECT_EQ(a.track, QStringLiteral("Kartódromo Teste"));
    ASSERT_EQ(a.laps.size(), 4u);
    EXPECT_EQ(a.laps[0].kind, XRKLap::Kind::out);
    EXPECT_EQ(a.laps[3].kind, XRKLap::Kind::in);
    EXPECT_EQ(a.timedLaps().size(), 2u);
    const TelemetryChannel* speed = a.channel(QStringLiteral("gpsSpeed"));
    ASSERT_NE(speed, nullptr);
    // The scenario's speed is in m/s and the channel's in km/h, hence the factor 3.6.
    EXPECT_NEAR(*speed->valueAt(10.05), sc.speed * 3.6, 0.05);
    EXPECT_EQ(a.channel(QStringLiteral("nada")), nullptr);
}

// A session whose reply is tens of megabytes: the file is read straight into the request, the
// inflated XRZ goes to the parser where the core put it, and the reply's pages are handed back as
// its channels are read. Every channel must still come out as the plain path reads it.
TEST_F(Files, LongSessionsReadInPlaceGiveWhatThePlainPathGives) {
    // Six laps of 100 s last 600 s, so 1 kHz gives the 600,000 samples below; an 8-byte time and
    // an 8-byte value per sample make 9.6 MB.
    fixture::Scenario sc = fixture::basic_scenario(6, 100);
    for (std::uint16_t c = 0; c < 3; ++c) {
        fixture::ChannelDef d;
        d.index = static_cast<std::uint16_t>(10 + c);
        d.short_name = "Acc" + std::to_string(c);
        d.size = 4;
        d.interval_us = 1000;  // 1 kHz: 600,000 samples, 9.6 MB of reply each
        // c is captured by value because the scenario keeps the function and calls it after this
        // iteration has ended. The factor c + 1 gives the three channels different curves, so
        // swapped channels would fail the comparison.
        sc.channels.push_back({d, [c](double t) { return 1000 * std::sin(t * (c + 1)) + 1; }, 500});
    }
    const fixture::Bytes xrk = fixture::make_xrk(sc);
    // parse takes the XRK bytes from memory, with no file and no inflating; its session is the
    // reference for both files below.
    const XRKSession plain = XRKReader::parse(qbytes(xrk));
    ASSERT_EQ(plain.channels.size(), 17u);  // ten from GPS, four of the scenario, three here
    for (const QString& name : {QStringLiteral("longa.xrk"), QStringLiteral("longa.xrz")}) {
        const bool z = name.endsWith(QLatin1String("xrz"));
        const XRKSession s = XRKReader::read(write(name, qbytes(z ? fixture::make_xrz(xrk) : xrk)));
        EXPECT_EQ(s.laps, plain.laps) << qPrintable(name);
        EXPECT_EQ(s.gps, plain.gps) << qPrintable(name);
        ASSERT_EQ(s.channels.size(), plain.channels.size()) << qPrintable(name);
        for (std::size_t i = 0; i < s.channels.size(); ++i) {
            EXPECT_EQ(s.channels[i].id, plain.channels[i].id);
            EXPECT_EQ(s.channels[i].times, plain.channels[i].times) << i;
            const auto& a = s.channels[i].values;
            const auto& b = plain.channels[i].values;
            ASSERT_EQ(a.size(), b.size()) << i;
            // Compares bit patterns, so a NaN matches an identical NaN and 0.0 differs from -0.0,
            // neither of which holds with ==. The size assertion above has to come first, as it
            // keeps memcmp inside b.
            EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(double))) << i;
        }
    }
}

TEST_F(Files, XrzHoldingPlainXrkFailsToInflateWithTheHeaderText) {
    const fixture::Bytes xrk = fixture::make_xrk(fixture::basic_scenario(3, 5));
    // The name alone sends these bytes to the inflater: good XRK content under .xrz is not
    // detected and parsed as it stands.
    auto e = thrown<DashError>([&] { XRKReader::read(write("x.xrz", qbytes(xrk))); });
    EXPECT_EQ(e.kind(), DashError::Kind::decompressionFailed);
    EXPECT_EQ(e.detail(), QStringLiteral("cabeçalho zlib inválido"));
}

TEST_F(Files, FileFailuresMapToTheirErrorsAndTexts) {
    auto e = thrown<XRKError>([&] { XRKReader::read(write("curto.xrk", QByteArray(10, '<'))); });
    EXPECT_EQ(e.kind(), XRKError::Kind::notXRK);
    EXPECT_EQ(e.errorDescription(), QStringLiteral("Este arquivo não é um .xrk do MyChron."));

    // An unfinished download is parsed as XRK whatever it holds.
    const fixture::Bytes xrz = fixture::make_xrz(fixture::make_xrk(fixture::basic_scenario(3, 5)));
    // The last extension is .part, so the .xrz before it starts no inflation; the compressed bytes
    // reach the XRK parser and give notXRK instead of decompressionFailed.
    auto part = thrown<XRKError>([&] { XRKReader::read(write("s.xrz.part", qbytes(xrz))); });
    EXPECT_EQ(part.kind(), XRKError::Kind::notXRK);

    // One writer grows through three cases, so their order matters. A text alone has no laps;
    // adding a lap moves the failure on to the missing GPS; two stray bytes at the end then give
    // damaged, which wins although GPS is still missing.
    fixture::XrkWriter w;
    w.text("RCR", "Ana");
    auto noLaps = thrown<XRKError>([&] { XRKReader::parse(qbytes(w.bytes())); });
    EXPECT_EQ(noLaps.errorDescription(),
              QStringLiteral("Nenhuma volta foi encontrada nesta sessão."));
    w.lap(1, 1000, 0, 1000);
    auto noGps = thrown<XRKError>([&] { XRKReader::parse(qbytes(w.bytes())); });
    EXPECT_EQ(noGps.errorDescription(),
              QStringLiteral("Esta sessão não tem GPS suficiente para a análise."));
    w.raw({'x', 'y'});
    auto damaged = thrown<XRKError>([&] { XRKReader::parse(qbytes(w.bytes())); });
    EXPECT_EQ(damaged.errorDescription(),
              QStringLiteral("O arquivo .xrk está incompleto ou danificado."));

    // Codes 0 and 7 both fall back to damaged, so an unexpected number still yields a kind with a
    // text.
    EXPECT_EQ(XRKError::fromCode(0).kind(), XRKError::Kind::damaged);
    EXPECT_EQ(XRKError::fromCode(7).kind(), XRKError::Kind::damaged);

    // No file has this name, so the failure comes from opening it and carries Qt's file error
    // instead of an XRKError.
    auto missing = thrown<FileReadError>([&] { XRKReader::read(dir.filePath("nada.xrk")); });
    EXPECT_EQ(missing.error, QFileDevice::OpenError);
}

TEST_F(Files, AlfFilesGoToTheAlfanoReader) {
    const XRKSession s = XRKReader::read(write("a.alf", qbytes(fixture::make_alf({}))));
    EXPECT_EQ(s.driver, QStringLiteral("Piloto"));
    EXPECT_EQ(s.laps.size(), 4u);
    EXPECT_NE(s.channel(QStringLiteral("RPM")), nullptr);

    // XRK bytes in an ".alf" file never reach the XRK reader.
    const fixture::Bytes xrk = fixture::make_xrk(fixture::basic_scenario(3, 5));
    // The extension is matched without regard to case here too. Callers of XRKReader::read must
    // therefore expect an AlfanoError as well as an XRKError.
    auto e = thrown<AlfanoError>([&] { XRKReader::read(write("b.ALF", qbytes(xrk))); });
    EXPECT_EQ(e.kind(), AlfanoError::Kind::invalidFile);
    EXPECT_EQ(e.errorDescription(), QStringLiteral("Arquivo do Alfano inválido."));

    // With no laps, the Alfano reader reports the failure as an XRKError, so its callers have to
    // handle both error types.
    fixture::AlfanoScenario few;
    few.laps = 0;
    few.lead = 10;
    few.tail = 5;
    auto g = thrown<XRKError>([&] { AlfanoReader::parse(qbytes(fixture::make_alf(few))); });
    EXPECT_EQ(g.kind(), XRKError::Kind::noGPS);
}

TEST(AlfanoErrors, OnlyTimeoutAndDisconnectionMeanTheLoggerIsGone) {
    using K = AlfanoError::Kind;
    // The kinds are listed by hand: a new one goes unchecked until it is added here.
    for (K k : {K::shortReply, K::badChecksum, K::timeout, K::notConnected, K::bluetoothOff,
                K::bluetoothDenied, K::noAdapter, K::bluetoothServiceMissing, K::invalidFile, K::unknownSession, K::pinRejected}) {
        const AlfanoError e(k);
        EXPECT_EQ(e.deviceIsGone(), k == K::timeout || k == K::notConnected);
        EXPECT_FALSE(e.errorDescription().isEmpty());
    }
    EXPECT_EQ(AlfanoError(K::badChecksum).errorDescription(),
              QStringLiteral("Dados do Alfano corrompidos na transmissão."));
}

TEST(AlfanoErrors, CoreFailuresAreTranslatedByDomainAndCode) {
    // rethrowTranslated takes no argument and works on the exception being handled, so f must
    // first be thrown and caught. The outer catch keeps whatever comes out, letting the caller
    // rethrow it and sort it by type.
    auto translate = [](Nucleo::Failure f) -> std::exception_ptr {
        try {
            try {
                throw f;
            } catch (...) {
                AlfanoError::rethrowTranslated();
            }
        } catch (...) {
            return std::current_exception();
        }
    };
    // Folds the outcome into one int: an AlfanoError gives its kind, an XRKError its kind plus 100
    // so that the two enums cannot be confused, and -1 means the Failure came through
    // untranslated.
    auto alfano = [&](std::uint32_t d, std::uint32_t c) {
        try {
            std::rethrow_exception(translate(Nucleo::Failure(d, c, {})));
        } catch (const AlfanoError& e) {
            return static_cast<int>(e.kind());
        } catch (const XRKError& e) {
            return 100 + static_cast<int>(e.kind());
        } catch (const Nucleo::Failure&) {
            return -1;
        }
    };
    EXPECT_EQ(alfano(3, 1), static_cast<int>(AlfanoError::Kind::shortReply));
    EXPECT_EQ(alfano(3, 2), static_cast<int>(AlfanoError::Kind::badChecksum));
    EXPECT_EQ(alfano(3, 9), static_cast<int>(AlfanoError::Kind::invalidFile));
    EXPECT_EQ(alfano(1, 4), 100 + static_cast<int>(XRKError::Kind::noGPS));
    EXPECT_EQ(alfano(99, 1), -1);
}

TEST(ZlibWrapper, StoredStreamInflatesBackAndChecksumsMatch) {
    // A deflate stored block has a 16-bit length and holds at most 65,535 bytes, so 65,536 needs a
    // second block. Size 0 checks that empty input still makes a complete stream.
    for (qsizetype n : {0, 3, 65536}) {
        QByteArray data(n, 'v');
        EXPECT_EQ(Zlib::inflate(Zlib::storedStream(data)), data);
    }
    // Adler-32 starts its low sum at 1, which is the whole result for empty input. The nine
    // letters below add up to 919, so their low half is 920, or 0x0398.
    EXPECT_EQ(Zlib::adler32(QByteArray()), 1u);
    EXPECT_EQ(Zlib::adler32(QByteArray("Wikipedia")), 0x11E60398u);
    // A zlib stream needs a 2-byte header and a 4-byte checksum, so 5 bytes cannot hold one. These
    // bytes are no valid header either; the text shows that the length is checked first.
    auto e = thrown<DashError>([] { Zlib::inflate(QByteArray(5, 'x')); });
    EXPECT_EQ(e.detail(), QStringLiteral("stream curto demais"));
}

TEST(SessionRecords, BestLapIsTheEarliestShortestTimedLap) {
    XRKSession s;
    EXPECT_TRUE(s.driver.isEmpty() && s.laps.empty() && s.channels.empty() && s.gps.empty());
    // Timed laps of 61.2 s, 60.9 s and 60.9 s (equal durations: the earlier one wins).
    s.laps = {{1, 0, 70, XRKLap::Kind::out},
              {2, 0, 61.2, XRKLap::Kind::timed},
              {3, 0, 60.9, XRKLap::Kind::timed},
              {4, 0, 60.9, XRKLap::Kind::timed},
              {5, 0, 10, XRKLap::Kind::in}};
    // The in lap lasts just 10 s and would win if bestLap looked beyond timed laps.
    ASSERT_TRUE(s.bestLap());
    EXPECT_EQ(s.bestLap()->number, 3);
    XRKSession none;
    none.laps = {{1, 0, 10, XRKLap::Kind::out}, {2, 10, 20, XRKLap::Kind::in}};
    EXPECT_FALSE(none.bestLap());
}

TEST(SessionRecords, ValueAtSamplesAsTheCoreDoes) {
    TelemetryChannel c;
    c.times = {1.0, 1.5};
    c.values = {3, 9};
    // Linear interpolation: 1.4 lies 0.8 of the way from 1.0 to 1.5, so the value is 3 + 0.8 * 6 =
    // 7.8. A stepped channel instead holds the earlier sample, 3.
    EXPECT_NEAR(*c.valueAt(1.4), 7.8, 1e-12);
    c.stepped = true;
    EXPECT_EQ(*c.valueAt(1.4), 3);
    // The samples are now 1.6 s apart and the point between them gets no value, even though
    // stepped is still set and could have held the earlier one.
    c.times = {0, 1.6};
    EXPECT_FALSE(c.valueAt(0.8));
    c.times = {0, 10, 20};
    c.values = {1, 2, std::numeric_limits<double>::quiet_NaN()};
    // A time that falls exactly on a sample has its value however far away the neighbours are; 15,
    // inside a 10 s gap, and -1, before the first sample, have none.
    EXPECT_EQ(*c.valueAt(10), 2);
    EXPECT_FALSE(c.valueAt(15));
    EXPECT_FALSE(c.valueAt(-1));
}

TEST(SessionWireFormat, GpsListRoundTripsAndAbsentCourseIsFlagZero) {
    std::vector<GPSSample> fixes = {GPSSample(1, -23.5, -46.6, 10),
                                    GPSSample(1.1, -23.6, -46.7, 11)};
    fixes[1].course = 0.5;
    fixes[1].satellites = 9;
    WireWriter w;
    SessionWire::gps(w, fixes);
    EXPECT_EQ(readBack(w, [](WireReader& r) { return SessionWire::gps(r); }), fixes);
    const QByteArray b = w.bytes();
    // The count takes 4 bytes. Eight columns follow, each with a 4-byte count and two 8-byte
    // values, 20 bytes in all; the course column's own count takes 4 more. The first flag is thus
    // at 4 + 160 + 4 = 168.
    EXPECT_EQ(b.at(4 + 8 * 20 + 4), 0);  // first course flag
}

TEST(SessionWireFormat, ShortColumnIsMalformedAndOddLapKindReadsTimed) {
    WireWriter w;
    // Writes the GPS layout by hand for two fixes. The fourth of the eight plain columns has one
    // value instead of two, and the rest is well formed, so the length mismatch is what raises
    // Malformed.
    w.u32(2);
    const std::vector<double> two = {1, 2}, one = {1};
    for (int i = 0; i < 3; ++i) w.f64s(two);
    w.f64s(one);
    for (int i = 0; i < 4; ++i) w.f64s(two);
    const std::vector<std::optional<double>> course(2);
    w.optF64s(course);
    EXPECT_THROW(readBack(w, [](WireReader& r) { return SessionWire::gps(r); }),
                 WireReader::Malformed);

    WireWriter l;
    SessionWire::laps(l, {{1, 0, 60, XRKLap::Kind::out}, {2, 60, 120, XRKLap::Kind::in}});
    QByteArray bytes = l.bytes();
    EXPECT_EQ(readBack(l, [](WireReader& r) { return SessionWire::laps(r); }).at(1).kind,
              XRKLap::Kind::in);
    // A lap is its number, two times and a kind byte. The kind 7 matches no lap kind, and the
    // reader takes it as timed instead of rejecting the lap.
    WireWriter odd;
    odd.i64(7);
    odd.f64(0);
    odd.f64(1);
    odd.u8(7);
    EXPECT_EQ(readBack(odd, [](WireReader& r) { return SessionWire::lap(r); }).kind,
              XRKLap::Kind::timed);
}

TEST(SessionWireFormat, NonFiniteSatellitesReadAsZero) {
    std::vector<GPSSample> fixes = {GPSSample(0, 1, 2, 3)};
    WireWriter w;
    SessionWire::gps(w, fixes);
    QByteArray b = w.bytes();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // With one fix a column takes 12 bytes, so this skips the count, five columns and the sixth
    // column's count to reach the satellites value at 68. Converting a NaN to an integer is
    // undefined in C++, so the reader has to catch it first. memcpy avoids an unaligned write.
    std::memcpy(b.data() + 4 + 5 * 12 + 4, &nan, 8);
    const QByteArray data = QByteArray(1, '\0') + b;
    WireReader r({reinterpret_cast<const std::uint8_t*>(data.constData()),
                  static_cast<std::size_t>(data.size())});
    EXPECT_EQ(SessionWire::gps(r).at(0).satellites, 0);
}

TEST(SessionWireFormat, ChannelsAndOptionalGpsRoundTripThroughTheCore) {
    // Operation 11 reads the GPS list we write and answers a channel list we read.
    std::vector<GPSSample> fixes;
    for (int i = 0; i < 8; ++i) fixes.emplace_back(i * 0.1, -23.7 + i * 1e-5, -46.7, 10);
    // The first function fills the request and the second reads the reply, so one call exercises
    // both our GPS writer and our channel reader against the core.
    auto channels = Nucleo::call(
        Nucleo::Op::gpsChannels, [&](WireWriter& w) { SessionWire::gps(w, fixes); },
        [](WireReader& r) { return SessionWire::channels(r); });
    ASSERT_EQ(channels.size(), 10u);
    EXPECT_EQ(channels[0].id, QStringLiteral("gpsSpeed"));
    // A constant 10 m/s is 36 km/h.
    EXPECT_EQ(channels[0].values[3], 36);
    WireWriter w;
    // An absent list is a single zero flag with no count after it.
    SessionWire::optGPS(w, std::nullopt);
    EXPECT_EQ(w.bytes(), QByteArray(1, '\0'));
    WireWriter c;
    SessionWire::channels(c, channels);
    auto back = readBack(c, [](WireReader& r) { return SessionWire::channels(r); });
    ASSERT_EQ(back.size(), channels.size());
    EXPECT_EQ(back[0], channels[0]);
}

}  // namespace
