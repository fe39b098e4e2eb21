// The Database tab's shared values (see DatabaseTabState.h) and the section names.
#include "ZavoraUI/database/DatabaseTabState.h"

#include "support/Settings.h"

namespace zavora {

namespace DatabaseSections {

// The switch has no default, so a compiler that checks enum coverage can point out a section added
// without a title. A value outside the enum gives an empty text.
QString title(DatabaseSection s) {
    switch (s) {
        case DatabaseSection::sessions:
            return QStringLiteral("Sessões");
        case DatabaseSection::drivers:
            return QStringLiteral("Pilotos");
        case DatabaseSection::tracks:
            return QStringLiteral("Pistas");
        case DatabaseSection::championships:
            return QStringLiteral("Campeonatos");
        case DatabaseSection::mathChannels:
            return QStringLiteral("Canais Matemáticos");
    }
    return QString();
}

QString systemImage(DatabaseSection s) {
    switch (s) {
        case DatabaseSection::sessions:
            return QStringLiteral("list.bullet.rectangle");
        case DatabaseSection::drivers:
            return QStringLiteral("person.2");
        case DatabaseSection::tracks:
            return QStringLiteral("flag.checkered");
        case DatabaseSection::championships:
            return QStringLiteral("trophy");
        case DatabaseSection::mathChannels:
            return QStringLiteral("function");
    }
    return QString();
}

}  // namespace DatabaseSections

// Reading cannot fail: whatever fromRaw does not recognise becomes the sessions section. The
// constructor and reread both come through here, so they agree on the fallback.
DatabaseSection DatabaseTabState::sectionFrom(const QString& raw) {
    return DatabaseSections::fromRaw(raw).value_or(DatabaseSection::sessions);
}

DatabaseGrouping DatabaseTabState::groupingFrom(const QString& raw) {
    return Grouping::fromRaw(raw).value_or(DatabaseGrouping::driver);
}

// Section and grouping are read before the signal is connected, so construction emits nothing. The
// settings are held by a QPointer: once they are destroyed, the setters still change the values in
// memory and notify, but no longer store.
DatabaseTabState::DatabaseTabState(Settings& settings, QObject* parent)
    : QObject(parent),
      m_settings(&settings),
      m_section(sectionFrom(settings.text(DatabaseSections::storageKey))),
      m_grouping(groupingFrom(settings.text(QString::fromLatin1(Grouping::storageKey)))) {
    // Another window (or the settings page) may change the stored texts.
    connect(&settings, &Settings::changed, this, &DatabaseTabState::reread);
}

// Takes over a text stored elsewhere without writing it back, so two windows cannot answer each
// other endlessly. Keys other than the two handled here are ignored.
void DatabaseTabState::reread(const QString& key) {
    if (!m_settings) return;
    if (key == DatabaseSections::storageKey) {
        const DatabaseSection s = sectionFrom(m_settings->text(key));
        if (s != m_section) {
            m_section = s;
            emit sectionChanged();
        }
    } else if (key == QLatin1String(Grouping::storageKey)) {
        const DatabaseGrouping g = groupingFrom(m_settings->text(key));
        if (g != m_grouping) {
            m_grouping = g;
            emit groupingChanged();
            // A group key has a meaning only within its grouping. It is cleared after
            // groupingChanged, so a listener to that signal still sees the old key.
            setGroupKey(std::nullopt);
        }
    }
}

// The text is stored even when the section stays the same, which replaces an absent or unknown
// one. Should storing call reread at once, m_section is already equal at the comparison and the
// signal is not emitted twice.
void DatabaseTabState::setSection(DatabaseSection section) {
    if (m_settings)
        m_settings->setValue(DatabaseSections::storageKey, DatabaseSections::rawValue(section));
    if (section == m_section) return;
    m_section = section;
    emit sectionChanged();
}

void DatabaseTabState::setGrouping(DatabaseGrouping grouping) {
    if (m_settings)
        m_settings->setValue(QString::fromLatin1(Grouping::storageKey), Grouping::raw(grouping));
    if (grouping != m_grouping) {
        m_grouping = grouping;
        emit groupingChanged();
    }
    // Runs even when the grouping did not change, so choosing the current grouping again goes back
    // to all sessions.
    setGroupKey(std::nullopt);
}

// No key and an empty key are different values here: going from one to the other is a change and
// is notified.
void DatabaseTabState::setGroupKey(const std::optional<QString>& key) {
    if (key == m_groupKey) return;
    m_groupKey = key;
    emit groupKeyChanged();
}

void DatabaseTabState::setSearch(const QString& text) {
    if (text == m_search) return;
    m_search = text;
    emit searchChanged();
}

void DatabaseTabState::setSort(DatabaseSort sort) {
    if (sort == m_sort) return;
    m_sort = sort;
    emit sortChanged();
}

void DatabaseTabState::setSelection(const QSet<QString>& ids) {
    if (ids == m_selection) return;
    m_selection = ids;
    emit selectionChanged();
}

}  // namespace zavora
