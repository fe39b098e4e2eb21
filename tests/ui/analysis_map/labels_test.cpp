// The track map card's sector badges: where they sit (a round 20-point badge 16 points outside
// the middle of its own sector, upright whatever the rotation), their help, and the rename popup a
// click opens (title, placeholder, current name; Salvar renames through the model, Escape and
// Cancelar leave the name alone; a click beside the badges opens nothing).
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "MapHelpers.h"
#include "ZavoraUI/analysis/charts/SectorRenameView.h"
#include "ZavoraUI/analysis/map/TrackMapCanvas.h"
#include "ZavoraUI/analysis/map/TrackMapCard.h"

using namespace zavora;
using namespace zavora::test;

namespace {

// Where a model point of the reference lap lands in the canvas widget: the fitted square of side
// D, turned clockwise by the rotation about its centre, centred on the widget.
QPointF onScreen(const MapFit& fit, QSizeF area, double degrees, double x, double y) {
    const double side = MapFit::canvasSide(area);
    QTransform t;
    t.translate(area.width() / 2, area.height() / 2);
    t.rotate(degrees);
    t.translate(-side / 2, -side / 2);
    return t.map(fit.project(x, y));
}

struct Shown {
    Board board;
    std::unique_ptr<TrackMapCard> card;
    explicit Shown(double rotation = 0) {
        board.open();
        board.store.database().setMapRotation(board.state.trackName(), rotation);
        card = std::make_unique<TrackMapCard>(board.context());
        card->resize(640, 480);
        card->move(40, 300);  // room above the badges for the rename popup
        card->show();
        QCoreApplication::processEvents();
        card->canvas()->grab();
    }
    TrackMapCanvas& canvas() { return *card->canvas(); }
    const AnalysisSegment& segment(int index) {
        for (const AnalysisSegment& s : board.state.segments())
            if (s.index == index) return s;
        throw std::out_of_range("segment");
    }
};

TEST(MapBadges, EachSitsRoundAndUprightBesideTheMiddleOfItsOwnSector) {
    for (const double rotation : {0.0, 20.0, 90.0, 215.0}) {
        SCOPED_TRACE(rotation);
        Shown s(rotation);
        AnalysisState& st = s.board.state;
        ASSERT_GE(st.segments().size(), 3);
        const LapTrace& ref = *st.traceRef(*st.reference());
        const QSizeF area(s.canvas().size());
        const MapFit fit = MapFit::viewFit(ref, rotation, 1, {0, 0}, area, {});
        const auto rects = s.canvas().labelRects();
        ASSERT_EQ(rects.size(), std::size_t(st.segments().size()));
        for (const auto& [index, r] : rects) {
            const AnalysisSegment& seg = s.segment(index);
            EXPECT_EQ(r.size(), QSizeF(20, 20)) << index;
            // 16 points out from the sector's middle point, and nearer to it than to any other
            // point of the lap: beside the trace, not over it.
            const auto mid = st.middle(seg);
            ASSERT_TRUE(mid);
            const QPointF m = onScreen(fit, area, rotation, mid->first, mid->second);
            const QPointF c = r.center();
            // A badge that would pass the edge of the map area is held inside it.
            const bool held = r.left() <= 1.001 || r.top() <= 1.001 ||
                              r.right() >= area.width() - 1.001 ||
                              r.bottom() >= area.height() - 1.001;
            EXPECT_TRUE(QRectF(QPointF(0, 0), area).contains(r)) << index;
            if (!held) EXPECT_NEAR(std::hypot(c.x() - m.x(), c.y() - m.y()), 16, 0.5) << index;
            double nearest = 1e9, at = -1;
            for (std::size_t i = 0; i < ref.x.size(); ++i) {
                const QPointF p = onScreen(fit, area, rotation, ref.x[i], ref.y[i]);
                const double d = std::hypot(c.x() - p.x(), c.y() - p.y());
                if (d < nearest) nearest = d, at = ref.distance[i];
            }
            EXPECT_GT(nearest, 10) << index;
            EXPECT_TRUE(seg.contains(at)) << index << " nearest at " << at;
            EXPECT_EQ(s.canvas().labelAt(c), index);
        }
    }
}

TEST(MapBadges, TheHelpNamesTheSectorOrItsNumber) {
    struct Case {
        int number;
        QString name;
        QString help;
    } cases[] = {
        {2, QStringLiteral("Curva 2"), QStringLiteral("Curva 2: clique para renomear")},
        {3, QString(), QStringLiteral("Setor 3: clique para renomear")},
        {12, QStringLiteral("Reta dos boxes"),
         QStringLiteral("Reta dos boxes: clique para renomear")},
    };
    for (const Case& c : cases) EXPECT_EQ(TrackMapCanvas::labelHelp(c.number, c.name), c.help);
}

TEST(MapBadges, AClickOpensTheRenamePopupAndSalvarRenamesTheSector) {
    Shown s;
    const auto rects = s.canvas().labelRects();
    ASSERT_GE(rects.size(), 2u);
    const auto [index, r] = rects[1];
    const QString before = s.segment(index).name;

    // Beside the badges nothing opens.
    ASSERT_FALSE(s.canvas().labelAt(QPointF(1, 1)));
    EXPECT_FALSE(s.canvas().renameAt(QPointF(1, 1)));
    EXPECT_FALSE(s.canvas().renameView());

    QTest::mouseClick(&s.canvas(), Qt::LeftButton, {}, r.center().toPoint());
    SectorRenameView* view = s.canvas().renameView();
    ASSERT_TRUE(view);
    EXPECT_EQ(s.canvas().renaming(), index);
    EXPECT_EQ(view->number(), index + 1);
    const auto labels = view->findChildren<QLabel*>();
    ASSERT_FALSE(labels.isEmpty());
    EXPECT_EQ(labels.front()->text(), QStringLiteral("Nome do setor %1").arg(index + 1));
    EXPECT_EQ(view->field()->placeholderText(), QStringLiteral("Setor %1").arg(index + 1));
    EXPECT_EQ(view->field()->text(), before);
    // Above the badge, so the sector stays in view.
    EXPECT_LE(view->geometry().bottom(), s.canvas().mapToGlobal(r.topLeft().toPoint()).y());
    QStringList buttons;
    for (QPushButton* b : view->findChildren<QPushButton*>()) buttons << b->text();
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("Cancelar"), QStringLiteral("Salvar")}));

    view->field()->setText(QStringLiteral("Reta dos boxes"));
    for (QPushButton* b : view->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Salvar")) b->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(s.canvas().renameView());
    EXPECT_FALSE(s.canvas().renaming());
    EXPECT_EQ(s.segment(index).name, QStringLiteral("Reta dos boxes"));
    EXPECT_EQ(s.board.store.database().maps().size(), 1);
}

TEST(MapBadges, EscapeOrCancelarLeaveTheNameAsItWas) {
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape);
        Shown s;
        const auto [index, r] = s.canvas().labelRects().front();
        const QString before = s.segment(index).name;
        ASSERT_TRUE(s.canvas().renameAt(r.center()));
        SectorRenameView* view = s.canvas().renameView();
        ASSERT_TRUE(view);
        view->field()->setText(QStringLiteral("Não fica"));
        if (escape) {
            QTest::keyClick(view, Qt::Key_Escape);
        } else {
            for (QPushButton* b : view->findChildren<QPushButton*>())
                if (b->text() == QStringLiteral("Cancelar")) b->click();
        }
        QCoreApplication::processEvents();
        EXPECT_FALSE(s.canvas().renameView());
        EXPECT_FALSE(s.canvas().renaming());
        EXPECT_EQ(s.segment(index).name, before);
        EXPECT_TRUE(s.board.store.database().maps().isEmpty());
    }
}

// The card closed while its rename popup is open: the popup goes with it and renames nothing.
TEST(MapBadges, ClosingTheCardWithThePopupOpenRenamesNothing) {
    Shown s;
    const auto [index, r] = s.canvas().labelRects().front();
    const QString before = s.segment(index).name;
    ASSERT_TRUE(s.canvas().renameAt(r.center()));
    QPointer<SectorRenameView> view = s.canvas().renameView();
    ASSERT_TRUE(view);
    view->field()->setText(QStringLiteral("Não fica"));
    s.card.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(view);
    EXPECT_EQ(s.segment(index).name, before);
    EXPECT_TRUE(s.board.store.database().maps().isEmpty());
}

}  // namespace
