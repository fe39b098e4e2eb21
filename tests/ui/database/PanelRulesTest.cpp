// The inspector's drafts and saves, the lap list's fastest lap and bars, wall-clock dates across
// summer-time changes, and the import and export alert texts.
#include <gtest/gtest.h>

#include "Entries.h"
#include "ZavoraUI/database/DateRules.h"
#include "ZavoraUI/database/InspectorRules.h"
#include "ZavoraUI/database/LapRules.h"
#include "ZavoraUI/database/TransferTexts.h"
#include "downloads/DownloadsStore.h"

using namespace zavora;
using namespace zavora::test;

TEST(InspectorRules, DraftsHoldTheCommonValueOrNothing) {
    DatabaseEntry a = E().f("a").by("Ana").at("Granja").tag(DatabaseField::kart, "Júnior");
    // Both entries end up with the driver "Ana": b is also built with "JOAO", but its driver tag
    // is the value that counts, so line-up with a is judged on the tagged value.
    DatabaseEntry b = E().f("b").by("JOAO").at("Granja").tag(DatabaseField::driver, "Ana");
    a.tags.notes = QStringLiteral("pneus");
    const auto d = InspectorRules::initialDrafts({a, b});
    EXPECT_EQ(d.fields.value(DatabaseField::driver), QStringLiteral("Ana"));
    EXPECT_EQ(d.fields.value(DatabaseField::track), QStringLiteral("Granja"));
    // A field that neither entry has and a field on which they differ both give an empty draft.
    // The draft alone can't tell them apart, which is why isMixed is asked separately.
    EXPECT_EQ(d.fields.value(DatabaseField::championship), QString());
    EXPECT_EQ(d.fields.value(DatabaseField::kart), QString());
    EXPECT_EQ(d.notes, QString());
    EXPECT_FALSE(InspectorRules::isMixed({a, b}, DatabaseField::driver));
    // Only a has a kart tag. A value present on one entry and absent on the other counts as mixed,
    // not as common.
    EXPECT_TRUE(InspectorRules::isMixed({a, b}, DatabaseField::kart));
    EXPECT_FALSE(InspectorRules::isMixed({a}, DatabaseField::kart));
    EXPECT_EQ(InspectorRules::initialDrafts({a}).notes, QStringLiteral("pneus"));
    EXPECT_EQ(InspectorRules::placeholder(DatabaseField::track, true, false),
              QStringLiteral("Vários valores"));
    // With the last argument true, the field's own name replaces "Vários valores" even though the
    // values are mixed.
    EXPECT_EQ(InspectorRules::placeholder(DatabaseField::track, true, true),
              QStringLiteral("Pista"));
    EXPECT_EQ(InspectorRules::placeholder(DatabaseField::kart, false, false),
              QStringLiteral("Categoria"));
}

TEST(InspectorRules, TitleSummaryAndHelp) {
    DatabaseEntry e = E().f("a_0041.xrz").on("02/03/2024", "09:12:40").lap(58655, 7);
    // This flag is what adds "(não encontrado)" to the file row of the summary below.
    e.fileExists = false;
    e.record.downloadedAt = QDateTime(QDate(2024, 3, 7), QTime(9, 30));
    EXPECT_EQ(InspectorRules::title({e}), QStringLiteral("02/03/2024 · 09:12"));
    EXPECT_EQ(InspectorRules::title({e, e, e}), QStringLiteral("3 sessões"));
    EXPECT_EQ(InspectorRules::removeHelp({e}),
              QStringLiteral("Excluir a sessão da Database (para baixar de novo)"));
    EXPECT_EQ(InspectorRules::removeHelp({e, e}),
              QStringLiteral("Excluir as 2 sessões da Database (para baixar de novo)"));
    // An imported session is not downloaded again.
    DatabaseEntry imported = e;
    // The import device's id is all that differs from e, so the device id alone decides whether
    // the text offers downloading again.
    imported.deviceID = DownloadsStore::importDevice().id();
    EXPECT_EQ(InspectorRules::removeHelp({imported}),
              QStringLiteral("Excluir a sessão da Database"));
    // One imported session in the selection is enough to drop the hint for the whole selection,
    // since it would not hold for all of them.
    EXPECT_EQ(InspectorRules::removeHelp({e, imported}),
              QStringLiteral("Excluir as 2 sessões da Database"));
    const auto rows = InspectorRules::summary(e);
    // The size is asserted, not just expected, because the lines below index the rows by position.
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows[0], (InspectorRules::InfoRow{"Dispositivo", "Kart 7"}));
    EXPECT_EQ(rows[1], (InspectorRules::InfoRow{"Arquivo", "a_0041.xrz (não encontrado)"}));
    EXPECT_EQ(rows[2], (InspectorRules::InfoRow{"Voltas", "7"}));
    // 58655 ms is 58 s and 655 ms. Under a minute there is no minutes part, and a colon stands
    // before the milliseconds.
    EXPECT_EQ(rows[3], (InspectorRules::InfoRow{"Melhor volta", "58:655 (volta 3)"}));
    EXPECT_EQ(rows[4], (InspectorRules::InfoRow{"Baixada em", "07/03/2024 09:30"}));
    // Without laps the two lap rows stay in place with a dash, so the positions of the other rows
    // don't shift.
    const auto none = InspectorRules::summary(E().lap(0, 0));
    EXPECT_EQ(none[2].value, QStringLiteral("\u2014"));
    EXPECT_EQ(none[3].value, QStringLiteral("\u2014"));
}

TEST(InspectorRules, SavingWritesOnlyTouchedFieldsTrimmedAndNotesAsTyped) {
    struct Case {
        // Touched fields are given by name, as strings, while the drafts are keyed by
        // DatabaseField; "notes" goes in the same set although its draft is a separate member.
        QSet<QString> edited;
        QString track;
        QString notes;
        // In the expected values, std::nullopt means that the tag is gone, which is different from
        // a tag holding an empty string.
        std::optional<QString> wantTrack;
        std::optional<QString> wantNotes;
        std::optional<QString> wantDriver;
    };
    const Case cases[] = {
        // Nothing touched: every value stays.
        {{}, "Nova", "n", "Granja", "antiga", "Ana"},
        // A touched field is trimmed.
        {{"track"}, "  Interlagos \n", "", "Interlagos", "antiga", "Ana"},
        // A touched field left empty removes the tag.
        {{"track"}, "   ", "", std::nullopt, "antiga", "Ana"},
        // Notes keep their blanks; blanks alone remove them.
        {{"notes"}, "", "  chuva \n", "Granja", "  chuva \n", "Ana"},
        {{"notes"}, "", " \n\t", "Granja", std::nullopt, "Ana"},
    };
    for (const Case& c : cases) {
        // apply changes the tags in place, so each case starts from a fresh set and can't inherit
        // the result of the one before.
        SessionTags t;
        t.driver = QStringLiteral("Ana");
        t.track = QStringLiteral("Granja");
        t.notes = QStringLiteral("antiga");
        InspectorRules::Drafts d;
        d.fields.insert(DatabaseField::track, c.track);
        // This draft differs from the saved driver, but no case lists "driver" as touched. "Ana"
        // must therefore survive every time: a differing draft is not enough to be written.
        d.fields.insert(DatabaseField::driver, QStringLiteral("Outro"));
        d.notes = c.notes;
        InspectorRules::apply(t, d, c.edited);
        EXPECT_EQ(t.track, c.wantTrack);
        EXPECT_EQ(t.notes, c.wantNotes);
        EXPECT_EQ(t.driver, c.wantDriver);
    }
}

TEST(InspectorRules, TheDateDraftAndItsTexts) {
    const DatabaseEntry e = E().on("02/03/2024", "09:12:40");
    const QDateTime now(QDate(2024, 3, 7), QTime(14, 5));
    EXPECT_EQ(InspectorRules::initialDate({e}, now),
              QDateTime(QDate(2024, 3, 2), QTime(9, 12, 40)));
    // Two sessions start from now even when their dates are identical, as here. Unlike the text
    // fields, the date is not checked for a common value.
    EXPECT_EQ(InspectorRules::initialDate({e, e}, now), now);
    EXPECT_EQ(InspectorRules::initialDate({E().on(QString())}, now), now);
    EXPECT_EQ(InspectorRules::dayText(QDateTime(QDate(2024, 3, 2), QTime(9, 1, 2))),
              QStringLiteral("02/03/2024"));
    EXPECT_EQ(InspectorRules::clockText(QDateTime(QDate(2024, 3, 2), QTime(9, 1, 2))),
              QStringLiteral("09:01:02"));
    DatabaseEntry fixed = e;
    // Only the session's time is changed to 08:12. The line must still say 09:12, so it can't be
    // built from session.time, which may hold a corrected value.
    fixed.session.time = QStringLiteral("08:12:40");
    EXPECT_EQ(InspectorRules::fileDateLine(fixed), QStringLiteral("No arquivo: 02/03/2024 09:12"));
}

namespace {
// Start and end are in seconds, and a lap's time is the difference between them: lap(3, 110, 168)
// lasts 58 s.
XRKLap lap(qint64 n, double start, double end, XRKLap::Kind k = XRKLap::Kind::timed) {
    return XRKLap{n, start, end, k};
}
}  // namespace

TEST(LapRules, TheFastestKeptTimedLap) {
    // The out lap (50 s) and the in lap (44 s) are both shorter than any timed lap (60, 58 and 58
    // s), so either would win if the lap's kind were ignored.
    const std::vector<XRKLap> laps{lap(1, 0, 50, XRKLap::Kind::out), lap(2, 50, 110),
                                   lap(3, 110, 168), lap(4, 168, 226),
                                   lap(5, 226, 270, XRKLap::Kind::in)};
    EXPECT_EQ(LapRules::fastestKept(laps, {}), 3);   // 58 s; laps 3 and 4 tie, the earlier
    // The set holds lap numbers, not positions in the vector: 3 leaves out the lap at index 2.
    EXPECT_EQ(LapRules::fastestKept(laps, {3}), 4);  // unticked: the next fastest
    EXPECT_EQ(LapRules::fastestKept(laps, {2, 3, 4}), std::nullopt);  // out and in never count
    EXPECT_EQ(LapRules::toggled({3}, 3), QSet<qint64>());
    EXPECT_EQ(LapRules::toggled({3}, 4), QSet<qint64>({3, 4}));
    EXPECT_EQ(LapRules::kindTag(XRKLap::Kind::out), QStringLiteral("saída"));
    EXPECT_EQ(LapRules::kindTag(XRKLap::Kind::in), QStringLiteral("entrada"));
    EXPECT_EQ(LapRules::kindTag(XRKLap::Kind::timed), QString());
    XRKSession s;
    s.laps = laps;
    const auto timed = LapRules::timedLaps(s);
    ASSERT_EQ(timed.size(), 3);
    // The timed laps keep their order and their own numbers: 2, 3 and 4. Index 0 is lap 2, because
    // the out lap before it is dropped without renumbering.
    EXPECT_EQ(timed[0].number, 2);
    EXPECT_EQ(timed[2].end, 226);
}

TEST(LapRules, BarsOfTheLapTimesKeptWithTheDownload) {
    auto fractions = [](const QList<qint64>& ms) {
        QList<double> out;
        for (const auto& r : LapRules::lapBars(ms)) out << r.fraction;
        return out;
    };
    // Bars run in a straight line from 1.0 for the fastest lap to 0.25 for the slowest, so the
    // slowest still shows. 61000 lies halfway: 1 - 0.75 * 1000 / 2000 = 0.625. These fractions are
    // exact in binary, so comparing with EXPECT_EQ is sound.
    EXPECT_EQ(fractions({60000, 62000, 61000}), (QList<double>{1.0, 0.25, 0.625}));
    const auto ties = LapRules::lapBars({60000, 60000});
    EXPECT_TRUE(ties[0].fastest && ties[1].fastest);
    // With a single lap the fastest and the slowest are the same and the spread is zero; the bar
    // is full instead of the result of a division by zero.
    EXPECT_EQ(fractions({60000}), QList<double>{1.0});
    // A time of 0 is no real lap time: it must not take the fastest mark from 60000. On the scale
    // from 60000 to 61000 it would come out at 1 + 0.75 * 60 = 46, yet its bar stays at 1.0.
    const auto zero = LapRules::lapBars({0, 60000, 61000});
    EXPECT_EQ(zero[0].time, QStringLiteral("00:000"));
    EXPECT_EQ(zero[0].fraction, 1.0);
    EXPECT_FALSE(zero[0].fastest);
    EXPECT_TRUE(zero[1].fastest);
    // Numbers are positions counted from 1, and the zero entry still uses up its own.
    EXPECT_EQ(zero[2].number, 3);
    EXPECT_EQ(zero[2].time, QStringLiteral("01:01:000"));
}

TEST(DateRules, PickingADayKeepsTheTimeOfDay) {
    // The zone is passed explicitly so that the results don't depend on the time zone of the
    // machine running the test.
    const QTimeZone sp("America/Sao_Paulo");
    ASSERT_TRUE(sp.isValid());
    const QDateTime at(QDate(2024, 3, 2), QTime(14, 35, 20), sp);
    const QDateTime picked = DateRules::day(QDate(2024, 3, 9), at, sp);
    // The result is converted to the zone before its date and time are read, so the check doesn't
    // depend on which zone the returned value is expressed in.
    EXPECT_EQ(picked.toTimeZone(sp).date(), QDate(2024, 3, 9));
    EXPECT_EQ(picked.toTimeZone(sp).time(), QTime(14, 35, 20));
    EXPECT_EQ(DateRules::withTime(at, QTime(8, 1, 2), sp).toTimeZone(sp),
              QDateTime(QDate(2024, 3, 2), QTime(8, 1, 2), sp));
    EXPECT_EQ(DateRules::label(at, sp), QStringLiteral("sáb, 2 mar 2024"));
    // Portuguese short names for days and months are often written with a full stop; the label
    // must carry none, checked here with a second month and weekday.
    EXPECT_FALSE(DateRules::label(QDateTime(QDate(2024, 5, 1), QTime(1, 0), sp), sp).contains('.'));
}

TEST(DateRules, ATimeInASummerTimeGapBecomesTheFirstTimeAfterIt) {
    // São Paulo's clocks went from 00:00 to 01:00 on 4 November 2018.
    const QTimeZone sp("America/Sao_Paulo");
    const QDateTime gap = DateRules::resolve(QDate(2018, 11, 4), QTime(0, 30), sp);
    ASSERT_TRUE(gap.isValid());
    EXPECT_EQ(gap.toTimeZone(sp).date(), QDate(2018, 11, 4));
    // 00:30 never occurred that day. The result is the end of the gap, 01:00, and not 01:30, which
    // adding the skipped hour would give.
    EXPECT_EQ(gap.toTimeZone(sp).time(), QTime(1, 0));
    // Picking that day while the clock shows 00:30 gives the same.
    const QDateTime before(QDate(2018, 11, 3), QTime(0, 30), sp);
    // The time of day exists on the 3rd and falls into the gap only once the day changes, so day
    // must settle the new date and time by the same rule as resolve.
    EXPECT_EQ(DateRules::day(QDate(2018, 11, 4), before, sp), gap);
    // A time after the gap is itself.
    EXPECT_EQ(DateRules::resolve(QDate(2018, 11, 4), QTime(1, 30), sp).toTimeZone(sp).time(),
              QTime(1, 30));
}

TEST(DateRules, ARepeatedTimeTakesItsFirstOccurrence) {
    // On 17 February 2019 the clocks went back from 00:00 to 23:00 of the 16th.
    const QTimeZone sp("America/Sao_Paulo");
    const QDateTime twice = DateRules::resolve(QDate(2019, 2, 16), QTime(23, 30), sp);
    ASSERT_TRUE(twice.isValid());
    EXPECT_EQ(twice.toTimeZone(sp).time(), QTime(23, 30));
    // Both occurrences read 23:30, so only the offset tells them apart: the first is 01:30 UTC at
    // -2 h, the second 02:30 UTC at -3 h.
    EXPECT_EQ(sp.offsetFromUtc(twice), -2 * 3600);  // still summer time: the first one
    // A missing date stays invalid and is not replaced by some default day.
    EXPECT_FALSE(DateRules::resolve(QDate(), QTime(1, 0), sp).isValid());
}

TEST(TransferTexts, ImportAlerts) {
    ImportSummary s;
    EXPECT_EQ(TransferTexts::importResultTitle(s), QStringLiteral("Nada importado"));
    EXPECT_EQ(TransferTexts::importResultText(s),
              QStringLiteral("Nenhum arquivo .xrk ou .xrz encontrado."));
    s.imported = {"a.xrz", "b.xrz"};
    s.duplicates = {"c.xrz"};
    EXPECT_EQ(TransferTexts::importResultTitle(s), QStringLiteral("Importação concluída"));
    EXPECT_EQ(TransferTexts::importResultText(s),
              QStringLiteral("2 sessões importadas · 1 já estava na Database\n\nDefina piloto, "
                             "campeonato, pista e categoria no painel de etiquetas."));
    ImportSummary failed;
    // The failures go in from f7 down to f1, while the text must start with f1: its order comes
    // from the names, not from insertion.
    for (int i = 7; i >= 1; --i)
        failed.failed.insert(QStringLiteral("f%1.txt").arg(i),
                             QStringLiteral("formato não suportado (use .xrk ou .xrz)"));
    const QString text = TransferTexts::importResultText(failed);
    EXPECT_TRUE(text.startsWith(QStringLiteral("7 com erro\n\nf1.txt: formato")));
    // The blank line takes two line breaks and five lines need four between them, six in all. A
    // break after the last line, or a further line for the remaining failures, would make this
    // fail.
    EXPECT_EQ(text.count(u'\n'), 2 + 4);  // five lines after the blank one
    EXPECT_FALSE(text.contains(QStringLiteral("f6.txt")));
}

TEST(TransferTexts, ExportAlerts) {
    EXPECT_EQ(TransferTexts::exportMessage(1),
              QStringLiteral("Escolha a pasta para o arquivo da sessão."));
    EXPECT_EQ(TransferTexts::exportMessage(3),
              QStringLiteral("Escolha a pasta para os arquivos das 3 sessões."));
    const QString why = QStringLiteral(
        "Substituir troca o que está na pasta. Manter os dois grava com um número no nome.");
    // A single clash is named in the title, so the text holds only the explanation. With several,
    // the title gives the count and the names move to the text.
    EXPECT_EQ(TransferTexts::clashTitle({"a.xrk"}),
              QStringLiteral("Já existe \"a.xrk\" nessa pasta"));
    EXPECT_EQ(TransferTexts::clashText({"a.xrk"}), why);
    const QStringList five{"1", "2", "3", "4", "5"};
    EXPECT_EQ(TransferTexts::clashText(five), QStringLiteral("1, 2, 3, 4, 5\n\n") + why);
    // Seven names go past the limit of five: the first five are listed and "…" follows the fifth
    // directly, while exactly five get no mark.
    const QStringList seven = five + QStringList{"6", "7"};
    EXPECT_EQ(TransferTexts::clashTitle(seven),
              QStringLiteral("7 arquivos já existem nessa pasta"));
    EXPECT_EQ(TransferTexts::clashText(seven), QStringLiteral("1, 2, 3, 4, 5…\n\n") + why);
    EXPECT_EQ(TransferTexts::exportFailureTitle(1, 1), QStringLiteral("1 não foi exportada"));
    EXPECT_EQ(TransferTexts::exportFailureTitle(2, 3), QStringLiteral("2 não foram exportadas"));
    // The second argument counts what did get exported. At 0 the title says that nothing was,
    // instead of counting the two failures.
    EXPECT_EQ(TransferTexts::exportFailureTitle(2, 0), QStringLiteral("Nada exportado"));
    // Lines are ordered by name, and a name that failed twice keeps both of its lines, so the
    // failures can't be gathered into a map with one reason per name.
    EXPECT_EQ(TransferTexts::failureLines({{"b", "x"}, {"a", "y"}, {"a", "z"}}),
              QStringLiteral("a: y\na: z\nb: x"));
}
