// The sidebar of the Database tab: the five sections with their counts ("Sessões" counts every
// stored session, whatever the search), and while the sessions section is chosen, the grouping
// menu ("Organizar por") and the groups of the searched sessions with their counts and best laps,
// "Todas as sessões" first and the group without a value last, in italics. Choosing writes the
// tab's shared state; the sessions screen beside it follows.
//
// It also keeps the registries in step with the library: when it is shown and whenever the
// download index changes, the drivers, tracks and championships that stored sessions name and no
// record has yet are adopted into the registries.
#pragma once

#include <QList>
#include <QScrollArea>
#include <memory>

#include "ZavoraUI/database/ScreenRules.h"
#include "ZavoraUI/kit/HoverButton.h"

class QToolButton;
class QVBoxLayout;
class QLabel;

namespace zavora {

class DatabaseBrowser;
class SidebarRowButton;

class DatabaseSidebar : public QScrollArea {
    Q_OBJECT
public:
    explicit DatabaseSidebar(std::shared_ptr<DatabaseBrowser> browser, QWidget* parent = nullptr);
    ~DatabaseSidebar() override;

    // The rows shown now: the sections, then (sessions only) "Todas as sessões" and the groups.
    QList<SidebarRowButton*> sectionRows() const { return m_sections; }
    QList<SidebarRowButton*> groupRows() const { return m_groups; }
    QToolButton* groupingButton() const { return m_grouping; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void refreshSections();
    void scheduleAdoption();

    std::shared_ptr<DatabaseBrowser> m_browser;
    QWidget* m_content;
    QVBoxLayout* m_column;
    QList<SidebarRowButton*> m_sections;
    QWidget* m_sessionsPart = nullptr;
    QVBoxLayout* m_groupColumn = nullptr;
    QToolButton* m_grouping = nullptr;
    QLabel* m_plural = nullptr;
    QList<SidebarRowButton*> m_groups;
    bool m_adoptionPending = false;
};

// One row of the sidebar: an optional icon, the title (semibold while chosen, italic when muted),
// an optional "Melhor …" line and an optional count; the accent behind it while chosen.
class SidebarRowButton : public HoverButton {
    Q_OBJECT
public:
    explicit SidebarRowButton(QWidget* parent = nullptr);

    void setSymbol(const QString& symbol);
    void setCount(std::optional<int> count);
    void setBestLine(const QString& line);
    void setOn(bool on);
    void setMuted(bool muted);
    std::optional<int> count() const { return m_count; }
    const QString& bestLine() const { return m_best; }
    bool isOn() const { return m_on; }
    bool isMuted() const { return m_muted; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    std::optional<int> m_count;
    QString m_best;
    bool m_on = false;
    bool m_muted = false;
};

}  // namespace zavora
