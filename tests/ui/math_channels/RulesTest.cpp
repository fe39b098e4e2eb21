// The math-channel page's decisions as tables: the descriptor's line, the texts of counts,
// removal and import, the search, the editor's clash, save and frequency rules, and the reading
// of ".ajmc" files (what is refused, the cap, the frequency guard).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <limits>
#include <sys/stat.h>

#include "ZavoraUI/channelgroups/ShownChannels.h"
#include "ZavoraUI/database/channels/AjmcImport.h"
#include "ZavoraUI/database/channels/ChannelInfo.h"
#include "ZavoraUI/database/channels/MathChannelRules.h"
#include "math/ChannelCatalog.h"

namespace zavora {
namespace {

// Walks the catalog in its own order and returns the address of the first entry that satisfies the
// predicate, or null when none does. Callers must check the result before dereferencing it, and
// the pointer is usable only as long as the storage behind ChannelCatalog::all() lives.
const CatalogChannel* pick(const std::function<bool(const CatalogChannel&)>& want) {
    for (const CatalogChannel& c : ChannelCatalog::all())
        if (want(c)) return &c;
    return nullptr;
}

MathChannel math(const QString& name, const QString& formula, const QString& unit = "u") {
    return MathChannel(name, formula, unit, 10, "", "");
}

TEST(ChannelInfoText, FirstRuleThatAppliesGivesTheLine) {
    // Each predicate shuts out the traits of the earlier ones, so a sample can fall under one rule
    // only. A lap-comparing channel that also had a formula, for instance, would show the formula
    // and prove nothing about the comparison line.
    const CatalogChannel* formula = pick([](auto& c) { return c.formula.has_value(); });
    const CatalogChannel* unavailable =
        pick([](auto& c) { return !c.formula && c.unavailable.has_value(); });
    const CatalogChannel* compares =
        pick([](auto& c) { return !c.formula && !c.unavailable && c.comparesLaps; });
    // This sample is optional: it is left out of the assertion below, and its case is added only
    // if the catalog has such an entry.
    const CatalogChannel* plain = pick([](auto& c) {
        return !c.formula && !c.unavailable && !c.comparesLaps &&
               !isComputed({c.id(), c.name(), c.unit()});
    });
    // These pointers are dereferenced while the table is built, so a null must end the test here.
    ASSERT_TRUE(formula && unavailable && compares);
    struct Case {
        AnalysisChannel channel;
        QList<MathChannel> maths;
        QString text;
        bool formulaLine;
        bool computed;
    };
    // The device rows turn on the id: "gpsNsat" gives the GPS line, while "GPSNsat" named "Nsat"
    // counts as recorded by the device. "brakeG" carries the meaningless name "zzz", so its
    // computed line cannot come from the name.
    std::vector<Case> cases{
        {{"math:Freio", "Freio", "m"}, {math("Freio", "\"Speed\" * 2")}, "\"Speed\" * 2", true, true},
        {{formula->id(), formula->name(), formula->unit()}, {}, *formula->formula, true, true},
        {{unavailable->id(), unavailable->name(), ""}, {}, *unavailable->unavailable, false, true},
        {{compares->id(), compares->name(), ""}, {}, "Compara a volta com a de referência", false,
         true},
        {{"Oil Pressure", "Oil Pressure", "bar"}, {}, "Gravado pelo dispositivo", false, false},
        {{"gpsNsat", "GPS Nsat", ""}, {}, "Vem do GPS do dispositivo", false, false},
        {{"GPSNsat", "Nsat", ""}, {}, "Gravado pelo dispositivo", false, false},
        {{"brakeG", "zzz", "g"}, {}, "Calculado a partir do GPS", false, true},
    };
    if (plain)
        cases.push_back({{plain->id(), plain->name(), ""}, {}, "Vem do GPS do dispositivo", false,
                         false});
    // A user override of a catalog formula channel: the user's formula, unit and badge.
    cases.push_back({{formula->id(), formula->name(), formula->unit()},
                     {math(formula->name().toUpper(), "1 + 1", "xx")},
                     "1 + 1",
                     true,
                     true});
    // The override row stores its name in upper case, so the lookup of a user's channel has to
    // ignore case for that row to pass.
    for (const Case& c : cases) {
        const ChannelInfo info = ChannelInfo::make(c.channel, c.maths);
        EXPECT_EQ(info.text(), c.text) << c.channel.id.toStdString();
        EXPECT_EQ(info.textIsFormula(), c.formulaLine) << c.channel.id.toStdString();
        EXPECT_EQ(info.computed, c.computed) << c.channel.id.toStdString();
    }
    // The same catalog channel is classified twice: with a user formula of that name it is
    // overridden and takes the unit "xx", without one it is factory.
    const ChannelInfo over = ChannelInfo::make({formula->id(), formula->name(), formula->unit()},
                                               {math(formula->name(), "1 + 1", "xx")});
    EXPECT_EQ(over.unit, QStringLiteral("xx"));
    EXPECT_EQ(kindOf(over), ChannelKind::overridden);
    EXPECT_EQ(kindOf(ChannelInfo::make({formula->id(), formula->name(), ""}, {})),
              ChannelKind::factory);
    EXPECT_EQ(kindOf(ChannelInfo::make({"rpm", "RPM", "rpm"}, {})), ChannelKind::fixed);
    // With no channel info at all, the kind is that of a channel still being created.
    EXPECT_EQ(kindOf(std::nullopt), ChannelKind::newChannel);
    // Two stored channels with one id: the first wins.
    const ChannelInfo first = ChannelInfo::make(
        {"math:X", "X", ""}, {math("X", "1"), math("X", "2")});
    EXPECT_EQ(first.text(), "1");
    EXPECT_EQ(kindOf(first), ChannelKind::user);
}

TEST(MathTexts, CountsRemovalAndImportNotices) {
    EXPECT_EQ(MathRules::count(0), "0 canais");
    EXPECT_EQ(MathRules::count(1), "1 canal");
    EXPECT_EQ(MathRules::count(12), "12 canais");
    EXPECT_EQ(MathRules::deleteButton(1), "Excluir canal");
    EXPECT_EQ(MathRules::deleteButton(3), "Excluir 3 canais");
    EXPECT_EQ(MathRules::confirmTitle(1, "Freio"), "Excluir \u201CFreio\u201D?");
    EXPECT_EQ(MathRules::confirmTitle(1, ""), "Excluir \u201C\u201D?");
    // The name appears only in the title for a single channel; for three, the "x" passed in is
    // ignored.
    EXPECT_EQ(MathRules::confirmTitle(3, "x"), "Excluir 3 canais?");
    // The flag says whether the selection includes channels the user created. Those cannot be
    // restored, so the message must warn about them.
    EXPECT_EQ(MathRules::confirmMessage(true),
              "Os canais criados por você são apagados de vez. Os outros dá para restaurar no "
              "fim da lista.");
    EXPECT_EQ(MathRules::confirmMessage(false), "Some da Análise. Dá para restaurar no fim da lista.");
    EXPECT_EQ(MathRules::importNotice(1, "freios.ajmc"), "1 canal importado de freios.ajmc.");
    // Zero takes the plural, as in count().
    EXPECT_EQ(MathRules::importNotice(0, "vazio.ajmc"), "0 canais importados de vazio.ajmc.");
    EXPECT_EQ(MathRules::importNotice(12, "freios.ajmc"), "12 canais importados de freios.ajmc.");
    EXPECT_EQ(MathRules::importFailure("notas.txt"),
              "Não foi possível ler notas.txt: não parece um .ajmc do Race Studio 3.");
}

TEST(MathSearch, EveryWordAnywhereInNameOrLineIgnoringCaseAndAccents) {
    // The name and the descriptor's line are joined into one text, so the words of one search may
    // match in different parts: "BRAKE frenagem" finds one in the formula and the other in the
    // name.
    const QString hay = MathRules::searchText("Distância de frenagem", "\"Brake Pos\" GT 5");
    struct Case {
        const char* search;
        bool match;
    };
    // An empty or blank search yields no pieces to look for and so matches everything. Order does
    // not matter, but every piece must be found: "pos speed" fails because "speed" is absent.
    const Case cases[] = {{"", true},          {"   ", true},          {"distancia", true},
                          {"BRAKE frenagem", true}, {"frenagem brake", true}, {"gt 5", true},
                          {"pos speed", false}, {"distânciax", false}};
    for (const Case& c : cases)
        EXPECT_EQ(MathRules::matches(hay, MathRules::searchPieces(QString::fromUtf8(c.search))),
                  c.match)
            << c.search;
}

TEST(EditorRules, ClashesSaveAndSyntax) {
    const QList<AnalysisChannel> all{{"math:Brake Distance", "Brake Distance", "m"},
                                     {"rpm", "RPM", "rpm"}};
    // This name comes from the catalog, not from the list above, to check that catalog names are
    // reserved too.
    const CatalogChannel* catalogName = pick([](auto& c) { return !c.formula && !c.unavailable; });
    ASSERT_TRUE(catalogName);
    struct Case {
        ChannelKind kind;
        QString name;
        QString ownID;
        bool clash;
    };
    // Only new and user channels can clash. The ownID exempts a channel from clashing with itself,
    // so "brake distance" may keep its name in another case, yet "RPM" is still refused to it. The
    // other three kinds report no clash even for a taken name.
    const Case cases[] = {
        {ChannelKind::newChannel, "rpm", "", true},
        {ChannelKind::newChannel, "  Brake Distance\t", "", true},
        {ChannelKind::newChannel, "Brake Distance 2", "", false},
        {ChannelKind::newChannel, catalogName->name().toUpper(), "", true},
        {ChannelKind::user, "brake distance", "math:Brake Distance", false},  // own entry
        {ChannelKind::user, "RPM", "math:Brake Distance", true},
        {ChannelKind::user, catalogName->name(), "math:Brake Distance", true},
        {ChannelKind::factory, "RPM", "x", false},
        {ChannelKind::overridden, "RPM", "x", false},
        {ChannelKind::fixed, "RPM", "x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MathRules::clash(c.kind, c.name, c.ownID, all), c.clash)
            << c.name.toStdString() << " kind " << int(c.kind);

    auto never = [](const QString&) -> std::optional<QString> { return std::nullopt; };
    auto bad = [](const QString&) -> std::optional<QString> { return QStringLiteral("erro"); };
    // The checker would accept this text, so the blank formula has to be caught before the
    // checker's answer counts.
    EXPECT_EQ(MathRules::syntax(" \n\t ", never), QStringLiteral("Escreva a fórmula"));
    EXPECT_EQ(MathRules::syntax("x", bad), QStringLiteral("erro"));
    EXPECT_FALSE(MathRules::syntax("\n\"RPM\" * 2\n", never));
    // An empty checker makes syntax() use the engine. Only the presence of an error is tested, so
    // the engine's wording may change freely.
    EXPECT_TRUE(MathRules::syntax("\"Nao Existe\" +", {}).has_value());  // the real engine

    // The last two arguments are the syntax error and the clash; either one blocks saving, as does
    // a blank name.
    EXPECT_TRUE(MathRules::canSave(ChannelKind::newChannel, "A", std::nullopt, false));
    EXPECT_FALSE(MathRules::canSave(ChannelKind::newChannel, " \t", std::nullopt, false));
    EXPECT_FALSE(MathRules::canSave(ChannelKind::newChannel, "A", QStringLiteral("e"), false));
    EXPECT_FALSE(MathRules::canSave(ChannelKind::user, "A", std::nullopt, true));
    // A fixed channel can be saved despite an empty name, an error and a clash, so none of the
    // three checks applies to it.
    EXPECT_TRUE(MathRules::canSave(ChannelKind::fixed, "", QStringLiteral("e"), true));
    // Names lose spaces and tabs but keep the newline; formulas, on the next line, lose newlines
    // as well.
    EXPECT_EQ(MathRules::trimBlanks(" \tA b\n"), "A b\n");
    EXPECT_EQ(MathRules::trimFormula("\n\n x \n"), "x");
}

TEST(EditorRules, FrequencyChoicesLabelsAndTheImportGuard) {
    // 10 is already a standard choice, so it is not listed twice; 12.5 below is inserted at its
    // sorted place.
    EXPECT_EQ(MathRules::frequencyChoices(10), (QList<double>{2, 5, 10, 20, 25, 50, 100}));
    EXPECT_EQ(MathRules::frequencyChoices(12.5),
              (QList<double>{2, 5, 10, 12.5, 20, 25, 50, 100}));
    // 10.5 stays a separate eighth choice although its label reads "10 Hz", the same as that of
    // 10.
    EXPECT_EQ(MathRules::frequencyChoices(10.5).size(), 8);
    // Both halves go down, 12.5 to 12 and 10.5 to 10, where rounding half up would give 13 and 11.
    EXPECT_EQ(MathRules::frequencyLabel(12.5), "12 Hz");
    EXPECT_EQ(MathRules::frequencyLabel(10.5), "10 Hz");
    EXPECT_EQ(MathRules::frequencyLabel(std::numeric_limits<double>::infinity()), "\u2014");
    // Finite but far beyond any integer type, so converting it would be undefined behaviour in
    // C++; it gets the dash, like infinity.
    EXPECT_EQ(MathRules::frequencyLabel(1e300), "\u2014");
    struct Case {
        double in;
        double out;
    };
    // Values above 0 up to and including 1000 pass unchanged, and everything else becomes 10. NaN
    // needs its own row because every ordered comparison with it is false, so a test for "too low
    // or too high" would let it through.
    const Case cases[] = {{0, 10}, {-5, 10}, {1000, 1000}, {1000.5, 10}, {0.5, 0.5}, {25, 25},
                          {std::numeric_limits<double>::quiet_NaN(), 10},
                          {std::numeric_limits<double>::infinity(), 10}};
    for (const Case& c : cases) EXPECT_EQ(MathRules::importedFrequency(c.in), c.out) << c.in;
}

TEST(FormulaChecks, AskTheEngineOncePerText) {
    int calls = 0;
    FormulaChecks checks([&](const QString& f) -> std::optional<QString> {
        ++calls;
        return f == "bad" ? std::optional<QString>("erro") : std::nullopt;
    });
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(checks.check("bad"), QStringLiteral("erro"));
        EXPECT_FALSE(checks.check("ok"));
    }
    // Six checks over two texts reach the engine twice. The "ok" result is an empty optional, so
    // the cache must tell "checked, no error" from "not checked yet".
    EXPECT_EQ(calls, 2);
}

// ---- Reading .ajmc files

struct AjmcFiles : ::testing::Test {
    // Each test gets its own folder, deleted together with the fixture.
    QTemporaryDir dir;
    // Returns the full path. The QFile is closed, and so flushed, when it goes out of scope,
    // before the caller can read the file.
    QString write(const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return f.fileName();
    }
};

TEST_F(AjmcFiles, ReadsExportsAndRefusesWhatIsNotOne) {
    // Four entries give two channels: the two "zero hz" names differ only in case and count as
    // one, and the blank name is dropped. The unknown key "other" does no harm.
    const QString two = write("freios.ajmc", R"([
        {"generated_channel_name":" Brake Distance ","formula":"\"GPS Speed\" * 2","unit":"m",
         "frequency":20,"area":"Freio","comment":"c","other":1},
        {"name":"Zero Hz","formula":"1","frequency":0},
        {"name":"zero hz","formula":"1"},
        {"name":"   ","formula":"2"}])");
    const AjmcRead r = Ajmc::read(two);
    ASSERT_TRUE(r.channels);
    EXPECT_EQ(r.fileName, "freios.ajmc");
    ASSERT_EQ(r.channels->size(), 2);
    EXPECT_EQ(r.channels->at(0).name, "Brake Distance");
    EXPECT_EQ(r.channels->at(0).frequency, 20);
    EXPECT_EQ(r.channels->at(0).group, "Freio");
    EXPECT_EQ(r.channels->at(1).frequency, 10);  // 0 Hz becomes the engine's 10 Hz

    // An out-of-range number does not cost the entry; only its frequency is replaced.
    const QString huge = write("grande.ajmc", R"([{"name":"a","formula":"1","frequency":5000}])");
    EXPECT_EQ(Ajmc::read(huge).channels->at(0).frequency, 10);

    struct Case {
        QString path;
        const char* why;
    };
    // The folder has the right suffix, so the name alone must not be enough to accept a path.
    QDir(dir.path()).mkdir("pasta.ajmc");
    const QString fifo = dir.filePath("cano.ajmc");
    // Opening a pipe for reading normally blocks until someone opens it for writing, and nobody
    // does here. The reader has to turn it away without waiting, or the test hangs.
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    QByteArray over = "[";
    const QByteArray item = R"({"name":"x","formula":"1"},)";
    while (over.size() <= Ajmc::cap) over += item;
    // Swapping the last comma for the bracket keeps the length, so the text stays above the cap
    // and is still valid JSON. Size is then the only reason to refuse it.
    over.chop(1);
    over += "]";
    // One bad entry refuses the whole file: a frequency given as the text "10" is an error, unlike
    // a number out of range, which is replaced.
    const Case cases[] = {
        {write("notas.txt", "isto não é json"), "not json"},
        {write("obj.ajmc", R"({"name":"a","formula":"1"})"), "not a list"},
        {write("semformula.ajmc", R"([{"name":"a"}])"), "no formula"},
        {write("tipo.ajmc", R"([{"name":"a","formula":"1","frequency":"10"}])"), "wrong type"},
        {dir.filePath("pasta.ajmc"), "a folder"},
        {fifo, "a pipe"},
        {dir.filePath("nao-existe.ajmc"), "missing"},
        {write("enorme.ajmc", over), "over the cap"},
    };
    for (const Case& c : cases) {
        const AjmcRead bad = Ajmc::read(c.path);
        EXPECT_FALSE(bad.channels) << c.why;
        // The file name is filled in on failure too, which the failure notice needs.
        EXPECT_EQ(bad.fileName, QFileInfo(c.path).fileName()) << c.why;
    }
    // Just under the cap still reads.
    QByteArray under = "[";
    while (under.size() < Ajmc::cap - 64) under += item;
    // An item is 27 bytes, so the loop stops at most 38 bytes short of the cap and the file stays
    // within it.
    under.chop(1);
    under += "]";
    EXPECT_TRUE(Ajmc::read(write("quase.ajmc", under)).channels);
}

}  // namespace
}  // namespace zavora
