// The channel screens as widgets: the grouped list's drops, menus and rename field; a channel
// moved between categories and still there after the settings file is opened again; the sidebar
// list over a 30-minute session putting channels on the chart; the picker switching channels and
// creating a category.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

#include "../../app/analysis_model/ThirtyMinutes.h"
#include "ZavoraUI/analysis/channels/ChannelList.h"
#include "ZavoraUI/analysis/channels/ChannelPicker.h"
#include "ZavoraUI/channelgroups/ChannelLook.h"
#include "ZavoraUI/channelgroups/GroupedChannels.h"
#include "ZavoraUI/channelgroups/ShownChannels.h"
#include "ZavoraUI/kit/Fmt.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Theme.h"
#include "analysis/model/AnalysisState.h"
#include "math/ChannelCatalog.h"
#include "support/Clock.h"
#include "support/Settings.h"

namespace zavora {
namespace {

void spin() {
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// A plain row: the channel's name as its accessible name.
QWidget* plainRow(const AnalysisChannel& c, QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setFixedHeight(20);
    w->setAccessibleName(c.name);
    return w;
}

const QList<AnalysisChannel> channels{{"math:a", "A", ""},
                                      {"math:b", "B", ""},
                                      {"Water Temp", "Water Temp", "°C"},
                                      {"Exhaust Temp", "Exhaust Temp", "°C"}};

QSet<QString> allIDs() {
    QSet<QString> s;
    for (const auto& c : channels) s.insert(c.id);
    return s;
}

struct ListFixture : ::testing::Test {
    QTemporaryDir dir;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<GroupedChannels> list;

    void SetUp() override { open(); }
    void open() {
        list.reset();
        settings = std::make_unique<Settings>(dir.filePath("velmora.conf"));
        list = std::make_unique<GroupedChannels>(
            *settings, true, GroupedChannels::Rows{plainRow, [](QWidget*, const auto&) {}});
        list->resize(360, 600);
        list->setChannels(channels, allIDs(), false);
        list->show();
        spin();
    }
    // Sends a real drop of `text` at the centre of the shown item `key`.
    bool dropAt(const QString& key, const QString& text) {
        QWidget* target = key.startsWith("canal:") ? list->rowOf(key.mid(6))
                                                   : list->headerOf(key.mid(10));
        if (!target) return false;
        const QPoint at = target->geometry().center();
        QMimeData mime;
        mime.setText(text);
        QDragEnterEvent enter(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list.get(), &enter);
        EXPECT_EQ(list->over(), key);
        QDropEvent drop(QPointF(at), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list.get(), &drop);
        spin();
        EXPECT_FALSE(list->over());
        return drop.isAccepted();
    }
    QStringList groupChannels(const QString& id) {
        const ChannelGroups g = ChannelGroups::read(*settings);
        return g.list.at(g.indexOf(id)).channels;
    }
};

// The value and lap-time cells shrink their text down to their least scale rather than cut it:
// a lap over a minute ("01:07:012") fits the 42 px of a lap cell whole (it read "01:07:0…").
TEST(ChannelLook, FittedTextsReachTheirLeastScaleAndFitWhenThatIsEnough) {
    struct Case {
        QFont font;
        const char* text;
        double width, minScale;
        bool fits;
    } cases[] = {
        {Fonts::mono(Fonts::small, QFont::DemiBold), "01:07:012", ChosenChannels::cellWidth - 4,
         0.7, true},
        {Fonts::mono(Fonts::small, QFont::DemiBold), "58:940", ChosenChannels::cellWidth - 4, 0.7,
         true},
        {Fonts::mono(Fonts::small), "-1234,56", ChosenChannels::cellWidth - 4, 0.7, true},
        {Fonts::mono(Fonts::small), "123456789012345", 42, 0.7, false},  // cut after all
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const QFont f = ChannelLook::fitted(c.font, text, c.width, c.minScale);
        const double advance = QFontMetricsF(f).horizontalAdvance(text);
        EXPECT_EQ(advance <= c.width, c.fits) << c.text << " " << advance;
        EXPECT_GE(f.pixelSize(), int(std::floor(c.font.pixelSize() * c.minScale))) << c.text;
        EXPECT_LE(f.pixelSize(), c.font.pixelSize()) << c.text;
    }
    // What fits keeps its size.
    const QFont whole = Fonts::mono(Fonts::small);
    EXPECT_EQ(ChannelLook::fitted(whole, "1", 42, 0.7).pixelSize(), whole.pixelSize());
}

TEST_F(ListFixture, ShowsBareCategoriesOnlyWithoutSearchAndNeverAnEmptyCatchAll) {
    const QStringList keys = list->shownKeys();
    EXPECT_TRUE(keys.contains("categoria:pedals"));  // no channel: a bare header to drop on
    EXPECT_TRUE(keys.contains("categoria:none"));    // the math channels live there
    list->setChannels(channels, {"Water Temp"}, true);
    spin();
    EXPECT_EQ(list->shownKeys(), (QStringList{"categoria:temperature", "canal:Water Temp"}));
    list->setChannels({}, {}, false);
    spin();
    EXPECT_FALSE(list->shownKeys().contains("categoria:none"));
}

TEST_F(ListFixture, DropsMoveChannelsAndCategoriesAndRefuseOtherTexts) {
    // On a header: the end of that category.
    EXPECT_TRUE(dropAt("categoria:pedals", "canal:math:a"));
    EXPECT_EQ(groupChannels("pedals"), QStringList{"math:a"});
    EXPECT_EQ(list->groupOf("math:a"), QStringLiteral("pedals"));
    // On a row: that row's place (Water Temp stood before Exhaust Temp).
    EXPECT_TRUE(dropAt("canal:Exhaust Temp", "canal:math:b"));
    EXPECT_EQ(groupChannels("temperature"),
              (QStringList{"Water Temp", "math:b", "Exhaust Temp"}));
    // On its own row: accepted, nothing changes.
    const QString before = settings->text(ChannelGroups::key);
    EXPECT_TRUE(dropAt("canal:math:b", "canal:math:b"));
    EXPECT_EQ(settings->text(ChannelGroups::key), before);
    // A category dropped on a row of another takes that category's place.
    EXPECT_TRUE(dropAt("canal:Water Temp", "categoria:pedals"));
    const ChannelGroups g = ChannelGroups::read(*settings);
    EXPECT_EQ(g.indexOf("pedals"), 5);
    EXPECT_EQ(g.indexOf("temperature"), 4);
    // Any other text is refused and changes nothing.
    const QString now = settings->text(ChannelGroups::key);
    EXPECT_FALSE(dropAt("categoria:corner", "arquivo:/tmp/x"));
    EXPECT_EQ(settings->text(ChannelGroups::key), now);
}

TEST_F(ListFixture, AChannelMovedBetweenCategoriesSurvivesARestart) {
    std::unique_ptr<QMenu> menu(list->rowMenu("Water Temp", nullptr));
    QMenu* to = menu->actions().at(0)->menu();
    ASSERT_TRUE(to);
    QAction* own = nullptr;
    QAction* engine = nullptr;
    for (QAction* a : to->actions()) {
        if (a->text() == QStringLiteral("Temperaturas")) own = a;
        if (a->text() == QStringLiteral("Motor")) engine = a;
    }
    ASSERT_TRUE(own && engine);
    EXPECT_FALSE(own->isEnabled());
    engine->trigger();
    spin();
    EXPECT_EQ(list->groupOf("Water Temp"), QStringLiteral("engine"));
    // The program stops; its settings file is read again by a new list.
    menu.reset();
    open();
    EXPECT_EQ(list->groupOf("Water Temp"), QStringLiteral("engine"));
    EXPECT_EQ(list->groupOf("Exhaust Temp"), QStringLiteral("temperature"));
    const QStringList keys = list->shownKeys();
    EXPECT_LT(keys.indexOf("categoria:engine"), keys.indexOf("canal:Water Temp"));
}

TEST_F(ListFixture, HeaderMenuEnablesMovesByPlaceAndHidesDeleteForTheCatchAll) {
    auto items = [&](const QString& id) {
        std::unique_ptr<QMenu> m(list->headerMenu(id, nullptr));
        QMap<QString, bool> out;
        for (QAction* a : m->actions())
            if (!a->isSeparator()) out.insert(a->text(), a->isEnabled());
        return out;
    };
    const auto first = items("time");
    EXPECT_FALSE(first.value("Mover para cima", true));
    EXPECT_TRUE(first.value("Mover para baixo"));
    EXPECT_TRUE(first.contains("Apagar categoria"));
    const auto last = items("none");
    EXPECT_TRUE(last.value("Mover para cima"));
    EXPECT_FALSE(last.value("Mover para baixo", true));
    EXPECT_FALSE(last.contains("Apagar categoria"));
    EXPECT_TRUE(last.contains("Renomear…"));
}

TEST_F(ListFixture, NewCategoryOpensItsFocusedFieldAndReturnEscapeAndBlankBehave) {
    std::unique_ptr<QMenu> menu(list->headerMenu("time", nullptr));
    for (QAction* a : menu->actions())
        if (a->text() == "Nova categoria") a->trigger();
    spin();
    ChannelGroups g = ChannelGroups::read(*settings);
    const QString id = g.list.at(0).id;
    EXPECT_EQ(g.list.at(0).name, QStringLiteral("Nova categoria"));
    EXPECT_EQ(list->renaming(), id);
    QLineEdit* field = list->renameField();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), QStringLiteral("Nova categoria"));
    QApplication::setActiveWindow(list.get());
    spin();
    EXPECT_TRUE(field->hasFocus());
    // A blank name closes the field and keeps the old name.
    field->setText("   ");
    QTest::keyClick(field, Qt::Key_Return);
    spin();
    EXPECT_FALSE(list->renaming());
    EXPECT_EQ(ChannelGroups::read(*settings).list.at(0).name, QStringLiteral("Nova categoria"));
    // Escape stores nothing; Return stores the trimmed name.
    list->setRenaming(id);
    spin();
    list->renameField()->setText("Pneus");
    QTest::keyClick(list->renameField(), Qt::Key_Escape);
    spin();
    EXPECT_EQ(ChannelGroups::read(*settings).list.at(0).name, QStringLiteral("Nova categoria"));
    list->setRenaming(id);
    spin();
    list->renameField()->setText("  Pneus / <b>frios</b> ");
    QTest::keyClick(list->renameField(), Qt::Key_Return);
    spin();
    EXPECT_EQ(ChannelGroups::read(*settings).list.at(0).name,
              QStringLiteral("Pneus / <b>frios</b>"));
    EXPECT_TRUE(settings->text(ChannelGroups::key).contains("Pneus \\/ <b>frios<\\/b>"));
}

// ---- Over a 30-minute session

struct SessionFixture : ::testing::Test {
    QTemporaryDir dir;
    std::unique_ptr<Settings> settings;
    FakeClock clock;
    std::unique_ptr<AnalysisState> state;

    void SetUp() override {
        settings = std::make_unique<Settings>(dir.filePath("velmora.conf"));
        state = std::make_unique<AnalysisState>(*settings, clock);
        const DatabaseEntry entry = test::storeSession(dir.filePath("lib"), test::thirtyMinutes());
        AnalysisRead read = AnalysisState::readNow(entry, std::nullopt, {});
        ASSERT_TRUE(read.data) << read.error.toStdString();
        state->show(std::move(*read.data), entry);
        spin();
    }
};

TEST_F(SessionFixture, ClickingARowPutsTheChannelOnTheChartAndTakesItOff) {
    ChannelList list(*state, *settings);
    list.resize(290, 700);
    list.show();
    spin();
    const auto chart = state->layout().chartForSidebar();
    ASSERT_TRUE(chart);
    // The water temperature is basic (shown by default) and not on the standard chart.
    QString rpm;
    for (const auto& c : state->channels())
        if (rpm.isEmpty() && c.name.contains("Water", Qt::CaseInsensitive)) rpm = c.id;
    ASSERT_FALSE(rpm.isEmpty());
    ASSERT_FALSE(chart->channels.contains(rpm));
    QWidget* row = list.grouped()->rowOf(rpm);
    ASSERT_TRUE(row);
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 4, row->height() / 2));
    spin();
    EXPECT_TRUE(state->layout().chartForSidebar()->channels.endsWith(rpm));
    EXPECT_TRUE(list.chosen().contains(rpm));
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(4, row->height() / 2));
    spin();
    EXPECT_FALSE(state->layout().chartForSidebar()->channels.contains(rpm));

    // Switched off in the setting: the row goes, unless the channel is on the chart.
    settings->setValue(ShownChannels::key, rpm);
    spin();
    EXPECT_FALSE(list.grouped()->rowOf(rpm));
    state->layout().toggleChannel(rpm);
    spin();
    EXPECT_TRUE(list.grouped()->rowOf(rpm));
}

// The lap times over the value cells are the logger's, as the laps, the session card and the
// splits show them (the trace's last sample falls up to a sample later: "01:00:659" over a lap
// the sidebar times "01:00:658").
TEST_F(SessionFixture, TheLapTimesOverTheValuesAreTheLoggersLapTimes) {
    // The README's second session, a second slower on every lap, whose traces end a sample past
    // some of the logger's lap times.
    const DatabaseEntry slower = test::storeSession(dir.filePath("lib61"), test::thirtyMinutes(61));
    AnalysisRead read = AnalysisState::readNow(slower, std::nullopt, {});
    ASSERT_TRUE(read.data) << read.error.toStdString();
    state->show(std::move(*read.data), slower);
    spin();
    std::vector<XRKLap> timed;
    for (const XRKLap& l : state->sessions().front().data.laps())
        if (l.kind == XRKLap::Kind::timed) timed.push_back(l);
    ASSERT_GE(timed.size(), 4u);
    // The reference lap and one other at a time, as many as the sidebar's values have room for:
    // every timed lap.
    for (const XRKLap& other : timed) {
        for (const LapKey& k : QList<LapKey>(state->selected().begin(), state->selected().end()))
            if (k != state->reference() && k.n != other.number) state->toggle(k);
        if (!state->selected().contains({0, other.number})) state->toggle({0, other.number});
        ChannelList list(*state, *settings);
        list.resize(290, 700);
        list.show();
        state->setCursor(100.301);
        spin();
        if (!list.showingValues()) continue;  // the reference lap alone
        QStringList expected;
        for (const auto& [key, trace] : state->shownLaps())
            for (const XRKLap& l : timed)
                if (l.number == key.n) expected << Fmt::lap(l.duration());
        EXPECT_EQ(list.lapTitles(), expected) << "volta " << other.number;
    }
}

// Counts the paints a widget receives.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

TEST_F(SessionFixture, ACursorMoveUpdatesTheReadOutsWithoutRebuildingTheList) {
    // Two timed laps shown, so every row reads out two values.
    for (const XRKLap& l : state->sessions().front().data.laps()) {
        if (state->selected().size() >= 2) break;
        if (l.kind == XRKLap::Kind::timed && !state->selected().contains({0, l.number}))
            state->toggle({0, l.number});
    }
    ASSERT_EQ(state->shownLaps().size(), 2u);
    // The engine speed swings along the lap (most fixture channels stay nearly flat).
    for (const auto& c : state->channels())
        if (c.name.contains("RPM", Qt::CaseInsensitive)) state->layout().toggleChannel(c.id);
    ChannelList list(*state, *settings);
    list.resize(290, 700);
    list.show();
    state->setCursor(100.301);
    spin();
    ASSERT_TRUE(list.showingValues());
    const QStringList keys = list.grouped()->shownKeys();
    QList<QWidget*> rows;
    QMap<QString, QStringList> before;
    PaintCounter counter;
    for (const QString& key : keys) {
        QWidget* w = key.startsWith("canal:") ? list.grouped()->rowOf(key.mid(6))
                                              : list.grouped()->headerOf(key.mid(10));
        ASSERT_TRUE(w) << key.toStdString();
        rows.append(w);
        w->installEventFilter(&counter);
        if (key.startsWith("canal:")) before.insert(key.mid(6), list.readouts(key.mid(6)));
    }
    ASSERT_GE(before.size(), 3);
    for (const QStringList& r : before) EXPECT_EQ(r.size(), 2);

    // Within the same sample nothing shown changes: nothing is painted again.
    state->setCursor(100.302);
    spin();
    EXPECT_EQ(counter.paints, 0);

    // Far along the lap the values change; the rows and headers are the same widgets, in the
    // same order, and only rows are painted again.
    state->setCursor(450.0);
    spin();
    EXPECT_EQ(list.grouped()->shownKeys(), keys);
    int changed = 0;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const QString& key = keys.at(i);
        QWidget* w = key.startsWith("canal:") ? list.grouped()->rowOf(key.mid(6))
                                              : list.grouped()->headerOf(key.mid(10));
        EXPECT_EQ(w, rows.at(i)) << key.toStdString();
        if (!key.startsWith("canal:")) continue;
        const QStringList now = list.readouts(key.mid(6));
        EXPECT_EQ(now.size(), 2);
        if (now != before.value(key.mid(6))) {
            ++changed;
            EXPECT_EQ(w->accessibleDescription(), now.join(", "));
        }
    }
    EXPECT_GE(changed, 2);
    EXPECT_GT(counter.paints, 0);
    EXPECT_LE(counter.paints, changed);

    // Without a cursor every cell reads "—".
    state->setCursor(std::nullopt);
    spin();
    for (const QString& id : before.keys())
        EXPECT_EQ(list.readouts(id), QStringList({Fmt::missing, Fmt::missing})) << id.toStdString();
}

TEST_F(SessionFixture, PickerSwitchesChannelsAndCreatesACategoryAtTheTop) {
    ChannelPickerButton button(*state, *settings);
    button.show();
    button.click();
    spin();
    ChannelPicker* picker = button.picker();
    ASSERT_TRUE(picker);
    QString lat;
    for (const auto& c : state->channels())
        if (!ShownChannels::isOn(c, "") && !c.id.startsWith("math:") &&
            !ChannelCatalog::channel(c.id))
            lat = c.id;
    ASSERT_FALSE(lat.isEmpty());
    QWidget* row = picker->grouped()->rowOf(lat);
    ASSERT_TRUE(row);
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(30, 8));
    EXPECT_EQ(settings->text(ShownChannels::key), lat);
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(30, 8));
    EXPECT_EQ(settings->text(ShownChannels::key), QString());

    picker->search()->setText("zzzz nada");
    spin();
    EXPECT_FALSE(picker->nothingFound()->isHidden());
    EXPECT_EQ(picker->grouped()->shownRows(), 0);
    picker->newCategoryButton()->click();
    spin();
    spin();
    EXPECT_TRUE(picker->search()->text().isEmpty());
    const ChannelGroups g = ChannelGroups::read(*settings);
    EXPECT_EQ(g.list.at(0).name, QStringLiteral("Nova categoria"));
    EXPECT_EQ(picker->grouped()->renaming(), g.list.at(0).id);
    EXPECT_EQ(picker->grouped()->shownKeys().value(0), "categoria:" + g.list.at(0).id);
}

}  // namespace
}  // namespace zavora
