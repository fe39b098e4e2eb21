// The corner ruler's rename popup: it opens under the block that was clicked (also the second
// piece of a sector across the start line, or a piece left by a zoom), and saves through the model.
#include <gtest/gtest.h>

#include <QLineEdit>

#include "CardBench.h"
#include "ZavoraUI/analysis/charts/SectorRenameView.h"

using namespace zavora;
using namespace zavora::test;

TEST(CornerRuler, TheRenamePopupOpensUnderTheClickedPiece) {
    CardBench b({"gpsSpeed"});
    CornerRuler* ruler = b.card->ruler();
    // A second piece of a wrapping sector, as the ruler lays it out when zoom hides the first.
    RulerGeometry::Block second;
    second.segment = 0;
    second.sector = 0;
    second.piece = 1;
    second.x0 = 300;
    second.x1 = 420;
    ruler->rename(second);
    SectorRenameView* view = ruler->renameView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->number(), 1);
    EXPECT_EQ(ruler->renaming(), std::optional<int>(0));
    const int pieceCentre = ruler->mapToGlobal(QPoint(360, 0)).x();
    EXPECT_NEAR(view->geometry().center().x(), pieceCentre, 2);
    view->cancel();
    EXPECT_FALSE(ruler->renaming().has_value());
}

TEST(CornerRuler, ClickingABlockRenamesItsSectorAndAZoomedPieceStillOpensIt) {
    CardBench b({"gpsSpeed"});
    ASSERT_GE(b.model->segments().size(), 2) << "a sessão do teste deveria ter setores";
    CornerRuler* ruler = b.card->ruler();
    // Zoom into the middle of the second sector: only a piece of it remains on the ruler.
    const AnalysisSegment seg = b.model->segments().at(1);
    const double mid = (seg.from + seg.to) / 2;
    b.model->setRange(AxisRange{mid - 2, mid + 30});
    QCoreApplication::processEvents();
    const auto blocks = ruler->blocks();
    ASSERT_FALSE(blocks.empty());
    const RulerGeometry::Block block = blocks.front();
    EXPECT_EQ(block.sector, seg.index);
    QTest::mouseClick(ruler, Qt::LeftButton, {}, QPoint(int((block.x0 + block.x1) / 2), 10));
    SectorRenameView* view = ruler->renameView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->number(), seg.index + 1);
    view->field()->setText(QStringLiteral("  <b>Curva do lago</b> "));
    view->save();
    EXPECT_EQ(b.model->segments().at(1).name, QStringLiteral("<b>Curva do lago</b>"));
}
