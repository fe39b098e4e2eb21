// The sessions table at the widths people use, with the inspector open and closed: the columns
// fit the visible width without a sideways scroll bar, the date and the track always read whole
// enough, and the least telling columns give way first when the room is short.
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QLabel>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QToolTip>

#include "Support.h"
#include "ZavoraUI/database/DatabaseTable.h"
#include "ZavoraUI/database/ScreenRules.h"
#include "ZavoraUI/kit/ColumnKit.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/LinkButton.h"
#include "ZavoraUI/kit/ResizableHeader.h"

using namespace zavora;
using namespace zavora::test;

namespace {

// The ids of the columns the table draws, in order.
QStringList drawn(Tab& t) {
    QStringList out;
    ColumnKit* kit = t.table()->columns();
    for (const TableColumn& c : kit->columns()) {
        if (!kit->header()->isSectionHidden(kit->section(c.id))) out << c.id;
    }
    return out;
}

}  // namespace

TEST(ColumnFit, TheTableFitsItsWidthWithAndWithoutTheInspector) {
    // The tab's width is the window's less the icon rail (57 px): 1000, 1200 and 1440 px windows.
    const QStringList every = {"date", "file", "driver", "championship", "track",
                               "kart", "best", "laps",   "device"};
    struct Case {
        int tab;
        bool inspector;
        QStringList columns;
    };
    const Case cases[] = {
        {943, false, {"date", "driver", "track", "best"}},
        {943, true, {"date", "track"}},
        {1143, false, {"date", "driver", "championship", "track", "kart", "best", "laps"}},
        {1143, true, {"date", "driver", "track"}},
        {1383, false, every},
        {1383, true, {"date", "driver", "championship", "track", "kart", "best"}},
    };
    for (const Case& c : cases) {
        Tab t;
        t.windowSize = QSize(c.tab, 760);
        t.window->resize(t.windowSize);
        spin();
        if (c.inspector) t.state->setSelection({t.staged.joaoMarch});
        spin();
        ASSERT_EQ(t.inspector() != nullptr, c.inspector);
        // The window keeps the width asked: nothing on the screen holds it wider.
        ASSERT_EQ(t.window->width(), c.tab);
        const std::string why =
            std::to_string(c.tab) + (c.inspector ? " with the inspector" : " without it");
        EXPECT_EQ(drawn(t).join(u' ').toStdString(), c.columns.join(u' ').toStdString()) << why;
        QTableView* v = t.table()->view();
        EXPECT_FALSE(v->horizontalScrollBar()->isVisible()) << why;
        // Every column drawn at least at its squeezed width, the drawn ones filling the width.
        ColumnKit* kit = t.table()->columns();
        int sum = 0;
        for (int s = 0; s < kit->header()->count(); ++s) {
            if (!kit->header()->isSectionHidden(s)) sum += kit->header()->sectionSize(s);
        }
        for (const TableColumn& col : kit->columns()) {
            const int s = kit->section(col.id);
            if (kit->header()->isSectionHidden(s)) continue;
            EXPECT_GE(kit->header()->sectionSize(s), col.squeezedWidth())
                << why << " " << col.id.toStdString();
        }
        EXPECT_EQ(sum, v->viewport()->width()) << why;
    }
}

// At a 1000 px window with the inspector open, "Todas as sessões" does not fit beside the count:
// it is cut with "…" (whole under the pointer), the count beside it stays whole, and the table
// keeps the width it has with a short title.
TEST(ColumnFit, ATitleWithoutRoomIsCutWithAnEllipsisAndLeavesTheTableItsWidth) {
    Tab t;
    t.windowSize = QSize(943, 760);
    t.window->resize(t.windowSize);
    spin();
    t.state->setSelection({t.staged.joaoMarch});
    spin();
    ASSERT_TRUE(t.inspector());
    QLabel* title = t.view()->titleLabel();
    QLabel* count = t.view()->countLabel();
    ASSERT_EQ(title->text(), QStringLiteral("Todas as sessões"));
    const int whole = title->fontMetrics().horizontalAdvance(title->text());
    ASSERT_LT(title->width(), whole) << "the title fits at this width: the case shows nothing";
    EXPECT_GT(title->width(), title->fontMetrics().horizontalAdvance(QStringLiteral("Todas…")));
    // The count reads whole, after the title.
    EXPECT_GE(count->x(), title->geometry().right());
    EXPECT_GE(count->width(), count->sizeHint().width());
    // The cut title is whole under the pointer.
    QHelpEvent help(QEvent::ToolTip, QPoint(4, 4), title->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(title, &help);
    EXPECT_EQ(QToolTip::text(), title->text());
    QToolTip::hideText();
    // The same table with a short title: the title takes no width from it.
    const int table = t.table()->width();
    title->setText(QStringLiteral("X"));
    spin();
    EXPECT_EQ(t.table()->width(), table);
}

// A long name in a column that other columns have room to spare for is drawn whole: on a wide
// window the driver column takes the room its texts need ("Rafael…ura Jr" before) from the
// columns wider than their own texts (here the track's spare room), and the table still fits.
TEST(ColumnFit, ALongNameTakesTheRoomOtherColumnsSpare) {
    const QString name = QStringLiteral("Rafael Albuquerque Ventura Jr");
    Tab t;
    t.windowSize = QSize(1600, 760);
    t.window->resize(t.windowSize);
    spin();
    t.db().update({t.staged.anaMarch}, [&](SessionTags& tags) { tags.driver = name; });
    spin();
    ColumnKit* kit = t.table()->columns();
    const int s = kit->section(QStringLiteral("driver"));
    ASSERT_FALSE(kit->header()->isSectionHidden(s));
    const double need = QFontMetricsF(Fonts::sans(Fonts::body)).horizontalAdvance(name) +
                        ResizableHeader::textInset + ResizableHeader::trailingSpace;
    EXPECT_GE(kit->header()->sectionSize(s), need);
    // Still every column and no sideways scroll bar: the room came from the others' spare.
    EXPECT_EQ(drawn(t).size(), 9);
    QTableView* v = t.table()->view();
    EXPECT_FALSE(v->horizontalScrollBar()->isVisible());
    int sum = 0;
    for (int i = 0; i < kit->header()->count(); ++i)
        if (!kit->header()->isSectionHidden(i)) sum += kit->header()->sectionSize(i);
    EXPECT_EQ(sum, v->viewport()->width());
}
