// The section tables.
#include "ZavoraUI/nav/Sections.h"

namespace zavora {

namespace ConfigSections {

namespace {
// Two tables map sections to their stored texts, and for the settings page also to titles and icon
// names. Writing a section indexes its table by enum value; reading a stored text back searches in
// order and gives none when nothing matches, leaving the fallback to the caller.
struct Row {
    ConfigSection section;
    const char* raw;
    const char* title;
    const char* image;
};
// Rows follow the enum's order because `rawValue`, `title` and `systemImage` index by it: `files`
// is 3 and reads the fourth row.
const Row rows[] = {
    {ConfigSection::appearance, "appearance", "Aparência", "circle.lefthalf.filled"},
    {ConfigSection::account, "account", "Conta", "person.crop.circle"},
    {ConfigSection::download, "download", "Download", "square.and.arrow.down"},
    {ConfigSection::files, "files", "Arquivos", "folder"},
    {ConfigSection::about, "about", "Sobre", "info.circle"},
};
}  // namespace

const QList<ConfigSection>& all() {
    static const QList<ConfigSection> list = [] {
        QList<ConfigSection> out;
        for (const Row& r : rows) out << r.section;
        return out;
    }();
    return list;
}

QString rawValue(ConfigSection s) { return QString::fromLatin1(rows[int(s)].raw); }
QString title(ConfigSection s) { return QString::fromUtf8(rows[int(s)].title); }
QString systemImage(ConfigSection s) { return QString::fromLatin1(rows[int(s)].image); }

std::optional<ConfigSection> fromRaw(const QString& raw) {
    for (const Row& r : rows) {
        if (raw == QLatin1String(r.raw)) return r.section;
    }
    return std::nullopt;
}

}  // namespace ConfigSections

namespace DatabaseSections {

namespace {
// Same order as `DatabaseSection`: `tracks` is 2 and gives "tracks". A new section needs its text
// here and its entry in `all()`, which `fromRaw` searches.
const char* const raws[] = {"sessions", "drivers", "tracks", "championships", "mathChannels"};
}

const QList<DatabaseSection>& all() {
    static const QList<DatabaseSection> list{
        DatabaseSection::sessions, DatabaseSection::drivers, DatabaseSection::tracks,
        DatabaseSection::championships, DatabaseSection::mathChannels};
    return list;
}

QString rawValue(DatabaseSection s) { return QString::fromLatin1(raws[int(s)]); }

std::optional<DatabaseSection> fromRaw(const QString& raw) {
    for (const DatabaseSection s : all()) {
        if (raw == rawValue(s)) return s;
    }
    return std::nullopt;
}

}  // namespace DatabaseSections

}  // namespace zavora
