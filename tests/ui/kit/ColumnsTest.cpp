// The column kit: the widths text (decoding, clamping, encoding), the layout, fitting and resize
// rules, the hidden-columns text with columns that cannot be hidden, the columns menu, the kit on
// a real QTableView (our own resizes are not stored, a user's drag is, both texts survive a
// rebuild of the table, a narrow table squeezes before it scrolls), one header size, and the
// elision that keeps what tells texts apart.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include "ZavoraUI/kit/ColumnKit.h"
#include "ZavoraUI/kit/ColumnWidths.h"
#include "ZavoraUI/kit/ColumnsMenu.h"
#include "ZavoraUI/kit/Elide.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/HiddenColumns.h"
#include "ZavoraUI/kit/ResizableHeader.h"
#include "support/Settings.h"

using namespace zavora;

namespace {

TableColumn col(const char* id, double width, double minWidth = 44, bool flexible = false,
                bool hideable = true) {
    return {QString::fromLatin1(id),
            QString::fromLatin1(id).toUpper(),
            width,
            minWidth,
            flexible,
            hideable};
}

// The downloads table's columns: "date" and "status" cannot be hidden, "status" is flexible.
QList<TableColumn> sessionColumns() {
    return {col("date", 94, 44, false, false),
            col("time", 58),
            col("file", 98),
            col("driver", 74),
            col("track", 104),
            col("best", 92),
            col("laps", 112),
            col("status", 116, 90, true, false)};
}

QMap<QString, double> map(std::initializer_list<std::pair<const char*, double>> pairs) {
    QMap<QString, double> out;
    for (const auto& [k, v] : pairs) out.insert(QString::fromLatin1(k), v);
    return out;
}

}  // namespace

TEST(ColumnWidths, DecodesOnlyObjectsOfNumbersAndClampsWidths) {
    struct Case {
        const char* text;
        QMap<QString, double> stored;
    };
    const Case cases[] = {
        {"", {}},
        {"{}", {}},
        {"{\"date\":104,\"file\":96}", map({{"date", 104}, {"file", 96}})},
        {"{\"date\":0}", map({{"date", 1}})},
        {"{\"date\":-50}", map({{"date", 1}})},
        {"{\"date\":5000}", map({{"date", 640}})},
        {"{\"date\":104.5}", map({{"date", 104.5}})},
        {"{\"date\":\"104\"}", {}},  // a value that is not a number spoils the text
        {"{\"date\":104,\"ok\":true}", {}},
        {"[104]", {}},
        {"104", {}},
        {"{\"date\":104", {}},  // cut short
        {"not json", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ColumnWidths::decode(QString::fromLatin1(c.text)).stored, c.stored) << c.text;
    }
}

TEST(ColumnWidths, EncodesWithSortedKeysAndNoWhitespace) {
    ColumnWidths w;
    EXPECT_EQ(w.encode(), QString());
    w.stored = map({{"laps", 120}, {"date", 104}, {"file", 96}});
    EXPECT_EQ(w.encode(), QStringLiteral("{\"date\":104,\"file\":96,\"laps\":120}"));
    EXPECT_EQ(ColumnWidths::decode(w.encode()), w);
}

TEST(ColumnWidths, LayoutGivesSpareRoomToTheFirstFlexibleColumnOnly) {
    const QList<TableColumn> cols = {col("a", 100), col("b", 50, 44, true), col("c", 70, 44, true)};
    ColumnWidths none;
    // 400 available, 36 leading, 220 used: 144 spare to "b" only.
    auto out = none.layout(cols, 400, 36);
    EXPECT_EQ(out.value(QStringLiteral("a")), 100);
    EXPECT_EQ(out.value(QStringLiteral("b")), 194);
    EXPECT_EQ(out.value(QStringLiteral("c")), 70);
    // No spare room: nothing shrinks.
    out = none.layout(cols, 200, 36);
    EXPECT_EQ(out.value(QStringLiteral("b")), 50);
    // Exactly full: nothing changes either.
    out = none.layout(cols, 256, 36);
    EXPECT_EQ(out.value(QStringLiteral("b")), 50);
    // No flexible column: widths as stored or default.
    ColumnWidths stored;
    stored.stored = map({{"a", 30}});
    out = stored.layout({col("a", 100), col("c", 70)}, 1000, 0);
    EXPECT_EQ(out.value(QStringLiteral("a")), 30);  // below minWidth, drawn as stored
    EXPECT_EQ(out.value(QStringLiteral("c")), 70);
    EXPECT_EQ(out.size(), 2);
}

TEST(ColumnWidths, FitSqueezesInProportionToTheRoomAboveEachSqueezedWidth) {
    // a: 100 (squeezes to 44), b: 50 flexible (to 44), c: 70 with a squeezed width of 60.
    TableColumn c = col("c", 70);
    c.fitWidth = 60;
    const QList<TableColumn> cols = {col("a", 100), col("b", 50, 44, true), c};
    struct Case {
        double available;
        double a, b, cw;
        const char* why;
    };
    const Case cases[] = {
        {400, 100, 194, 70, "room to spare goes to the flexible column, as layout does"},
        {256, 100, 50, 70, "exactly full: nothing changes"},
        {236, 85, 48, 67, "20 short: 56, 6 and 10 of room give 15.6, 1.7 and 2.8: 15, 2, 3"},
        {184, 44, 44, 60, "every column at its squeezed width exactly fills the room"},
        {100, 44, 44, 60, "too narrow even squeezed: squeezed widths, the table scrolls"},
    };
    ColumnWidths none;
    for (const Case& k : cases) {
        const auto out = none.fit(cols, k.available, 36);
        EXPECT_EQ(out.value(QStringLiteral("a")), k.a) << k.why;
        EXPECT_EQ(out.value(QStringLiteral("b")), k.b) << k.why;
        EXPECT_EQ(out.value(QStringLiteral("c")), k.cw) << k.why;
        double sum = 36;
        for (double w : out) sum += w;
        // Whole pixels that fill the visible width exactly, whenever the squeezed widths fit.
        if (k.available >= 36 + 148) EXPECT_EQ(sum, k.available) << k.why;
    }
    // A stored width below the squeezed width is drawn as stored, never widened.
    ColumnWidths stored;
    stored.stored = map({{"a", 30}});
    EXPECT_EQ(stored.fit(cols, 150, 0).value(QStringLiteral("a")), 30);
}

TEST(ColumnWidths, ATitleThatWouldBeCutTakesRoomFromColumnsAboveTheirSqueezedWidths) {
    // time: 58 wide, its title needs 64. driver: 74, squeezes to 70, title needs 50. status:
    // flexible, squeezes to 110, title needs 60. track: 100, squeezes to 84, title needs 96.
    auto c = [](const char* id, double width, double fit, bool flexible = false) {
        TableColumn out = col(id, width, 44, flexible);
        out.fitWidth = fit;
        return out;
    };
    const QList<TableColumn> cols = {c("time", 58, 58), c("driver", 74, 70),
                                     c("track", 100, 84), c("status", 116, 110, true)};
    const QHash<QString, double> needs = {
        {"time", 64}, {"driver", 50}, {"track", 96}, {"status", 60}};
    struct Case {
        double available;
        QList<double> widths;  // time, driver, track, status
        const char* why;
    };
    const Case cases[] = {
        {500, {64, 74, 100, 262}, "the flexible column's spare room pays for the cut title"},
        {348, {64, 74, 100, 110}, "exactly full: status gives its 6 above its squeezed 110"},
        {345, {64, 73, 98, 110}, "squeezed to 58, 74, 98, 115: status gives its last 5, then "
                                 "driver 1 (track is down to its own title's 96 plus 2)"},
        {322, {58, 70, 84, 110}, "every column at its squeezed width: the title stays cut"},
    };
    ColumnWidths none;
    for (const Case& k : cases) {
        const auto out = none.fit(cols, k.available, 0, needs);
        QList<double> widths;
        double sum = 0;
        for (const TableColumn& col : cols) {
            widths << out.value(col.id);
            sum += out.value(col.id);
        }
        EXPECT_EQ(widths, k.widths) << k.why;
        EXPECT_EQ(sum, k.available) << k.why;
    }
    // Without the titles' needs the widths are the squeezed layout's, the title cut.
    EXPECT_EQ(none.fit(cols, 500, 0).value(QStringLiteral("time")), 58);
    // A width the user stored is theirs: the title is not widened past it.
    ColumnWidths chosen;
    chosen.stored = {{QStringLiteral("time"), 50}};
    EXPECT_EQ(chosen.fit(cols, 500, 0, needs).value(QStringLiteral("time")), 50);
    chosen.stored = {{QStringLiteral("time"), 61}};
    EXPECT_EQ(chosen.fit(cols, 500, 0, needs).value(QStringLiteral("time")), 61);
}

TEST(ColumnWidths, ColumnsGiveWayByRankWhenEvenTheSqueezedWidthsAreTooWide) {
    // date never gives way (squeezed 100), track never (squeezed 80, flexible), then file (rank 3),
    // laps (rank 2), driver (rank 1), each squeezed to 60. Squeezed sum 100+80+60*3 = 360.
    auto ranked = [](const char* id, double width, double fit, int rank) {
        TableColumn c = col(id, width, 44, QByteArray(id) == "track");
        c.fitWidth = fit;
        c.dropRank = rank;
        return c;
    };
    const QList<TableColumn> cols = {ranked("date", 160, 100, 0), ranked("driver", 100, 60, 1),
                                     ranked("file", 96, 60, 3), ranked("track", 120, 80, 0),
                                     ranked("laps", 70, 60, 2)};
    struct Case {
        double available;
        QStringList drawn;
        const char* why;
    };
    const Case cases[] = {
        {600, {"date", "driver", "file", "track", "laps"}, "room for every default width"},
        {360, {"date", "driver", "file", "track", "laps"}, "every column squeezed, none left out"},
        {359, {"date", "driver", "track", "laps"}, "one short: the highest rank gives way"},
        {300, {"date", "driver", "track", "laps"}, "the rest fit squeezed"},
        {299, {"date", "driver", "track"}, "then the next rank"},
        {240, {"date", "driver", "track"}, "exactly the three squeezed"},
        {239, {"date", "track"}, "the lowest rank goes last"},
        {120, {"date", "track"}, "too narrow for the two kept: they stay, squeezed; the table "
                                 "scrolls"},
    };
    ColumnWidths none;
    for (const Case& k : cases) {
        const auto out = none.fit(cols, k.available, 0);
        QStringList drawn;
        for (const TableColumn& c : cols)
            if (out.contains(c.id)) drawn << c.id;
        EXPECT_EQ(drawn, k.drawn) << k.why;
        // What is drawn fills the room whenever it fits; a kept column never goes below its
        // squeezed width.
        double sum = 0;
        for (const TableColumn& c : cols) {
            if (!out.contains(c.id)) continue;
            sum += out.value(c.id);
            EXPECT_GE(out.value(c.id), c.squeezedWidth()) << k.why << " " << c.id.toStdString();
        }
        if (k.available >= 180) EXPECT_EQ(sum, k.available) << k.why;
    }
    // A column stored narrower than its squeezed width needs only what it has: nothing gives way.
    ColumnWidths narrow;
    narrow.stored = map({{"file", 20}});
    EXPECT_EQ(narrow.fit(cols, 320, 0).size(), 5);
}

TEST(ColumnWidths, ResizeTakesOffTheSpareRoomClampsAndRounds) {
    const TableColumn date = {QStringLiteral("date"), QStringLiteral("Data"), 120, 48, true, true};
    ColumnWidths w = ColumnWidths::decode(QStringLiteral("{\"date\":104}"));
    // 300 spare on the flexible date column: drawn at 404.
    const auto drawn = w.layout({date}, 404, 0);
    EXPECT_EQ(drawn.value(QStringLiteral("date")), 404);
    EXPECT_EQ(w.resized(date, 420, drawn), 120);  // 420 − (404 − 104)
    EXPECT_EQ(w.stored.value(QStringLiteral("date")), 120);

    const TableColumn time = {
        QStringLiteral("time"), QStringLiteral("Horário"), 58, 48, false, true};
    struct Case {
        double proposed;
        double stored;
    };
    const Case cases[] = {{20, 48}, {900, 640}, {100.5, 101}, {99.4, 99}, {48, 48}};
    for (const Case& c : cases) {
        ColumnWidths fresh;
        EXPECT_EQ(fresh.resized(time, c.proposed, {}), c.stored) << c.proposed;
        EXPECT_EQ(fresh.encode(), QStringLiteral("{\"time\":%1}").arg(c.stored)) << c.proposed;
    }
    // The status column holding 40 of slack, dragged to 200 shown, stores 160.
    const TableColumn status = {
        QStringLiteral("status"), QStringLiteral("Status"), 116, 90, true, false};
    ColumnWidths s;
    QHash<QString, double> shown{{QStringLiteral("status"), 156}};
    EXPECT_EQ(s.resized(status, 200, shown), 160);
}

TEST(HiddenColumns, DecodesPiecesAndEncodesSorted) {
    EXPECT_EQ(HiddenColumns::decode(QStringLiteral(",a,,b,")),
              QSet<QString>({QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(HiddenColumns::decode(QString()), QSet<QString>());
    EXPECT_EQ(HiddenColumns::decode(QStringLiteral(" a")), QSet<QString>({QStringLiteral(" a")}));
    EXPECT_EQ(HiddenColumns::encode({QStringLiteral("time"), QStringLiteral("file")}),
              QStringLiteral("file,time"));
    EXPECT_EQ(HiddenColumns::toggled(QStringLiteral(",a,,b,"), QStringLiteral("a"), true),
              QStringLiteral("b"));
    EXPECT_EQ(HiddenColumns::toggled(QStringLiteral("b"), QStringLiteral("a"), false),
              QStringLiteral("a,b"));
    EXPECT_EQ(HiddenColumns::toggled(QStringLiteral("a"), QStringLiteral("a"), true), QString());
}

TEST(HiddenColumns, ColumnsThatCannotBeHiddenAreAlwaysShown) {
    const auto cols = sessionColumns();
    auto ids = [](const QList<TableColumn>& list) {
        QStringList out;
        for (const auto& c : list) out.append(c.id);
        return out.join(u',');
    };
    EXPECT_EQ(ids(HiddenColumns::visible(cols, HiddenColumns::decode(QStringLiteral("time,file")))),
              QStringLiteral("date,driver,track,best,laps,status"));
    // "status" and "date" in the text (the menu never writes them) are ignored.
    EXPECT_EQ(ids(HiddenColumns::visible(
                  cols, HiddenColumns::decode(QStringLiteral("date,status,laps")))),
              QStringLiteral("date,time,file,driver,track,best,status"));
    // Unknown ids change nothing.
    EXPECT_EQ(HiddenColumns::visible(cols, {QStringLiteral("nada")}).size(), cols.size());
}

class ColumnsMenuTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    Settings settings{dir.filePath(QStringLiteral("velmora.conf"))};
    const QString hiddenKey = QStringLiteral("colunasDownloadOcultas");
    const QString widthsKey = QStringLiteral("colunasDownload");
};

TEST_F(ColumnsMenuTest, ListsHideableColumnsWithTheirState) {
    settings.setValue(hiddenKey, QStringLiteral("time,file"));
    ColumnsMenu menu(sessionColumns(), settings, hiddenKey, widthsKey);
    EXPECT_EQ(menu.toggleFor(QStringLiteral("date")), nullptr);
    EXPECT_EQ(menu.toggleFor(QStringLiteral("status")), nullptr);
    ASSERT_NE(menu.toggleFor(QStringLiteral("time")), nullptr);
    EXPECT_FALSE(menu.toggleFor(QStringLiteral("time"))->isChecked());
    EXPECT_FALSE(menu.toggleFor(QStringLiteral("file"))->isChecked());
    EXPECT_TRUE(menu.toggleFor(QStringLiteral("laps"))->isChecked());
    EXPECT_EQ(menu.toggleFor(QStringLiteral("laps"))->text(), QStringLiteral("LAPS"));
    EXPECT_TRUE(menu.showAllAction()->isEnabled());
    EXPECT_FALSE(menu.resetWidthsAction()->isEnabled());  // no widths stored
    EXPECT_EQ(menu.showAllAction()->text(), QStringLiteral("Mostrar todas as colunas"));
    EXPECT_EQ(menu.resetWidthsAction()->text(), QStringLiteral("Redefinir larguras das colunas"));
}

TEST_F(ColumnsMenuTest, TogglesWriteTheSortedTextAndShowAllEmptiesIt) {
    settings.setValue(hiddenKey, QStringLiteral(",laps,,file,"));
    ColumnsMenu menu(sessionColumns(), settings, hiddenKey, widthsKey);
    menu.toggleFor(QStringLiteral("laps"))->trigger();  // shown again
    EXPECT_EQ(settings.text(hiddenKey), QStringLiteral("file"));
    menu.toggleFor(QStringLiteral("time"))->trigger();  // hidden
    EXPECT_EQ(settings.text(hiddenKey), QStringLiteral("file,time"));
    menu.showAllAction()->trigger();
    EXPECT_EQ(settings.text(hiddenKey), QString());
    ColumnsMenu again(sessionColumns(), settings, hiddenKey, widthsKey);
    EXPECT_FALSE(again.showAllAction()->isEnabled());
}

TEST_F(ColumnsMenuTest, TurningEveryColumnBackOnEmptiesTheText) {
    settings.setValue(hiddenKey, QStringLiteral("time"));
    settings.setValue(widthsKey, QStringLiteral("{\"date\":104}"));
    ColumnsMenu menu(sessionColumns(), settings, hiddenKey, widthsKey);
    menu.toggleFor(QStringLiteral("time"))->trigger();
    EXPECT_EQ(settings.text(hiddenKey), QString());
    EXPECT_TRUE(menu.resetWidthsAction()->isEnabled());
    menu.resetWidthsAction()->trigger();
    EXPECT_EQ(settings.text(widthsKey), QString());
}

// The kit on a real table: a select-all section 0 and the eight session columns.
class ColumnKitTest : public ColumnsMenuTest {
protected:
    struct Table {
        std::unique_ptr<QTableView> view = std::make_unique<QTableView>();
        QStandardItemModel model{3, 9};
        ColumnKit* kit = nullptr;
    };

    std::unique_ptr<Table> build(int viewWidth = 1000) {
        auto t = std::make_unique<Table>();
        t->view->setModel(&t->model);
        t->view->verticalHeader()->hide();
        t->view->resize(viewWidth, 400);
        t->kit =
            ColumnKit::attach(t->view.get(), sessionColumns(), settings, widthsKey, hiddenKey, 1);
        t->kit->header()->resizeSection(0, 36);
        t->view->show();
        QCoreApplication::processEvents();
        t->kit->relayout();
        return t;
    }
    int width(Table& t, const char* id) {
        return t.kit->header()->sectionSize(t.kit->section(QString::fromLatin1(id)));
    }
};

TEST_F(ColumnKitTest, LaysOutDefaultsAndGivesTheRestToStatusWithoutStoringIt) {
    auto t = build();
    EXPECT_EQ(width(*t, "date"), 94);
    EXPECT_EQ(width(*t, "laps"), 112);
    const int viewport = t->view->viewport()->width();
    const int used = 36 + 94 + 58 + 98 + 74 + 104 + 92 + 112;
    EXPECT_EQ(width(*t, "status"), viewport - used);
    EXPECT_EQ(settings.text(widthsKey), QString());  // our own resizes are never stored
    t->view->resize(1200, 400);
    QCoreApplication::processEvents();
    EXPECT_EQ(width(*t, "status"), t->view->viewport()->width() - used);
    EXPECT_EQ(settings.text(widthsKey), QString());
}

// The viewport still sends events to the kit's filter while the view is destroyed: the filter
// must not call into what is left of the view (the sanitizers catch such a call), and the kit
// goes with its view.
TEST_F(ColumnKitTest, ATableGoesWithItsKitWhetherShownHiddenOrNeverShown) {
    enum class Shown { shown, hiddenAgain, never };
    for (const Shown shown : {Shown::shown, Shown::hiddenAgain, Shown::never}) {
        SCOPED_TRACE(static_cast<int>(shown));
        QStandardItemModel model(3, 9);
        auto view = std::make_unique<QTableView>();
        view->setModel(&model);
        view->resize(800, 300);
        const QPointer<ColumnKit> kit =
            ColumnKit::attach(view.get(), sessionColumns(), settings, widthsKey, hiddenKey, 1);
        if (shown != Shown::never) view->show();
        QCoreApplication::processEvents();
        if (shown == Shown::hiddenAgain) view->hide();
        ASSERT_TRUE(kit);
        view.reset();
        EXPECT_FALSE(kit);
        settings.setValue(widthsKey, QStringLiteral("{\"driver\":150}"));  // nobody lays out
        settings.setValue(widthsKey, QString());
    }
}

TEST_F(ColumnKitTest, AUserResizeIsStoredAndSurvivesARebuild) {
    {
        auto t = build();
        // What a drag does: the header resizes the section itself.
        t->kit->header()->resizeSection(t->kit->section(QStringLiteral("driver")), 150);
        EXPECT_EQ(settings.text(widthsKey), QStringLiteral("{\"driver\":150}"));
        t->kit->header()->resizeSection(t->kit->section(QStringLiteral("file")), 10);
        EXPECT_EQ(settings.text(widthsKey), QStringLiteral("{\"driver\":150,\"file\":44}"));
        EXPECT_EQ(width(*t, "file"), 44);  // snapped back to its minimum
        settings.setValue(hiddenKey, QStringLiteral("time"));
        EXPECT_TRUE(t->kit->header()->isSectionHidden(t->kit->section(QStringLiteral("time"))));
    }
    auto again = build();
    EXPECT_EQ(width(*again, "driver"), 150);
    EXPECT_EQ(width(*again, "file"), 44);
    EXPECT_TRUE(again->kit->header()->isSectionHidden(again->kit->section(QStringLiteral("time"))));
}

TEST_F(ColumnKitTest, MouseDragOnTheHandleStoresTheWidth) {
    auto t = build();
    ResizableHeader* header = t->kit->header();
    const int s = t->kit->section(QStringLiteral("track"));
    const int edge = header->sectionViewportPosition(s) + header->sectionSize(s) - 1;
    EXPECT_EQ(header->handleAt(edge), s);
    const QPoint start(edge, header->height() / 2);
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, start);
    QTest::mouseMove(header->viewport(), start + QPoint(30, 0));
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, start + QPoint(30, 0));
    EXPECT_EQ(settings.text(widthsKey), QStringLiteral("{\"track\":134}"));
}

TEST_F(ColumnKitTest, StoredTextsOutOfRangeOrNamingRequiredColumnsAreTamed) {
    settings.setValue(widthsKey, QStringLiteral("{\"laps\":0,\"track\":5000}"));
    settings.setValue(hiddenKey, QStringLiteral("status,date,best"));
    auto t = build(1400);  // wide enough that nothing is squeezed
    EXPECT_EQ(width(*t, "track"), 640);
    EXPECT_EQ(width(*t, "laps"), 1);
    EXPECT_FALSE(t->kit->header()->isSectionHidden(t->kit->section(QStringLiteral("status"))));
    EXPECT_FALSE(t->kit->header()->isSectionHidden(t->kit->section(QStringLiteral("date"))));
    EXPECT_TRUE(t->kit->header()->isSectionHidden(t->kit->section(QStringLiteral("best"))));
}

TEST_F(ColumnKitTest, ANarrowTableSqueezesItsColumnsBeforeItScrolls) {
    auto t = build(600);
    QCoreApplication::processEvents();
    const int viewport = t->view->viewport()->width();
    int sum = 36;
    for (const TableColumn& c : sessionColumns()) {
        const int w = width(*t, c.id.toLatin1().constData());
        EXPECT_GE(w, c.minWidth) << qPrintable(c.id);
        EXPECT_LT(w, c.width) << qPrintable(c.id);  // every column gave up some room
        sum += w;
    }
    EXPECT_EQ(sum, viewport);  // the status column is the last pixel of the visible width
    EXPECT_EQ(t->view->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(settings.text(widthsKey), QString());  // squeezing stores nothing

    // Narrower than every column at its minimum: minimums, and a scroll bar.
    t->view->resize(300, 400);
    QCoreApplication::processEvents();
    EXPECT_EQ(width(*t, "track"), 44);
    EXPECT_EQ(width(*t, "status"), 90);
    EXPECT_GT(t->view->horizontalScrollBar()->maximum(), 0);
}

TEST(ResizableHeader, EveryTitleIsDrawnInOneSizeAndCutWhenItDoesNotFit) {
    QStandardItemModel model(1, 2);
    model.setHeaderData(0, Qt::Horizontal, QStringLiteral("Dado"));
    model.setHeaderData(1, Qt::Horizontal, QStringLiteral("Dado de voltas completas"));
    QTableView view;
    view.setModel(&model);
    auto* header = new ResizableHeader(&view);
    view.setHorizontalHeader(header);
    view.resize(400, 120);
    header->resizeSection(0, 140);
    header->resizeSection(1, 90);  // far too narrow for its title
    view.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(header->elidedTitleAt(20), QString());
    EXPECT_EQ(header->elidedTitleAt(160), QStringLiteral("Dado de voltas completas"));

    // The ink of both titles starts on the same row: the same size ("D" and "d" in both).
    const QImage image = header->grab().toImage();
    const QColor back = image.pixelColor(header->sectionPosition(0) + 2, 2);
    auto topOfInk = [&](int from, int to) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = from; x < to; ++x) {
                const QColor c = image.pixelColor(x, y);
                if (std::abs(c.lightness() - back.lightness()) > 60) return y;
            }
        return -1;
    };
    const int first = topOfInk(ResizableHeader::textInset, 60);
    const int second = topOfInk(140 + ResizableHeader::textInset, 140 + 60);
    ASSERT_GE(first, 0);
    EXPECT_EQ(first, second);
}

TEST(Elide, SharedPrefixesStopAtAWordOrASeparator) {
    const QStringList tracks = {QStringLiteral("Kartódromo Granja Viana"),
                                QStringLiteral("Kartódromo de Interlagos"),
                                QStringLiteral("Kartódromo Gol"),
                                QStringLiteral("Aldeia da Serra"),
                                QStringLiteral("a_0001.xrz"),
                                QStringLiteral("a_0002.xrz"),
                                QStringLiteral("Kart"),
                                QStringLiteral("Kart 12")};
    const QHash<QString, int> shared = Elide::sharedPrefixes(tracks);
    EXPECT_EQ(shared.value(QStringLiteral("Kartódromo Granja Viana")), 11);  // "Kartódromo "
    EXPECT_EQ(shared.value(QStringLiteral("Kartódromo Gol")), 11);           // not "Kartódromo G"
    EXPECT_EQ(shared.value(QStringLiteral("Kartódromo de Interlagos")), 11);
    EXPECT_EQ(shared.value(QStringLiteral("Aldeia da Serra")), 0);
    EXPECT_EQ(shared.value(QStringLiteral("a_0001.xrz")), 2);  // "a_"
    EXPECT_EQ(shared.value(QStringLiteral("Kart")), 0);        // a whole word shared is kept
    EXPECT_EQ(shared.value(QStringLiteral("Kart 12")), 0);
    EXPECT_TRUE(Elide::sharedPrefixes({}).isEmpty());
}

TEST(Elide, CutsWhatTextsShareBeforeWhatTellsThemApart) {
    const QFontMetrics fm(Fonts::sans(Fonts::body));
    const QString ellipsis = QStringLiteral("\u2026");
    const QString granja = QStringLiteral("Kartódromo Granja Viana");
    // Fits: unchanged.
    EXPECT_EQ(Elide::distinct(granja, 11, fm, fm.horizontalAdvance(granja)), granja);
    // A little short: the shared word gives way first, the distinct part stays whole.
    const QString cut = Elide::distinct(granja, 11, fm, fm.horizontalAdvance(granja) - 20);
    EXPECT_TRUE(cut.endsWith(QStringLiteral(" Granja Viana"))) << qPrintable(cut);
    EXPECT_TRUE(cut.contains(ellipsis)) << qPrintable(cut);
    EXPECT_LE(fm.horizontalAdvance(cut), fm.horizontalAdvance(granja) - 20);
    // Only room for the distinct part: the shared word goes entirely.
    const int room = fm.horizontalAdvance(ellipsis + QStringLiteral("Granja Viana"));
    EXPECT_EQ(Elide::distinct(granja, 11, fm, room), ellipsis + QStringLiteral("Granja Viana"));
    // Less: the distinct part is cut at its end, after a leading "…".
    const QString tight = Elide::distinct(granja, 11, fm, room - 20);
    EXPECT_TRUE(tight.startsWith(ellipsis + QStringLiteral("Gr"))) << qPrintable(tight);
    EXPECT_LE(fm.horizontalAdvance(tight), room - 20);
    // Nothing shared: cut in the middle, keeping both ends.
    const QString file = QStringLiteral("sessao_de_treino_longa_demais.xrz");
    const QString middle = Elide::distinct(file, 0, fm, fm.horizontalAdvance(file) / 2);
    EXPECT_TRUE(middle.startsWith(QStringLiteral("sess"))) << qPrintable(middle);
    EXPECT_TRUE(middle.endsWith(QStringLiteral(".xrz"))) << qPrintable(middle);
    // No room even for "…": nothing.
    EXPECT_EQ(Elide::distinct(granja, 11, fm, 2), QString());
}

TEST(ResizableHeader, HelpTextNamesTheColumn) {
    EXPECT_EQ(ResizableHeader::resizeHelp(QStringLiteral("Pista")),
              QStringLiteral("Arraste para ajustar a largura de Pista"));
}
