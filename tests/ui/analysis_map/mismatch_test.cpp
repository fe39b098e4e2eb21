// A chosen map that does not fit the session: the card says so under its header and names the
// cause (a line too short, a lap driven elsewhere, a lap of another length, a lap that leaves the
// line), and the line goes once the map fits or the automatic sectors are chosen.
#include <gtest/gtest.h>

#include <QLabel>

#include "MapHelpers.h"
#include "ZavoraUI/analysis/map/TrackMapCard.h"

using namespace zavora;
using namespace zavora::test;

namespace {

TrackMap lineOf(const AnalysisData& data, std::int64_t lap, const QString& name) {
    TrackMap m =
        TrackMap::make(QStringLiteral("Kartódromo"), name, QString(), data.traces.at(lap), data,
                       [](const TrackCorner&, const GeoPoint&) { return std::nullopt; });
    m.setEqualSectors(3);
    return m;
}

TEST(MapMismatch, TheCauseIsNamed) {
    const AnalysisData data = squareData(timedLaps(4));
    const LapTrace& lap = data.traces.at(2);
    const TrackMap own = lineOf(data, 2, QStringLiteral("Própria"));
    TrackMap shortLine = own;
    shortLine.points.resize(6);  // 10 m
    TrackMap far = own;
    for (GeoPoint& p : far.points) p.lat += 0.01;  // 1.1 km north
    TrackMap longer = own;  // past the line by a fifth of a lap: a line over more than one turn
    longer.points.insert(longer.points.end(), own.points.begin() + 1,
                         own.points.begin() + std::ptrdiff_t(own.points.size() / 5));
    struct Case {
        const TrackMap& map;
        MapMismatch::Reason reason;
    } cases[] = {
        {shortLine, MapMismatch::Reason::shortLine},
        {far, MapMismatch::Reason::elsewhere},
        {longer, MapMismatch::Reason::length},
        {own, MapMismatch::Reason::path},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MapMismatch::reason(c.map, lap, data.origin), c.reason) << int(c.reason);
    // Without an origin only the lengths can be compared.
    EXPECT_EQ(MapMismatch::reason(far, lap, std::nullopt), MapMismatch::Reason::path);
}

TEST(MapMismatch, Texts) {
    struct Case {
        MapMismatch::Reason reason;
        double lap, line;
        QString why;
    } cases[] = {
        {MapMismatch::Reason::shortLine, 1004.6, 10,
         QStringLiteral("a linha do mapa é curta demais (10 m)")},
        {MapMismatch::Reason::elsewhere, 1004.6, 1010,
         QStringLiteral("a volta de referência não passa pela linha do mapa")},
        {MapMismatch::Reason::length, 1004.6, 912.2,
         QStringLiteral("a volta de referência tem 1005 m e a linha do mapa, 912 m")},
        {MapMismatch::Reason::path, 1004.6, 1000,
         QStringLiteral("a volta de referência sai da linha do mapa no caminho")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MapMismatch::text(QStringLiteral("Curvas <b>2</b>"), c.reason, c.lap, c.line),
                  QStringLiteral("O mapa \"Curvas <b>2</b>\" não serve para esta sessão: ") +
                      c.why + QStringLiteral(". Os setores mostrados são os automáticos."));
}

TEST(MapMismatch, TheCardSaysWhyTheChosenMapIsNotUsed) {
    Board b;
    b.open(4);
    const AnalysisData& data = b.state.sessions().front().data;
    TrackMap far = lineOf(data, 2, QStringLiteral("Outra <i>pista</i>"));
    for (GeoPoint& p : far.points) p.lat += 0.01;
    far = b.store.database().saveMap(far);
    const TrackMap own = b.store.database().saveMap(lineOf(data, 2, QStringLiteral("Oficial")));

    TrackMapCard card(b.context());
    card.resize(420, 420);
    card.show();
    QCoreApplication::processEvents();
    QLabel* why = card.mismatchLabel();
    ASSERT_TRUE(why);

    b.state.setChosenMap(far);
    b.state.refreshMaps(false);
    ASSERT_TRUE(b.state.mapMismatch());
    EXPECT_TRUE(why->isVisible());
    EXPECT_EQ(why->textFormat(), Qt::PlainText);
    EXPECT_EQ(why->text(),
              QStringLiteral("O mapa \"Outra <i>pista</i>\" não serve para esta sessão: a volta de "
                             "referência não passa pela linha do mapa. Os setores mostrados são os "
                             "automáticos."));
    // Below the header, above the map, within the card.
    EXPECT_LT(why->geometry().bottom(), card.canvas()->geometry().top());
    EXPECT_LE(why->geometry().right(), card.width());

    b.state.setChosenMap(own);
    b.state.refreshMaps(false);
    ASSERT_FALSE(b.state.mapMismatch());
    EXPECT_FALSE(why->isVisible());

    b.state.setChosenMap(far);
    b.state.refreshMaps(false);
    EXPECT_TRUE(why->isVisible());
    b.state.setChosenMap(std::nullopt);
    b.state.refreshMaps(false);
    EXPECT_FALSE(why->isVisible());
}

}  // namespace
