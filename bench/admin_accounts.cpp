// The administration console's accounts table with 10,000 accounts: one keystroke typed into the
// search (the proxy filters the rows again, the table lays out and repaints what passes), and the
// plan filter switched. The table is shown at the console's size, 1200 × 760 less the sidebar.
//
// Printed beside the figures: the goal (a keystroke within 16 ms), and as yardsticks one frame at
// 60 Hz (16.7 ms) and the same filtering done by hand over the account list (AdminUser::matches
// on every row, no model and no view), the least a keystroke can cost.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdio>

#include "ZavoraUI/admin/AccountsTable.h"
#include "cloud/AdminApi.h"
#include "screen_main.h"

using namespace zavora;

namespace {

constexpr int accountCount = 10000;

const QStringList& firstNames() {
    static const QStringList names = {"Ana",      "Bruno",   "Carla",  "Diego", "Elisa",  "Fábio",
                                      "Gabriela", "Heitor",  "Íris",   "João",  "Karina", "Lucas",
                                      "Marcos",   "Natália", "Otávio", "Paula"};
    return names;
}

QList<AdminUser> accounts() {
    QList<AdminUser> out;
    out.reserve(accountCount);
    for (int i = 0; i < accountCount; ++i) {
        AdminUser u;
        const QString first = firstNames().at(i % firstNames().size());
        u.id = QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
        u.email = first.toLower() + QStringLiteral(".piloto%1@kart.example").arg(i);
        u.name = first + QStringLiteral(" Piloto %1").arg(i);
        u.plan = i % 3 == 0 ? QStringLiteral("pro") : QStringLiteral("gratis");
        u.role = i % 97 == 0 ? QStringLiteral("admin") : QStringLiteral("usuario");
        u.disabled = i % 53 == 0;
        u.records = i * 7 % 5000;
        u.bytes = qint64(i) * 104729 % (qint64(5) << 30);
        u.lastLogin =
            QStringLiteral("2024-03-%1T10:15:00Z").arg(1 + i % 28, 2, 10, QLatin1Char('0'));
        out.append(u);
    }
    return out;
}

const QStringList keystrokes = {"m",      "ma",      "mar",      "marc",      "marco",
                                "marcos", "marcos.", "marcos.p", "marcos.pi", "marcos.pil"};

using screen_bench::settle;

// The table holding every account, shown at its size in the console.
void showAll(AccountsTable& table) {
    table.accounts()->setUsers(accounts());
    table.resize(1200 - 220 - 48, 760 - 220);
    table.show();
    settle();
}

void keystroke(benchmark::State& state) {
    AccountsTable table;
    showAll(table);
    const QString plan = state.range(0) ? QStringLiteral("pro") : QString();
    qsizetype i = 0;
    for (auto _ : state) {
        table.filter()->setFilter(keystrokes[i++ % keystrokes.size()], plan);
        table.repaint();  // laid out and painted now
        settle();
    }
    state.counters["accounts"] = accountCount;
}

void planSwitch(benchmark::State& state) {
    AccountsTable table;
    showAll(table);
    qsizetype i = 0;
    for (auto _ : state) {
        table.filter()->setFilter(QString(), i++ % 2 ? QStringLiteral("pro") : QString());
        table.repaint();
        settle();
    }
}

// The yardstick: the matching rule alone over the list.
void matchingAlone(benchmark::State& state) {
    const QList<AdminUser> users = accounts();
    qsizetype i = 0;
    for (auto _ : state) {
        const QString& query = keystrokes[i++ % keystrokes.size()];
        int kept = 0;
        for (const AdminUser& u : users) kept += u.matches(query, QString()) ? 1 : 0;
        benchmark::DoNotOptimize(kept);
    }
}

}  // namespace

BENCHMARK(keystroke)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(planSwitch)->Unit(benchmark::kMillisecond);
BENCHMARK(matchingAlone)->Unit(benchmark::kMillisecond);

static void printGoals() {
    std::printf(
        "goal: one keystroke over %d accounts (keystroke/0, and keystroke/1 with a plan chosen) "
        "at most 16 ms\n"
        "yardsticks: one frame at 60 Hz, 16.7 ms; matchingAlone (AdminUser::matches over the "
        "list, no model or view) is the floor\n",
        accountCount);
}

int main(int argc, char** argv) { return screen_bench::main(argc, argv, {.afterRun = printGoals}); }
