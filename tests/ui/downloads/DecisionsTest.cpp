// The downloads screen's rules as tables: days and their order, a row's phase and status text, the
// download button's look, the select-all box, the marks the screen acts on, and the device card's
// status line.
#include <gtest/gtest.h>

#include "../../app/qt_print.h"
#include "ZavoraUI/downloads/DaySummary.h"
#include "ZavoraUI/downloads/DownloadsDecisions.h"
#include "downloads/ErrorText.h"

using namespace zavora;

namespace {

// Time and size are fixed, so rows made here differ by file, date, device and status. The first
// three go into a row's id along with time and size, so two rows need at least one of them to
// differ; the status does not change the id.
SessionRow row(const QString& file, const QString& date = QStringLiteral("07/03/2024"),
               SessionStatus status = SessionStatus::new_, QString device = QStringLiteral("1")) {
    SessionRow r;
    r.deviceID = std::move(device);
    r.session.fileName = file;
    r.session.date = date;
    r.session.time = QStringLiteral("10:00:00");
    r.session.size = 1000;
    r.status = status;
    return r;
}

// The label joins the date and the count, so comparing lists of labels checks the grouping, the
// numbers and the order at once.
QStringList days(const QList<DaySummary>& list) {
    QStringList out;
    for (const DaySummary& d : list) out << d.label();
    return out;
}

}  // namespace

TEST(DaySummary, GroupsByTheExactDateTextNewestFirst) {
    struct Case {
        const char* name;
        QStringList dates;
        QStringList labels;
    };
    // Days are ordered by comparing keys as text, highest first. 7/3/2024 gives 202437, which
    // sorts above 20240307 because its fifth character is 3 and not 0, though as a number it would
    // be smaller. 2024-03-07 has no slashes and is its own key; its dash sorts below a digit,
    // which puts it under 20240307 but still above 20191231.
    const Case cases[] = {
        {"no rows", {}, {}},
        {"one row", {"07/03/2024"}, {"07/03/2024 · 1 sessão"}},
        {"two on a day", {"07/03/2024", "07/03/2024"}, {"07/03/2024 · 2 sessões"}},
        {"calendar order by year, month, day",
         {"31/12/2023", "01/03/2024", "07/03/2024", "15/02/2024"},
         {"07/03/2024 · 1 sessão", "01/03/2024 · 1 sessão", "15/02/2024 · 1 sessão",
          "31/12/2023 · 1 sessão"}},
        {"padding is not added: two groups",
         {"7/3/2024", "07/03/2024"},
         {"7/3/2024 · 1 sessão", "07/03/2024 · 1 sessão"}},
        {"a date of another shape keeps its text as key; the empty date comes last",
         {"", "2024-03-07", "07/03/2024", "31/12/2019"},
         {"07/03/2024 · 1 sessão", "2024-03-07 · 1 sessão", "31/12/2019 · 1 sessão",
          " · 1 sessão"}},
        {"doubled slashes are dropped before counting",
         {"07//03/2024", "06/03/2024"},
         {"07//03/2024 · 1 sessão", "06/03/2024 · 1 sessão"}},
    };
    for (const Case& c : cases) {
        QList<SessionRow> rows;
        int i = 0;
        // The running number gives each row its own file name, so rows that share a date remain
        // different sessions.
        for (const QString& d : c.dates) rows << row(QStringLiteral("a_%1.xrz").arg(i++), d);
        EXPECT_EQ(days(DaySummary::days(rows)), c.labels) << c.name;
    }
}

TEST(DaySummary, SortKeysAndRowsOfEveryDeviceAndStatusCount) {
    // The parts between the slashes are joined in reverse, year first, so that text order is
    // calendar order. Nothing is padded, hence 2437 for 7/3/24, and empty parts are dropped.
    // Anything that does not give three parts, such as 07/03, is kept unchanged as its own key.
    EXPECT_EQ(DaySummary::sortKey("07/03/2024"), "20240307");
    EXPECT_EQ(DaySummary::sortKey("7/3/24"), "2437");
    EXPECT_EQ(DaySummary::sortKey("07//03/2024"), "20240307");
    EXPECT_EQ(DaySummary::sortKey("07/03"), "07/03");
    EXPECT_EQ(DaySummary::sortKey(""), "");

    // A failed row still belongs to its day. With the downloaded row of device 2 and the plain new
    // one, the day counts 3, so neither device, status nor error filters the count.
    SessionRow failed = row("c.xrz");
    failed.error = QStringLiteral("falhou");
    const QList<SessionRow> rows = {
        row("a.xrz"), row("b.xrz", "07/03/2024", SessionStatus::downloaded, "2"), failed};
    const QList<DaySummary> d = DaySummary::days(rows);
    ASSERT_EQ(d.size(), 1);
    EXPECT_EQ(d[0], (DaySummary{"07/03/2024", 3}));
    EXPECT_EQ(d[0].id(), "07/03/2024");
}

TEST(DaySummary, FilterKeepsTheDaysRowsInOrder) {
    const QList<SessionRow> rows = {row("a.xrz", "07/03/2024"), row("b.xrz", "06/03/2024"),
                                    row("c.xrz", "07/03/2024")};
    // No day chosen means no filter, which differs from a day without rows: the first gives back
    // the whole list, the second an empty one. The day is compared with the row's date text, and
    // the rows keep their order.
    EXPECT_EQ(DaySummary::filter(rows, std::nullopt), rows);
    EXPECT_EQ(DaySummary::filter(rows, QString("07/03/2024")),
              (QList<SessionRow>{rows[0], rows[2]}));
    EXPECT_TRUE(DaySummary::filter(rows, QString("01/01/2020")).isEmpty());
    EXPECT_TRUE(DaySummary::filter({}, std::nullopt).isEmpty());
    EXPECT_TRUE(DaySummary::filter({}, QString("07/03/2024")).isEmpty());
}

// The rules are tried in this order: downloaded, error, progress, waiting in the run, new. The
// first case sets everything at once and still reads as downloaded; the second drops that status,
// and the error wins over the leftover progress.
TEST(RowPhase, FirstMatchingRuleWins) {
    struct Case {
        const char* name;
        SessionStatus status;
        std::optional<double> progress;
        std::optional<QString> error;
        bool downloading;
        bool inRun;
        RowPhase phase;
        QString text;
    };
    // Progress of 0.0 and no progress are different things: the first is a transfer that has begun
    // and shows 0%, the second is a row still waiting its turn. Waiting also needs both a run in
    // progress and the row in its list; with either missing the row is simply new. 0.125 is 12.5
    // percent and rounds up to 13%.
    const Case cases[] = {
        {"downloaded", SessionStatus::downloaded, 0.5, QString("x"), true, true, RowPhase::done,
         "Baixada"},
        {"error with a leftover progress", SessionStatus::new_, 0.4, QString("x"), true, true,
         RowPhase::failed, "Erro"},
        {"transferring", SessionStatus::new_, 0.125, {}, true, true, RowPhase::running, "13%"},
        {"transferring, no data yet",
         SessionStatus::new_,
         0.0,
         {},
         true,
         true,
         RowPhase::running,
         "0%"},
        {"complete", SessionStatus::new_, 1.0, {}, true, true, RowPhase::running, "100%"},
        {"in the run, waiting",
         SessionStatus::new_,
         {},
         {},
         true,
         true,
         RowPhase::queued,
         "Na fila"},
        {"in the list of an ended run",
         SessionStatus::new_,
         {},
         {},
         false,
         true,
         RowPhase::new_,
         "Nova"},
        {"not in the run", SessionStatus::new_, {}, {}, true, false, RowPhase::new_, "Nova"},
    };
    for (const Case& c : cases) {
        SessionRow r = row("a.xrz");
        r.status = c.status;
        r.progress = c.progress;
        r.error = c.error;
        const RowPhase p = rowPhase(r, c.downloading, c.inRun);
        EXPECT_EQ(p, c.phase) << c.name;
        EXPECT_EQ(phaseText(p, r.progress), c.text) << c.name;
    }
}

// 0.425 is 42.5 percent and becomes 43%; rounding halves to the even number would give 42%. Values
// outside 0 to 1 are held at the ends.
TEST(RowPhase, PercentagesRoundHalfAwayFromZeroAndStayInRange) {
    EXPECT_EQ(percentText(std::nullopt), "0%");
    EXPECT_EQ(percentText(0.005), "1%");
    EXPECT_EQ(percentText(0.004), "0%");
    EXPECT_EQ(percentText(0.425), "43%");
    EXPECT_EQ(percentText(1.7), "100%");
    EXPECT_EQ(percentText(-0.2), "0%");
    // NaN needs its own handling, since every ordering comparison with it is false and a plain
    // range check lets it through to the conversion to an integer.
    EXPECT_EQ(percentText(std::numeric_limits<double>::quiet_NaN()), "0%");
    EXPECT_EQ(failureHelp(std::nullopt), "Falha no download");
    // The reason comes back unescaped, so whoever shows it must make sure that it is not read as
    // markup.
    EXPECT_EQ(failureHelp(QString("Conexão fechada <b>")), "Conexão fechada <b>");
    // Qt guesses whether a tooltip is rich text. Escaping the name and wrapping it in qt tags
    // settles the question, so the tags in a file name appear as typed characters.
    EXPECT_EQ(plainTip("a_<b>1</b>.xrz & co"), "<qt>a_&lt;b&gt;1&lt;/b&gt;.xrz &amp; co</qt>");
}

// A refusal of the whole library is one long sentence, the same on every row: the cell says it in
// a few words, the help keeps the sentence; any other reason shows as it is.
TEST(RowPhase, ALibraryRefusalReadsShortInTheCellAndWholeInTheHelp) {
    // Only the beginning of this refusal is fixed; the folder's path follows, so the full sentence
    // is different for each library and cannot be matched as a constant.
    const QString folder = libraryFolderRefusalStart +
                           QStringLiteral("/home/zé/Área de Trabalho/Zavora). Verifique se ela "
                                          "existe e se você pode gravar nela.");
    const struct {
        std::optional<QString> error;
        QString cell;
    } cases[] = {
        {libraryInUseText, "Biblioteca aberta em outra janela"},
        {folder, "Pasta da biblioteca sem gravação"},
        {QString("Conexão fechada"), "Conexão fechada"},
        {std::nullopt, "Falha no download"},
    };
    // The same error goes through both functions. They differ only for the two library refusals;
    // other reasons, and the fallback when there is none, read alike in the cell and in the help.
    for (const auto& c : cases) {
        EXPECT_EQ(failureReason(c.error), c.cell);
        EXPECT_EQ(failureHelp(c.error), c.error.value_or("Falha no download"));
    }
}

TEST(DownloadButton, LookAndClickFollowTheStoreAndTheShownMarks) {
    using Look = DownloadButtonState::Look;
    // Second of four files with half of the work done, which reads as "Baixando 2 de 4 — 50%".
    const OverallProgress half{2, 4, 0.5};
    struct Case {
        const char* name;
        DownloadButtonInputs in;
        Look look;
        QString text;
        QString icon;
        bool enabled;
        double opacity;
        bool marked;
    };
    // The inputs are given by position: marked rows shown, run in progress, automatic download,
    // any rows, number of new rows, overall progress and, where written, library held elsewhere. A
    // field added in the middle would shift every case. Half opacity goes with a button that
    // cannot be used now, while a run or a finished list keeps full opacity although it is
    // disabled too.
    const Case cases[] = {
        {"no rows at all",
         {0, false, false, false, 0, {}},
         Look::ready,
         "Baixar novas",
         "square.and.arrow.down",
         false,
         0.5,
         false},
        {"new rows",
         {0, false, false, true, 3, {}},
         Look::ready,
         "Baixar novas",
         "square.and.arrow.down",
         true,
         1,
         false},
        {"everything downloaded",
         {0, false, false, true, 0, {}},
         Look::allDone,
         "Tudo baixado",
         "checkmark.circle.fill",
         false,
         1,
         false},
        {"one marked",
         {1, false, false, true, 3, {}},
         Look::ready,
         "Baixar 1 selecionada",
         "square.and.arrow.down",
         true,
         1,
         true},
        {"two marked, nothing new",
         {2, false, false, true, 0, {}},
         Look::ready,
         "Baixar 2 selecionadas",
         "square.and.arrow.down",
         true,
         1,
         true},
        {"automatic download holds the loggers",
         {0, false, true, true, 2, {}},
         Look::ready,
         "Baixar novas",
         "square.and.arrow.down",
         false,
         0.5,
         false},
        {"automatic download, all done",
         {0, false, true, true, 0, {}},
         Look::allDone,
         "Tudo baixado",
         "checkmark.circle.fill",
         false,
         1,
         false},
        {"another window holds the library, rows new",
         {0, false, false, true, 2, {}, true},
         Look::ready,
         "Baixar novas",
         "square.and.arrow.down",
         false,
         0.5,
         false},
        {"another window holds the library, a row marked, all downloaded",
         {1, false, false, true, 0, {}, true},
         Look::ready,
         "Baixar 1 selecionada",
         "square.and.arrow.down",
         false,
         0.5,
         true},
        {"another window holds the library, all downloaded",
         {0, false, false, true, 0, {}, true},
         Look::ready,
         "Baixar novas",
         "square.and.arrow.down",
         false,
         0.5,
         false},
        {"a run before its plan",
         {0, true, false, true, 2, {}},
         Look::starting,
         "Baixando…",
         "arrow.down.circle",
         false,
         1,
         false},
        {"a run with progress",
         {1, true, false, true, 2, half},
         Look::progress,
         "Baixando 2 de 4 — 50%",
         "arrow.down.circle",
         false,
         1,
         true},
    };
    // Some pairs fix which rule wins. Marked rows can be downloaded even when nothing is new. A
    // held library disables the button but never claims that everything is downloaded, whereas
    // automatic download does keep that look. A run wins over marks in the text, yet
    // downloadsMarked still follows the marks.
    for (const Case& c : cases) {
        const DownloadButtonState s = downloadButtonState(c.in);
        EXPECT_EQ(s.look, c.look) << c.name;
        EXPECT_EQ(s.text, c.text) << c.name;
        EXPECT_EQ(s.icon, c.icon) << c.name;
        EXPECT_EQ(s.enabled, c.enabled) << c.name;
        EXPECT_EQ(s.opacity, c.opacity) << c.name;
        EXPECT_EQ(s.downloadsMarked, c.marked) << c.name;
    }
    // The fraction passes through unchanged within its range, and a value of 7 is cut to 1 so that
    // the bar cannot overflow.
    EXPECT_EQ(downloadButtonState({0, true, false, true, 2, half}).fraction, 0.5);
    EXPECT_EQ(downloadButtonState({0, true, false, true, 2, OverallProgress{1, 1, 7}}).fraction, 1);
}

// The box is judged against its targets alone. While there are new rows, those are the targets,
// and downloaded rows are passed over; once none is new, every row becomes a target.
TEST(SelectAll, TargetsAreTheNewRowsOrElseAll) {
    const SessionRow n1 = row("n1.xrz"), n2 = row("n2.xrz");
    const SessionRow d1 = row("d1.xrz", "07/03/2024", SessionStatus::downloaded);
    struct Case {
        const char* name;
        QList<SessionRow> rows;
        QSet<QString> selected;
        QStringList targets;
        Qt::CheckState box;
        bool enabled;
        QString help;
    };
    // In the second case the only selected row is a downloaded one, which is no target, so the box
    // stays unchecked. With one of two targets selected it is partially checked and the help still
    // offers to select all; only a full selection turns the help into clearing. Without rows there
    // are no targets and the box is disabled.
    const Case cases[] = {
        {"no rows", {}, {}, {}, Qt::Unchecked, false, "Selecionar todas"},
        {"new rows only count",
         {n1, d1, n2},
         {d1.id()},
         {n1.id(), n2.id()},
         Qt::Unchecked,
         true,
         "Selecionar todas"},
        {"some selected",
         {n1, d1, n2},
         {n2.id()},
         {n1.id(), n2.id()},
         Qt::PartiallyChecked,
         true,
         "Selecionar todas"},
        {"every target selected",
         {n1, d1, n2},
         {n1.id(), n2.id()},
         {n1.id(), n2.id()},
         Qt::Checked,
         true,
         "Desmarcar todas"},
        {"all downloaded: every row", {d1}, {}, {d1.id()}, Qt::Unchecked, true, "Selecionar todas"},
    };
    for (const Case& c : cases) {
        const SelectAllState s = selectAllState(c.rows, c.selected);
        EXPECT_EQ(s.targets, c.targets) << c.name;
        EXPECT_EQ(s.box, c.box) << c.name;
        EXPECT_EQ(s.enabled, c.enabled) << c.name;
        EXPECT_EQ(s.help, c.help) << c.name;
    }
}

TEST(ShownMarks, OnlyTheMarkedRowsShownCountAndTheOthersAreToldApart) {
    const SessionRow a = row("a.xrz"), b = row("b.xrz", "06/03/2024"),
                     c = row("c.xrz", "07/03/2024", SessionStatus::new_, "2");
    const QList<SessionRow> store = {a, b, c};
    // Written in the form of a row's id, with the device, date, time and size that the helper
    // fills in. Only the file is unknown to the store, as for a session that has left the list
    // after being marked.
    const QString gone = QStringLiteral("1#sumiu.xrz|07/03/2024|10:00:00|1000");
    struct Case {
        const char* name;
        QStringList selected;
        QList<SessionRow> shown;
        ShownMarks marks;
    };
    // Each mark falls into one of three groups: its row is shown and it counts, its row is in the
    // store but not shown and it goes into the hidden number, or its row is gone and it is
    // ignored. The ids kept follow the order of marking, not that of the list, so b comes before a
    // in the second case.
    const Case cases[] = {
        {"nothing marked", {}, {a, b}, {{}, 0}},
        {"all shown", {b.id(), a.id()}, {a, b}, {{b.id(), a.id()}, 0}},
        {"another day", {a.id(), b.id()}, {a}, {{a.id()}, 1}},
        {"another device", {c.id(), a.id()}, {a, b}, {{a.id()}, 1}},
        {"a mark whose row is gone counts nowhere", {gone, a.id()}, {a}, {{a.id()}, 0}},
    };
    for (const Case& t : cases)
        EXPECT_EQ(shownMarks(t.selected, store, t.shown), t.marks) << t.name;
    // No hidden marks gives an empty text, so there is nothing to warn about. One and several need
    // separate sentences, since noun, participle and verb all change in the plural.
    EXPECT_EQ(hiddenMarksText(0), "");
    EXPECT_EQ(hiddenMarksText(1), "1 sessão marcada fora desta lista não entra no download.");
    EXPECT_EQ(hiddenMarksText(3), "3 sessões marcadas fora desta lista não entram no download.");
}

// The look depends on the device's state and on the card's button together; neither is enough
// alone. An offline device is a plain dot when it can be connected and takes the state colour when
// it has no button.
TEST(CardLook, StatusLineOfEveryStateTheStoreGives) {
    using Icon = CardLook::Icon;
    using Action = CardLook::Action;
    struct Case {
        std::optional<DeviceState> state;
        DeviceCardStatus status;
        Icon icon;
        QString symbol;
        bool stateColour;
        Action action;
    };
    // The spinner comes from the button: a connected device whose button says disconnecting spins,
    // while a connecting one without a button gets a symbol. Only the connect and disconnect
    // buttons give an action, so a card in transition cannot be clicked again. The symbol name is
    // empty unless the icon is a symbol, and a device without a state gets the radio waves and no
    // state colour.
    const Case cases[] = {
        {DeviceState::offline,
         {"Disponível", CardButton::connect},
         Icon::dot,
         "",
         false,
         Action::connect},
        {DeviceState::offline, {"Offline", CardButton::none}, Icon::dot, "", true, Action::none},
        {DeviceState::connecting,
         {"Conectando...", CardButton::connecting},
         Icon::spinner,
         "",
         false,
         Action::none},
        {DeviceState::connected,
         {"Conectado", CardButton::disconnect},
         Icon::dot,
         "",
         true,
         Action::disconnect},
        {DeviceState::downloading,
         {"Baixando", CardButton::disconnect},
         Icon::symbol,
         "arrow.down.circle.fill",
         true,
         Action::disconnect},
        {DeviceState::done,
         {"Concluído", CardButton::disconnect},
         Icon::symbol,
         "checkmark.circle.fill",
         true,
         Action::disconnect},
        {DeviceState::connected,
         {"Desconectando...", CardButton::disconnecting},
         Icon::spinner,
         "",
         false,
         Action::none},
        {std::nullopt,
         {"Disponível", CardButton::connect},
         Icon::symbol,
         "dot.radiowaves.left.and.right",
         false,
         Action::connect},
        {std::nullopt,
         {"Outro", CardButton::none},
         Icon::symbol,
         "dot.radiowaves.left.and.right",
         false,
         Action::none},
        {DeviceState::connecting,
         {"Conectando...", CardButton::none},
         Icon::symbol,
         "arrow.triangle.2.circlepath",
         false,
         Action::none},
    };
    for (const Case& c : cases) {
        const CardLook l = cardLook(c.state, c.status);
        const std::string name = c.status.label.toStdString();
        EXPECT_EQ(l.icon, c.icon) << name;
        EXPECT_EQ(l.symbol, c.symbol) << name;
        EXPECT_EQ(l.stateColour, c.stateColour) << name;
        EXPECT_EQ(l.action, c.action) << name;
    }
}
