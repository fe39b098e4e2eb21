// The tab table, one row per tab in declaration order.
#include "ZavoraUI/nav/MainTab.h"

namespace zavora::MainTabs {

namespace {
// Each tab's texts, icon name and "em breve" flag sit in one row, and the functions below read
// from it. Lookups by tab index the table, while the lists and `fromRaw` walk it from the top, so
// row order is also display order.
struct Row {
    MainTab tab;
    const char* raw;
    const char* title;
    const char* image;
    bool emBreve;
};

const Row rows[] = {
    {MainTab::download, "download", "Download", "square.and.arrow.down", false},
    {MainTab::database, "database", "Database", "cylinder.split.1x2", false},
    {MainTab::setup, "setup", "Setup", "wrench.and.screwdriver", true},
    {MainTab::analise, "analise", "Análise", "chart.xyaxis.line", false},
    {MainTab::config, "config", "Configuração", "gearshape", false},
    {MainTab::admin, "admin", "Admin", "shield.lefthalf.filled", false},
};

// The enum value is the index: `analise` is 3 and reads `rows[3]`. A tab inserted in the enum
// needs its row at the same place, or later tabs get their neighbour's texts.
const Row& row(MainTab tab) { return rows[static_cast<int>(tab)]; }
}  // namespace

const QList<MainTab>& all() {
    static const QList<MainTab> list = [] {
        QList<MainTab> out;
        for (const Row& r : rows) out << r.tab;
        return out;
    }();
    return list;
}

const QList<MainTab>& visible() {
    static const QList<MainTab> list = [] {
        QList<MainTab> out;
        for (const Row& r : rows) {
            if (!r.emBreve && r.tab != MainTab::admin) out << r.tab;
        }
        return out;
    }();
    return list;
}

QString rawValue(MainTab tab) { return QString::fromLatin1(row(tab).raw); }

std::optional<MainTab> fromRaw(const QString& raw) {
    for (const Row& r : rows) {
        if (raw == QLatin1String(r.raw)) return r.tab;
    }
    return std::nullopt;
}

// UTF-8 here, unlike the ASCII raw values and icon names, because titles such as "Configuração"
// carry accents.
QString title(MainTab tab) { return QString::fromUtf8(row(tab).title); }
QString systemImage(MainTab tab) { return QString::fromLatin1(row(tab).image); }
bool emBreve(MainTab tab) { return row(tab).emBreve; }

}  // namespace zavora::MainTabs
