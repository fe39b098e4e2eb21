// The track maps section through its real widgets, over the staged fixture library (sessions
// written by the fixture writer, with GPS) and a fake tile service: a new map from a stored
// session (the suggested lap, a split by a click on the line, a drag held 5 m short of the
// neighbour, a merge, the save and the row's text), a Shift nudge stored as the track's
// alignment, an editor open while a read ends, a map without a line, the focus kept with the map
// acted on, and equal sectors drawn as equal arcs on the try-out's kart track.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPromise>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "ZavoraUI/database/maps/MapEditor.h"
#include "ZavoraUI/database/maps/MapEditorCanvas.h"
#include "ZavoraUI/database/maps/MapEditorPanels.h"
#include "ZavoraUI/database/maps/MapEditorState.h"
#include "ZavoraUI/database/maps/MapRules.h"
#include "ZavoraUI/database/maps/ReferenceLapChooser.h"
#include "ZavoraUI/database/maps/TrackMapsSection.h"
#include "ZavoraUI/kit/AddButton.h"
#include "ZavoraUI/kit/IconButton.h"
#include "ZavoraUI/kit/SessionPicker.h"
#include "ZavoraUI/mapdraw/MapBackdrop.h"
#include "analysis_map/MapHelpers.h"
#include "analysis_model/ThirtyMinutes.h"
#include "registry/Harness.h"
#include "session/XRKReader.h"

namespace zavora {
namespace {

using test::Library;
using test::spin;
using test::waitUntil;

const QString granja = QStringLiteral("Kartódromo Granja Viana");

struct Maps {
    Library lib;
    FakeClock clock;
    test::PlainTiles tiles;
    MapImagery imagery{*lib.settings, tiles};
    std::unique_ptr<TrackMapsSection> section;

    Maps() {
        lib.settings->setValue(QString::fromLatin1(MapBackgrounds::settingKey),
                               MapBackgrounds::raw(MapBackground::osm));
        section = std::make_unique<TrackMapsSection>(*lib.store, *lib.settings, granja, nullptr,
                                                     &imagery, &clock);
        section->resize(300, 400);
        section->show();
        spin();
    }
    DatabaseEntry entry(const QString& key) const {
        for (const DatabaseEntry& e : lib.store->databaseEntries())
            if (e.id() == key) return e;
        ADD_FAILURE() << "no session " << key.toStdString();
        return {};
    }
    template <typename T>
    T* sheet() {
        waitUntil([&] { return qobject_cast<T*>(section->sheet()) != nullptr; });
        return qobject_cast<T*>(section->sheet());
    }
    // A stored map of the track, made from a session's lap as the chooser would.
    TrackMap stored(const QString& key, std::int64_t lap = 3) {
        AnalysisRead read = TrackMapsSection::readOffThread(entry(key)).result();
        EXPECT_TRUE(read.data);
        const AnalysisData& data = *read.data;
        TrackMap map = TrackMap::make(granja, QStringLiteral("Curvas"), {}, data.traces.at(lap), data,
                                      [](const TrackCorner&, const GeoPoint&) { return std::nullopt; });
        map.setEqualSectors(4);
        lib.db().saveMap(map);
        spin();
        return map;
    }
};

void mouse(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

void drag(QWidget* w, QPointF from, QPointF to) {
    mouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton);
    for (int i = 1; i <= 8; ++i)
        mouse(w, QEvent::MouseMove, from + (to - from) * (i / 8.0), Qt::LeftButton);
    mouse(w, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

TEST(TrackMapsFlow, NewMapFromAStoredSessionSplitDragMergeAndSave) {
    Maps m;
    EXPECT_TRUE(m.section->rowWidgets().isEmpty());
    ASSERT_TRUE(m.section->newButton()->isEnabled());
    m.section->newButton()->click();
    ASSERT_TRUE(m.section->picker());
    auto* popover = qobject_cast<SessionPickerPopover*>(m.section->picker());
    ASSERT_TRUE(popover);
    emit popover->picker()->picked(m.entry(m.lib.staged.joaoMarch));
    EXPECT_EQ(m.section->newButton()->text(), "Lendo a sessão…");

    // The chooser opens on the fastest timed lap from lap 3 on (lap 3, 58.402 s).
    auto* chooser = m.sheet<ReferenceLapChooser>();
    ASSERT_TRUE(chooser);
    EXPECT_EQ(chooser->lap(), 3);
    EXPECT_EQ(chooser->createButton()->text(), "Criar mapa com a volta 3");
    EXPECT_TRUE(m.section->maps().isEmpty());
    chooser->createButton()->click();

    auto* editor = m.sheet<MapEditor>();
    ASSERT_TRUE(editor);
    editor->resize(MapEditor::preferred);
    spin();
    MapEditorState& s = editor->state();
    MapEditorCanvas* canvas = editor->canvas();
    ASSERT_GE(s.draft().points.size(), 2);
    s.setEqualSectors(2);
    ASSERT_EQ(s.draft().sectors.size(), 2u);
    ASSERT_EQ(editor->rowCount(), 2);
    const double length = s.draft().length();

    // A click on the line a quarter of the way along splits the first sector there.
    canvas->setFocus();
    mouse(canvas, QEvent::MouseButtonPress, canvas->pointAt(length / 4), Qt::LeftButton);
    mouse(canvas, QEvent::MouseButtonRelease, canvas->pointAt(length / 4), Qt::NoButton);
    spin();
    ASSERT_EQ(s.draft().sectors.size(), 3u);
    EXPECT_EQ(editor->rowCount(), 3);
    EXPECT_NEAR(s.draft().sectors[0].end, length / 4, 3);

    // The new divider dragged onto the next one stops 5 m short of it.
    const double next = s.draft().sectors[1].end;
    const auto handle = canvas->handlePoint(0);
    ASSERT_TRUE(handle);
    drag(canvas, *handle, canvas->pointAt(next));
    spin();
    ASSERT_EQ(s.draft().sectors.size(), 3u);
    EXPECT_NEAR(s.draft().sectors[0].end, next - 5, 1.01);
    EXPECT_EQ(s.draft().sectors[1].end, next);

    // The first row merges with the second.
    editor->mergeButton(0)->click();
    spin();
    ASSERT_EQ(s.draft().sectors.size(), 2u);
    EXPECT_EQ(s.draft().sectors[0].end, next);

    editor->saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !m.section->sheet(); }));
    spin();
    const QList<TrackMap> maps = m.section->maps();
    ASSERT_EQ(maps.size(), 1);
    EXPECT_EQ(maps[0].name, "Curvas");
    EXPECT_EQ(maps[0].sectors.size(), 2u);
    ASSERT_EQ(m.section->rowWidgets().size(), 1);
    auto* detail = m.section->rowWidgets()[0]->findChild<QLabel*>(QStringLiteral("detalhe"));
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->text(), QStringLiteral("2 setores · %1 m · a_0041.xrz · 02/03/2024 · volta 3")
                                  .arg(qRound(maps[0].length())));
    EXPECT_EQ(m.section->newButton()->text(), "Novo mapa a partir de uma sessão");
}

// Saving a map's sectors, duplicating a map or deleting one rebuilds the rows; the keyboard focus
// stays with the map the user acted on (or, for a deleted map, goes to the row that took its
// place), instead of falling to whatever comes next in the window (the track editor's "Excluir").
TEST(TrackMapsFlow, FocusStaysWithTheMapActedOn) {
    enum class Act { save, duplicate, remove };
    struct Case {
        Act act;
        const char* what;
        int focusedRow;  // which map's row has the focus afterwards (by position before the act)
    } cases[] = {{Act::save, "Salvar in the editor", 0},
                 {Act::duplicate, "Duplicar", 0},
                 {Act::remove, "Excluir", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Maps m;
        const TrackMap first = m.stored(m.lib.staged.joaoMarch2);
        TrackMap second = m.stored(m.lib.staged.joaoMarch2, 4);
        second.name = QStringLiteral("Outra volta");
        m.lib.db().saveMap(second);
        spin();
        // The section as the track editor shows it, with the track's own "Excluir" after it.
        QWidget host;
        auto* column = new QVBoxLayout(&host);
        column->addWidget(m.section.get());
        auto* trackDelete = new QPushButton(QStringLiteral("Excluir"), &host);
        column->addWidget(trackDelete);
        host.show();
        host.activateWindow();
        QApplication::setActiveWindow(&host);
        spin();
        const auto rowOf = [&](const QUuid& id) -> QWidget* {
            for (QWidget* w : m.section->rowWidgets())
                if (w->property("mapa").toUuid() == id) return w;
            return nullptr;
        };
        const QList<TrackMap> before = m.section->maps();
        ASSERT_EQ(before.size(), 2);
        QWidget* row = rowOf(before[0].id);
        ASSERT_TRUE(row);
        row->setFocus(Qt::TabFocusReason);
        spin();
        ASSERT_EQ(QApplication::focusWidget(), row);
        switch (c.act) {
            case Act::save: {
                QTest::keyClick(row, Qt::Key_Return);  // opens the editor
                auto* editor = m.sheet<MapEditor>();
                ASSERT_TRUE(editor);
                editor->state().setEqualSectors(3);
                editor->saveButton()->click();
                ASSERT_TRUE(waitUntil([&] { return !m.section->sheet(); }));
                break;
            }
            case Act::duplicate:
                m.section->duplicate(before[0]);
                break;
            case Act::remove: {
                m.section->requestDelete(before[0]);
                auto* box = m.section->findChild<QMessageBox*>();
                ASSERT_TRUE(box);
                for (QAbstractButton* b : box->buttons())
                    if (b->text() == QStringLiteral("Excluir")) b->click();
                break;
            }
        }
        spin();
        host.activateWindow();
        QApplication::setActiveWindow(&host);
        spin();
        QWidget* expected = rowOf(before[std::size_t(c.focusedRow)].id);
        ASSERT_TRUE(expected);
        QWidget* now = host.focusWidget();
        EXPECT_EQ(now, expected) << (now ? now->metaObject()->className() : "nothing") << " "
                                 << (now ? now->accessibleName().toStdString() : "");
        EXPECT_NE(now, trackDelete);
        column->removeWidget(m.section.get());
        m.section->setParent(nullptr);
    }
}

// On the try-out's kart track, four equal sectors are four arcs of equal length on the editor's
// canvas, each running from the handle at its start to the handle at its end (the handles sit
// where the colour changes), and the selected one stays between its two handles.
TEST(TrackMapsFlow, EqualSectorsAreEqualArcsBetweenTheirHandles) {
    QTemporaryDir dir;
    const DatabaseEntry e = test::storeSession(dir.path(), fixture::track_scenario(6, 60));
    const AnalysisData data(XRKReader::read(e.fileURL()), std::nullopt, {});
    const auto best = data.bestLap();
    ASSERT_TRUE(best);
    TrackMap map = TrackMap::make(granja, QStringLiteral("Curvas"), {}, data.traces.at(best->number),
                                  data, [](const TrackCorner&, const GeoPoint&) { return std::nullopt; });
    map.setEqualSectors(4);
    Settings settings(dir.filePath(QStringLiteral("velmora.conf")));
    FakeClock clock;
    test::PlainTiles tiles;
    MapImagery imagery{settings, tiles};
    MapEditor editor(map, nullptr, settings, imagery, clock);
    editor.resize(MapEditor::preferred);
    editor.show();
    spin();
    MapEditorCanvas* canvas = editor.canvas();
    editor.state().select(2);
    const MapFit fit = canvas->fit();
    const LapTrace& line = editor.state().trace();
    const auto bounds = editor.state().draft().bounds();
    ASSERT_EQ(bounds.size(), 4u);
    const double metre = fit.scale;  // canvas points per metre
    std::vector<double> lengths;
    const QImage shot = canvas->grab().toImage();
    const auto selectedInk = [&](QPointF at) {
        const QColor c = shot.pixelColor((at * shot.devicePixelRatio()).toPoint());
        return std::abs(c.red() - 255) < 16 && std::abs(c.green() - 199) < 16 &&
               std::abs(c.blue() - 89) < 16;
    };
    for (std::size_t s = 0; s < 4; ++s) {
        QPolygonF arc;
        for (qsizetype i : MapRules::sectorPoints(bounds[s].first, bounds[s].second,
                                                  qsizetype(line.x.size())))
            arc.append(fit.project(line.x[std::size_t(i)], line.y[std::size_t(i)]));
        ASSERT_GE(arc.size(), 2) << s;
        // Drawn in the selection's colour along its middle only for the selected sector, and
        // not a metre past its handles.
        EXPECT_EQ(selectedInk(arc[arc.size() / 2]), s == 2) << s;
        if (s == 1) EXPECT_FALSE(selectedInk(arc[arc.size() - 4])) << "before its first handle";
        if (s == 3) EXPECT_FALSE(selectedInk(arc[3])) << "after its last handle";
        double length = 0;
        for (qsizetype k = 1; k < arc.size(); ++k)
            length += std::hypot(arc[k].x() - arc[k - 1].x(), arc[k].y() - arc[k - 1].y());
        lengths.push_back(length);
        const auto near = [&](QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); };
        if (s > 0) EXPECT_LE(near(arc.front(), *canvas->handlePoint(qsizetype(s) - 1)), 2 * metre) << s;
        if (s < 3) EXPECT_LE(near(arc.back(), *canvas->handlePoint(qsizetype(s))), 2 * metre) << s;
    }
    for (std::size_t s = 1; s < 4; ++s) EXPECT_NEAR(lengths[s], lengths[0], 0.03 * lengths[0]) << s;
    // Each arc is about a quarter of the line drawn.
    EXPECT_NEAR(lengths[0], editor.state().draft().length() / 4 * metre, 0.05 * lengths[0]);
}

TEST(TrackMapsFlow, AShiftNudgeIsStoredAsTheTracksAlignment) {
    Maps m;
    const TrackMap map = m.stored(m.lib.staged.joaoMarch2);
    ASSERT_EQ(m.section->rowWidgets().size(), 1);
    m.section->edit(map);
    auto* editor = m.sheet<MapEditor>();
    ASSERT_TRUE(editor);
    editor->resize(MapEditor::preferred);
    spin();
    MapAlignPanel* align = editor->canvas()->alignPanel();
    ASSERT_TRUE(align->isVisible());
    EXPECT_EQ(align->readout()->text(), "sem ajuste");
    EXPECT_FALSE(align->button(4)->isEnabled());
    QTest::mouseClick(align->button(3), Qt::LeftButton, Qt::ShiftModifier);  // east, 5 m
    QTest::mouseClick(align->button(2), Qt::LeftButton);                      // north, 0.5 m
    EXPECT_EQ(m.lib.db().mapOffset(granja), (MapOffset{5, 0.5}));
    EXPECT_EQ(align->readout()->text(), QString::fromUtf8("L +5,0 m · N +0,5 m"));
    EXPECT_TRUE(align->button(4)->isEnabled());
    // The alignment belongs to the track: a cancelled sheet keeps it, and it outlives a reopening.
    editor->cancelButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !m.section->sheet(); }));
    m.section.reset();
    m.lib.reopen();
    EXPECT_EQ(m.lib.db().mapOffset(granja), (MapOffset{5, 0.5}));
}

TEST(TrackMapsFlow, AReadEndingWhileAnEditorIsOpenWaitsForItToClose) {
    Maps m;
    const TrackMap map = m.stored(m.lib.staged.joaoMarch2);
    QPromise<AnalysisRead> promise;
    m.section->setReader([&](const DatabaseEntry&) { return promise.future(); });
    promise.start();
    m.section->create(m.entry(m.lib.staged.anaMarch));
    EXPECT_TRUE(m.section->creating());

    // The stored map's editor opens during the read and a sector is renamed.
    m.section->edit(map);
    auto* editor = m.sheet<MapEditor>();
    ASSERT_TRUE(editor);
    const QString editorId = m.section->sheetId();
    test::retype(editor->sectorName(1), "Reta oposta");

    promise.addResult(TrackMapsSection::readOffThread(m.entry(m.lib.staged.anaMarch)).result());
    promise.finish();
    ASSERT_TRUE(waitUntil([&] { return m.section->holdsRead(); }));
    EXPECT_EQ(m.section->sheet(), editor);
    EXPECT_EQ(m.section->sheetId(), editorId);
    EXPECT_EQ(editor->sectorName(1)->text(), "Reta oposta");
    EXPECT_EQ(editor->state().draft().sectors[1].name, "Reta oposta");

    // Saved, the edit is kept; then the held read opens its chooser.
    editor->saveButton()->click();
    ASSERT_TRUE(m.sheet<ReferenceLapChooser>());
    EXPECT_FALSE(m.section->holdsRead());
    EXPECT_EQ(m.section->maps().at(0).sectors[1].name, "Reta oposta");
}

TEST(TrackMapsFlow, AReadEndingAfterTheSectionIsGoneIsDropped) {
    Maps m;
    QPromise<AnalysisRead> promise;
    m.section->setReader([&](const DatabaseEntry&) { return promise.future(); });
    promise.start();
    m.section->create(m.entry(m.lib.staged.anaMarch));
    m.section.reset();
    promise.addResult(TrackMapsSection::readOffThread(m.entry(m.lib.staged.anaMarch)).result());
    promise.finish();
    spin(8);
    EXPECT_TRUE(m.lib.db().mapsFor(granja).isEmpty());
}

TEST(TrackMapsFlow, AMapWithoutALineShowsTheErrorAndCannotBeSaved) {
    Maps m;
    TrackMap empty;
    empty.id = QUuid::createUuid();
    empty.track = granja;
    empty.name = QStringLiteral("Vazio");
    m.lib.db().saveMap(empty);
    spin();
    ASSERT_EQ(m.section->rowWidgets().size(), 1);
    m.section->edit(m.section->maps().at(0));
    spin();
    EXPECT_FALSE(m.section->sheet());
    EXPECT_TRUE(m.section->errorLabel()->isVisible());
    EXPECT_EQ(m.section->errorLabel()->text(),
              QString::fromUtf8("O mapa \"Vazio\" não tem traçado. Crie outro a partir de uma sessão."));
    EXPECT_EQ(m.section->errorLabel()->textFormat(), Qt::PlainText);

    // The editor itself keeps "Salvar" disabled below two points.
    struct Case {
        int points;
        bool enabled;
    } cases[] = {{0, false}, {1, false}, {2, true}};
    for (const Case& c : cases) {
        TrackMap map = empty;
        for (int i = 0; i < c.points; ++i) map.points.push_back(GeoPoint{-23.5 + i * 1e-4, -46.8});
        MapEditor editor(map, nullptr, *m.lib.settings, m.imagery, m.clock);
        EXPECT_EQ(editor.saveButton()->isEnabled(), c.enabled) << c.points;
        EXPECT_EQ(editor.state().canSave(), c.enabled) << c.points;
    }
}

}  // namespace
}  // namespace zavora
