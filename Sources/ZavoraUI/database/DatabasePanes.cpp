// The Database tab's panes (see DatabasePanes.h).
#include "ZavoraUI/database/DatabasePanes.h"

#include <QLabel>
#include <QVBoxLayout>

#include "ZavoraUI/database/DatabaseBrowser.h"
#include "ZavoraUI/database/DatabaseSidebar.h"
#include "ZavoraUI/database/DatabaseTabState.h"
#include "ZavoraUI/kit/Fonts.h"

namespace zavora {

DatabaseDetail::DatabaseDetail(std::shared_ptr<DatabaseBrowser> browser, Settings& settings,
                               DatabaseServices services, QWidget* parent)
    : QStackedWidget(parent), m_browser(std::move(browser)) {
    m_sessions = new DatabaseView(m_browser, settings, std::move(services), this);
    m_elsewhere = new QWidget(this);
    auto* column = new QVBoxLayout(m_elsewhere);
    auto* note = new QLabel(m_elsewhere);
    note->setTextFormat(Qt::PlainText);
    note->setFont(Fonts::sans(Fonts::heading2, QFont::DemiBold));
    note->setForegroundRole(QPalette::PlaceholderText);
    note->setObjectName(QStringLiteral("secao"));
    column->addWidget(note, 0, Qt::AlignCenter);
    addWidget(m_sessions);
    addWidget(m_elsewhere);
    connect(&m_browser->state(), &DatabaseTabState::sectionChanged, this, &DatabaseDetail::follow);
    follow();
}

void DatabaseDetail::follow() {
    const DatabaseSection s = m_browser->state().section();
    if (s == DatabaseSection::sessions) {
        setCurrentWidget(m_sessions);
        return;
    }
    if (auto* note = m_elsewhere->findChild<QLabel*>(QStringLiteral("secao")))
        note->setText(DatabaseSections::title(s) + QStringLiteral(": em breve"));
    setCurrentWidget(m_elsewhere);
}

DatabasePanes makeDatabasePanes(DownloadsStore& store, DatabaseTabState& state, Settings& settings,
                                DatabaseServices services, QWidget* parent) {
    auto browser = std::make_shared<DatabaseBrowser>(store, state);
    DatabasePanes panes;
    panes.sidebar = new DatabaseSidebar(browser, parent);
    panes.detail = new DatabaseDetail(browser, settings, std::move(services), parent);
    return panes;
}

}  // namespace zavora
