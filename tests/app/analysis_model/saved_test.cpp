// The saved analysis: its JSON form and decoding of damaged records, saving per library folder,
// and the restore that reopens the saved sessions and maps the saved lap keys onto them.
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "../qt_print.h"
#include "ModelHelpers.h"

using namespace zavora;
using namespace zavora::test;

namespace {

using Kind = XRKLap::Kind;

// Keys count laps from 1, so `laps[4]`, the one 0.4 s apart from the rest, is lap {0, 5} in the
// tests and the out lap is {0, 1}. Seven laps are needed: some saved keys below point at lap 7.
std::vector<LapSpec> sevenLaps() {
    std::vector<LapSpec> laps(7);
    laps.front().kind = Kind::out;
    laps[4].extra = 0.4;
    return laps;
}

// Going through `settingsKey` reads the entry of the folder the test names, without the test
// spelling the key out.
QString storedText(Settings& s, const QString& root) {
    return s.text(SavedAnalysis::settingsKey(root));
}

// A restore read that hands out prepared sessions by file name (none for a file it lacks).
struct Sessions {
    // Leaving a file out of this map is how a test makes its read fail: `readOne` then returns an
    // empty optional.
    std::map<QString, AnalysisData> byFile;
    // One entry for each read, in call order, with the origin the restore handed over. An empty
    // list proves that no file was asked for.
    std::vector<std::pair<QString, std::optional<GPSSample>>> reads;
    // The returned function keeps `this`, so the `Sessions` object must outlive the restore that
    // uses it. The lambda is no coroutine itself: it only forwards to `readOne`, so no coroutine
    // frame depends on the lambda's own captures.
    AnalysisState::RestoreRead read() {
        return [this](DatabaseEntry e, std::optional<GPSSample> origin) {
            return readOne(std::move(e), std::move(origin));
        };
    }
    // Both parameters are taken by value, so they live in the coroutine's frame for as long as it
    // runs. The body awaits nothing, so a read is finished as soon as it is called.
    QCoro::Task<std::optional<AnalysisData>> readOne(DatabaseEntry e,
                                                     std::optional<GPSSample> origin) {
        // Recorded before the lookup, so a read of a missing file is counted as well.
        reads.emplace_back(e.session.fileName, origin);
        std::optional<AnalysisData> out;
        const auto it = byFile.find(e.session.fileName);
        if (it != byFile.end()) out = it->second;
        co_return out;
    }
};

// Blocks the test while the event loop keeps turning until the task ends, so restores can be
// written as plain sequential steps. Tests that must act in the middle of a restore keep the task
// and use `spinUntil` instead.
template <class T>
void run(QCoro::Task<T>&& task) {
    QCoro::waitFor(std::move(task));
}

// The text is compared byte for byte, so member order and number format are part of the stored
// form. Optional members are left out when unset, and the lap keys are written as small objects
// with `s` for the session's index and `n` for the lap number.
TEST(SavedAnalysisForm, WrittenInOrderCompactlyAndReadBack) {
    SavedAnalysis s;
    s.sessions = {"d#a|1|2|3", ""};
    s.selected = {{0, 7}, {1, 4}};
    s.reference = LapKey{0, 7};
    // Lap 7 goes in before lap 4, yet the bytes show lap 4 first: colours are written in key
    // order, as a flat array in which each key is followed by its index.
    s.colors.insert({0, 7}, 0);
    s.colors.insert({0, 4}, 1);
    s.map = QUuid::fromString(QStringLiteral("{12345678-9abc-def0-1234-56789abcdef0}"));
    s.range = std::vector<double>{2.5, 10};
    s.cursor = 3.25;
    // Given out of order on purpose. They are written as {0, 2}, {0, 9}, {1, 3}, while `selected`
    // keeps the order it was given, since that order carries meaning.
    s.ignored = {{1, 3}, {0, 9}, {0, 2}};
    const QByteArray bytes = s.encode();
    EXPECT_EQ(
        bytes,
        QByteArray("{\"sessions\":[\"d#a|1|2|3\",\"\"],\"selected\":[{\"s\":0,\"n\":7},{\"s\":1,"
                   "\"n\":4}],\"reference\":{\"s\":0,\"n\":7},\"colors\":[{\"s\":0,\"n\":4},1,{"
                   "\"s\":0,\"n\":7},0],\"map\":\"12345678-9ABC-DEF0-1234-56789ABCDEF0\","
                   "\"range\":[2.5,10],\"cursor\":3.25,\"ignored\":[{\"s\":0,\"n\":2},{\"s\":"
                   "0,\"n\":9},{\"s\":1,\"n\":3}]}"));
    const auto back = SavedAnalysis::decode(bytes);
    ASSERT_TRUE(back);
    SavedAnalysis sorted = s;
    // What comes back holds the ignored keys in ascending order, so the expected copy must be
    // sorted before the two can be equal.
    std::sort(sorted.ignored.begin(), sorted.ignored.end());
    EXPECT_EQ(*back, sorted);

    SavedAnalysis bare;
    EXPECT_EQ(bare.encode(), QByteArray("{\"sessions\":[],\"selected\":[],\"colors\":[]}"));
    SavedAnalysis nan = bare;
    // JSON has no way to write NaN, so the whole encoding comes back empty rather than as a record
    // with one member damaged.
    nan.cursor = std::nan("");
    EXPECT_TRUE(nan.encode().isEmpty());
}

// The three arrays `sessions`, `selected` and `colors` are required. An optional member may be
// absent or null, and an unknown one is skipped. One wrong element refuses the whole record: a
// colour key without its index, a key without `n`, a lap number of 1.5, or a session index of
// 1e12, which is whole but too large for a 32-bit integer.
TEST(SavedAnalysisForm, DecodingTable) {
    const std::pair<const char*, bool> cases[] = {
        {R"({"sessions":[],"selected":[],"colors":[]})", true},
        {R"({"sessions":[],"selected":[],"colors":[],"reference":null,"map":null,"x":1})", true},
        {R"({"sessions":[],"selected":[]})", false},
        {R"({"selected":[],"colors":[]})", false},
        {R"({"sessions":[],"selected":[],"colors":[{"s":0,"n":1},0,{"s":0,"n":2}]})", false},
        {R"({"sessions":[],"selected":[{"s":0}],"colors":[]})", false},
        {R"({"sessions":[],"selected":[{"s":0,"n":1.5}],"colors":[]})", false},
        {R"({"sessions":[],"selected":[],"colors":[{"s":0,"n":1},"um"]})", false},
        {R"({"sessions":[3],"selected":[],"colors":[]})", false},
        {R"({"sessions":[],"selected":[],"colors":[],"map":"não é uuid"})", false},
        {R"({"sessions":[],"selected":[],"colors":[],"range":"1..2"})", false},
        {R"({"sessions":[],"selected":[],"colors":[],"cursor":"3"})", false},
        {R"({"sessions":[],"selected":[{"s":1e12,"n":1}],"colors":[]})", false},
        {"isto não é json", false},
        {"[1,2]", false},
        {"", false},
    };
    for (const auto& [text, ok] : cases)
        EXPECT_EQ(SavedAnalysis::decode(QByteArray(text)).has_value(), ok) << text;
}

// Four pairs are read in order: lap 1 gets 3, lap 2 gets -4, lap 1 gets 5, lap 3 gets 99999999999.
// The second 1 replaces the first, and both the negative index and the one beyond 32 bits are
// dropped without refusing the record, so only lap 1 with 5 remains.
TEST(SavedAnalysisForm, LaterColourPairsWinAndNegativeIndicesAreDropped) {
    const auto s = SavedAnalysis::decode(QByteArray(
        R"({"sessions":[],"selected":[],"colors":[{"s":0,"n":1},3,{"s":0,"n":2},-4,{"s":0,"n":1},5,{"s":0,"n":3},99999999999]})"));
    ASSERT_TRUE(s);
    ColorIndices expected;
    expected.insert({0, 1}, 5);
    EXPECT_EQ(s->colors, expected);
}

// The key carries the folder's last name and not its path, and a slash at the end makes no
// difference. The account part in brackets stays in the key, which keeps that folder's analysis
// apart from the plain one.
TEST(SavedAnalysisForm, KeysPerLibraryFolder) {
    EXPECT_EQ(SavedAnalysis::settingsKey("/home/ana/Documents/Zavora"),
              QStringLiteral("analiseAberta.Zavora"));
    EXPECT_EQ(SavedAnalysis::settingsKey("/home/ana/Documents/Zavora/"),
              QStringLiteral("analiseAberta.Zavora"));
    EXPECT_EQ(SavedAnalysis::settingsKey("/home/ana/Documents/Zavora (ana@x.com)"),
              QStringLiteral("analiseAberta.Zavora (ana@x.com)"));
}

// The compared session has no library row, so its id is saved as an empty string. It still takes
// its place in the list, because the `s` of each lap key is an index into it. The ignored laps
// come out sorted, {0, 6} before {1, 3}, though they were toggled the other way round.
TEST(SavingTheAnalysis, SavedRecordOfTheLiveState) {
    Model m;
    m->show(squareData(sevenLaps()), row("1", "a.xrk"));
    m->compare(squareData(sevenLaps()), std::nullopt);
    m->toggleIgnored({1, 3});
    m->toggleIgnored({0, 6});
    m->setCursor(4.5);
    m->setRange(AxisRange{1, 9});
    const auto s = m->saved();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->sessions, (QStringList{row("1", "a.xrk").id(), ""}));
    EXPECT_EQ(s->selected, m->selected());
    EXPECT_EQ(s->reference, m->reference());
    EXPECT_EQ(s->colors, m->colorIndex());
    EXPECT_EQ(s->range, (std::vector<double>{1, 9}));
    EXPECT_EQ(s->cursor, 4.5);
    EXPECT_EQ(s->ignored, (QList<LapKey>{{0, 6}, {1, 3}}));
    EXPECT_FALSE(s->map);
}

// While `load` waits for its reader, `saved()` gives nothing and `save` leaves the stored text
// alone. Once the read has failed, saving works again and writes the empty session list.
TEST(SavingTheAnalysis, NothingIsWrittenWhileASessionIsRead) {
    Model m;
    ScriptedReader r;
    m->setReader(r.reader());
    m->show(squareData(sevenLaps()), row("1", "a.xrk"));
    m->save("/lib/Zavora", *m.settings);
    const QString before = storedText(*m.settings, "/lib/Zavora");
    ASSERT_FALSE(before.isEmpty());
    // The task is kept and not waited for, so the checks that follow run with the read still open.
    // `r.finish(0, …)` then answers this first call.
    auto t = m->load(row("1", "b.xrk"), false);
    EXPECT_FALSE(m->saved());
    m->save("/lib/Zavora", *m.settings);
    EXPECT_EQ(storedText(*m.settings, "/lib/Zavora"), before);
    r.finish(0, failure("x"));
    ASSERT_TRUE(spinUntil([&] { return t.isReady(); }));
    // A failed replacing open leaves no session (the laps stay, as the screen showed them).
    m->save("/lib/Zavora", *m.settings);
    EXPECT_TRUE(storedText(*m.settings, "/lib/Zavora").startsWith("{\"sessions\":[],"));
    m->save("/lib/Outra", *m.settings);
    EXPECT_TRUE(m.settings->contains("analiseAberta.Outra"));
}

// Only the second of the two saved sessions is found, so it moves from index 1 to 0 and its keys
// move with it: {1, 7} becomes {0, 7} and {1, 3} becomes {0, 3}. Keys of the lost session are
// dropped everywhere, so the old {0, 2} must not turn up as lap 2 of the session now at index 0.
TEST(RestoringTheAnalysis, AMissingFirstSessionLetsTheSecondBePrimary) {
    Model m;
    Sessions files;
    files.byFile.emplace("b.xrk", squareData(sevenLaps()));
    const DatabaseEntry gone = row("1", "a.xrk"), kept = row("1", "b.xrk");
    SavedAnalysis s;
    s.sessions = {gone.id(), kept.id()};
    s.selected = {{0, 2}, {1, 7}, {1, 3}};
    s.reference = LapKey{1, 7};
    s.colors.insert({1, 7}, 4);
    s.colors.insert({0, 2}, 0);
    s.colors.insert({1, 3}, 2);
    s.ignored = {{1, 3}, {0, 2}};
    s.cursor = 7.5;
    s.range = std::vector<double>{2, 10};
    run(m->restore(s, {kept}, files.read()));
    ASSERT_EQ(files.reads.size(), 1u);
    // No session was open before this one, so there is no origin to share and the file is read
    // with its own.
    EXPECT_FALSE(files.reads[0].second);
    ASSERT_EQ(m->sessions().size(), 1u);
    EXPECT_EQ(m->sessions()[0].entry->id(), kept.id());
    EXPECT_EQ(m->selected(), (LapKeys{{0, 7}, {0, 3}}));
    EXPECT_EQ(m->reference(), (LapKey{0, 7}));
    EXPECT_EQ(m->colorIndex().value({0, 7}), 4);
    EXPECT_EQ(m->colorIndex().value({0, 3}), 2);
    EXPECT_EQ(m->colorIndex().size(), 2);
    EXPECT_EQ(m->ignored(), (LapKeySet{{0, 3}}));
    EXPECT_EQ(m->cursor(), 7.5);
    EXPECT_EQ(m->range(), (AxisRange{2, 10}));
    EXPECT_FALSE(m->loading());
}

// The library lists `b` before `a`, but the sessions open in the saved order. The second read is
// given the origin of the first session, which puts both on the same local coordinates.
TEST(RestoringTheAnalysis, TwoSessionsShareTheFirstOrigin) {
    Model m;
    Sessions files;
    files.byFile.emplace("a.xrk", squareData(sevenLaps()));
    files.byFile.emplace("b.xrk", squareData(sevenLaps()));
    const DatabaseEntry a = row("1", "a.xrk"), b = row("2", "b.xrk");
    SavedAnalysis s;
    s.sessions = {a.id(), b.id()};
    s.selected = {{0, 2}, {1, 2}};
    run(m->restore(s, {b, a}, files.read()));
    ASSERT_EQ(m->sessions().size(), 2u);
    ASSERT_EQ(files.reads.size(), 2u);
    EXPECT_EQ(files.reads[1].second, m->sessions()[0].data.origin);
    EXPECT_EQ(m->selected(), (LapKeys{{0, 2}, {1, 2}}));
    // No reference saved: the first restored lap; no cursor nor range.
    EXPECT_EQ(m->reference(), (LapKey{0, 2}));
    EXPECT_FALSE(m->cursor());
}

// A stored range is applied only with exactly two ascending ends. {10, 2} is dropped here and not
// turned round, unlike `setRange`, which swaps its ends.
TEST(RestoringTheAnalysis, WithoutOptionalMembersAndWithBadRanges) {
    const std::pair<std::optional<std::vector<double>>, std::optional<AxisRange>> ranges[] = {
        {std::vector<double>{5, 5}, std::nullopt},
        {std::vector<double>{10, 2}, std::nullopt},
        {std::vector<double>{3}, std::nullopt},
        {std::vector<double>{2, 10}, AxisRange{2, 10}},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [stored, applied] : ranges) {
        Model m;
        Sessions files;
        files.byFile.emplace("a.xrk", squareData(sevenLaps()));
        const DatabaseEntry a = row("1", "a.xrk");
        SavedAnalysis s;
        s.sessions = {a.id()};
        s.selected = {{0, 5}};
        s.reference = LapKey{0, 5};
        s.range = stored;
        run(m->restore(s, {a}, files.read()));
        EXPECT_EQ(m->range(), applied);
        EXPECT_FALSE(m->chosenMap());
        EXPECT_TRUE(m->ignored().isEmpty());
        EXPECT_EQ(m->reference(), (LapKey{0, 5}));
    }
}

// Two cases that must stop before any file is read: a session already on screen, which the restore
// may not replace, and a library row whose file is gone. The second must also leave `loading` off,
// or the screen would wait for nothing.
TEST(RestoringTheAnalysis, NothingHappensWhenSomethingIsOpenOrNothingMatches) {
    Model m;
    Sessions files;
    files.byFile.emplace("a.xrk", squareData(sevenLaps()));
    DatabaseEntry a = row("1", "a.xrk");
    SavedAnalysis s;
    s.sessions = {a.id()};
    s.selected = {{0, 2}};
    m->show(squareData(sevenLaps()), row("9", "outra.xrk"));
    run(m->restore(s, {a}, files.read()));
    EXPECT_EQ(m->sessions()[0].entry->session.fileName, QStringLiteral("outra.xrk"));
    EXPECT_TRUE(files.reads.empty());

    Model fresh;
    a.fileExists = false;  // the row is there, its file is not
    run(fresh->restore(s, {a}, files.read()));
    EXPECT_TRUE(fresh->sessions().empty());
    EXPECT_TRUE(files.reads.empty());
    EXPECT_FALSE(fresh->loading());
}

// While the restore runs the model passes through a state of its own (the first session shown
// with its default laps while the second is cut): a save then (the window losing focus, the
// program quitting) must leave the stored record as it was, or the next start restores that
// state instead of the user's. Once the restore is done a save writes the restored state.
TEST(RestoringTheAnalysis, ASaveWhileTheRestoreRunsLeavesTheRecordWhole) {
    Model m;
    Sessions files;
    files.byFile.emplace("a.xrk", squareData(sevenLaps()));
    files.byFile.emplace("b.xrk", squareData(sevenLaps(), 3, -2));
    const DatabaseEntry a = row("1", "a.xrk"), b = row("2", "b.xrk");
    SavedAnalysis s;
    s.sessions = {a.id(), b.id()};
    s.selected = {{0, 3}, {1, 3}, {0, 6}, {1, 6}};
    s.reference = LapKey{1, 3};
    s.colors = {{{0, 3}, 0}, {{1, 3}, 1}, {{0, 6}, 2}, {{1, 6}, 3}};
    s.cursor = 12.5;
    const QString root = QStringLiteral("/lib/Zavora");
    // Kept as the exact text, so that a save in the middle which rewrites even one member shows up
    // in the comparison.
    const QString stored = QString::fromUtf8(s.encode());
    m.settings->setValue(SavedAnalysis::settingsKey(root), stored);

    // A save at every step the restore takes that others can see.
    QStringList seen;
    // Runs inside the emission of each signal, since a lambda connected without a context object
    // is called directly. The save therefore sees the model exactly as it stands at that step.
    auto saveNow = [&] {
        m->save(root, *m.settings);
        seen << storedText(*m.settings, root);
    };
    QObject::connect(m.state.get(), &AnalysisState::sessionsChanged, saveNow);
    QObject::connect(m.state.get(), &AnalysisState::loadingChanged, saveNow);
    QObject::connect(m.state.get(), &AnalysisState::selectedChanged, saveNow);
    QObject::connect(m.state.get(), &AnalysisState::referenceChanged, saveNow);
    auto restore = m->restore(s, {a, b}, files.read());
    ASSERT_TRUE(spinUntil([&] { return restore.isReady(); }));
    // Without at least one save in between, the loop below would compare nothing and pass.
    ASSERT_FALSE(seen.isEmpty());
    for (const QString& text : seen) EXPECT_EQ(text, stored);

    ASSERT_EQ(m->sessions().size(), 2u);
    EXPECT_EQ(m->selected(), s.selected);
    EXPECT_EQ(m->reference(), s.reference);
    // `saveNow` refers to `seen` and `root`, which are destroyed before `m`, so it must not be
    // left connected. This also keeps the final save the only one made after the restore.
    QObject::disconnect(m.state.get(), nullptr, nullptr, nullptr);
    m->save(root, *m.settings);
    const auto after = SavedAnalysis::decode(storedText(*m.settings, root).toUtf8());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->sessions, s.sessions);
    EXPECT_EQ(after->selected, s.selected);
    EXPECT_EQ(after->reference, s.reference);
    EXPECT_EQ(after->colors, s.colors);
    EXPECT_EQ(after->cursor, s.cursor);
}

// The restore makes read 0 and the user's open makes read 1. Read 0 is answered late and
// successfully, yet its session must not be shown, and `loading` must stay on because read 1 is
// still running. The task of the overtaken restore still has to end.
TEST(RestoringTheAnalysis, ANewerOpenStopsTheRestore) {
    Model m;
    ScriptedReader r;
    m->setReader(r.reader());
    const DatabaseEntry a = row("1", "a.xrk"), b = row("1", "b.xrk");
    SavedAnalysis s;
    s.sessions = {a.id()};
    s.selected = {{0, 2}};
    m.settings->setValue(SavedAnalysis::settingsKey("/lib/Zavora"), QString::fromUtf8(s.encode()));
    auto restore = m->restore("/lib/Zavora", lookupIn({a, b}), *m.settings);
    ASSERT_EQ(r.calls.size(), 1u);
    EXPECT_TRUE(m->loading());
    auto open = m->load(b, false);
    r.finish(0, success(squareData(sevenLaps())));
    ASSERT_TRUE(spinUntil([&] { return restore.isReady(); }));
    EXPECT_TRUE(m->sessions().empty());
    EXPECT_TRUE(m->loading());
    r.finish(1, success(squareData(timedLaps(3))));
    ASSERT_TRUE(spinUntil([&] { return open.isReady(); }));
    ASSERT_EQ(m->sessions().size(), 1u);
    EXPECT_EQ(m->sessions()[0].entry->session.fileName, QStringLiteral("b.xrk"));
    EXPECT_FALSE(m->loading());
    // What the user opened is saved: the stopped restore holds back no save.
    m->save("/lib/Zavora", *m.settings);
    const auto record = SavedAnalysis::decode(storedText(*m.settings, "/lib/Zavora").toUtf8());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->sessions, QStringList{b.id()});
}

// The second text is valid JSON whose colours end in a key without an index. In both cases the
// restore is finished on return without calling the reader, and the stored text is left as it was.
TEST(RestoringTheAnalysis, StoredValuesThatDoNotDecodeRestoreNothing) {
    const char* stored[] = {
        "não é json",
        R"({"sessions":["1#a.xrk|16/12/2026|14:32:10|1000"],"selected":[{"s":0,"n":2}],"colors":[{"s":0,"n":2},0,{"s":0,"n":3}]})",
    };
    for (const char* text : stored) {
        Model m;
        ScriptedReader r;
        m->setReader(r.reader());
        m.settings->setValue(SavedAnalysis::settingsKey("/lib/Zavora"), QString::fromUtf8(text));
        auto t = m->restore("/lib/Zavora", lookupIn({row("1", "a.xrk")}), *m.settings);
        EXPECT_TRUE(t.isReady());
        EXPECT_TRUE(r.calls.empty());
        EXPECT_TRUE(m->sessions().empty());
        EXPECT_EQ(m.settings->text(SavedAnalysis::settingsKey("/lib/Zavora")),
                  QString::fromUtf8(text));
    }
}

// A saved lap is kept when the session read now still has a trace for it, whatever its excluded
// state. The map is found again by its id.
TEST(RestoringTheAnalysis, SavedMapAndDroppedLaps) {
    Model m;
    TempLibrary lib;
    m->setDatabase(lib.db.get());
    const AnalysisData data = squareData(sevenLaps(), 0, 0, std::nullopt, {3});
    const DatabaseEntry a = row("1", "a.xrk");
    // Round trip through a live model: open, choose the stored map, save.
    TrackMap stored =
        TrackMap::make("Outra pista", "Minha", "", data.traces.at(2), data,
                       [](const TrackCorner&, const GeoPoint&) { return std::nullopt; });
    stored.setEqualSectors(2);
    // The copy returned by the library replaces the local one, so the id saved further down is the
    // one the library holds.
    stored = lib.db->saveMap(stored);
    Sessions files;
    files.byFile.emplace("a.xrk", data);
    SavedAnalysis s;
    s.sessions = {a.id()};
    s.selected = {{0, 3}, {0, 4}};  // lap 3 is excluded now
    s.reference = LapKey{0, 3};
    s.colors.insert({0, 3}, 0);
    s.colors.insert({0, 4}, 1);
    s.map = stored.id;
    s.cursor = 4.0;
    s.range = std::vector<double>{1, 5};
    run(m->restore(s, {a}, files.read()));
    // Lap 3 still has a trace (excluded laps keep theirs): it maps and stays.
    EXPECT_EQ(m->selected(), (LapKeys{{0, 3}, {0, 4}}));
    ASSERT_TRUE(m->chosenMap());
    EXPECT_EQ(m->chosenMap()->id, stored.id);

    Model other;
    XRKSession shorter = squareSession(sevenLaps());
    shorter.laps.resize(2);
    // Assigned with the index operator because `emplace` would keep the longer session already
    // stored under this name. Only laps 1 and 2 are left, so of the saved {0, 5} and {0, 2} just
    // the latter survives.
    files.byFile["a.xrk"] = AnalysisData(shorter, std::nullopt, {});
    s.selected = {{0, 5}, {0, 2}};
    s.map = QUuid::createUuid();  // no longer in the library
    run(other->restore(s, {a}, files.read()));
    EXPECT_EQ(other->selected(), (LapKeys{{0, 2}}));
    EXPECT_EQ(other->reference(), (LapKey{0, 2}));  // saved reference {0, 3}: no trace now
    // A cursor of 4.0 and a range of 1 to 5 are still in the record, but they are not applied
    // here, where the saved reference is gone and another lap has taken its place.
    EXPECT_FALSE(other->cursor());
    EXPECT_FALSE(other->range());
}

}  // namespace
