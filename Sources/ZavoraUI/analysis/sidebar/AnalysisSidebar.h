// The analysis tab's sidebar: three collapsible sections ("SESSÕES"; "VOLTAS" and "CANAIS" while
// a session is open) whose collapsed state is kept in "analiseRecolhidas".
//
// - SESSÕES: a card per open session (swap, close, its laps in analysis) and, while fewer than two
//   are open, the add button: "Escolher sessão" loads the picked session alone, "Comparar com
//   outra sessão" loads it beside the first. Swapping the first session replaces the whole
//   analysis; swapping the second replaces only it.
// - VOLTAS: every lap of each open session (a header per session when two are open), with the
//   check box, colour swatch and colour menu, badges, notes and time; the right button makes a
//   lap the reference.
// - CANAIS: the chosen channels of the chart the sidebar edits, with their values at the cursor,
//   and the button that adds channels.
//
// Everything shown is read from the analysis model and every change goes through it, so the cards
// follow at once. Only one popover is open at a time (a picker, a colour menu, a lap's notes);
// any change of the open sessions closes it, so a choice made in it never lands on a session that
// took the place of the one it was opened for. Colours picked in the colour panel ("Outra cor…")
// are applied only while the lap's session is still the one the panel was opened for.
#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QScrollArea>

#include "ZavoraUI/kit/Popover.h"
#include "analysis/model/LapKey.h"

class QVBoxLayout;

namespace zavora {

class AddButton;
class AnalysisState;
class DownloadsStore;
class LapRow;
class Popover;
class SectionHeader;
class SessionCard;
class Settings;

// A section's header: the turning chevron and the title; a click collapses or expands it.
class SectionHeader : public QAbstractButton {
    Q_OBJECT
public:
    SectionHeader(const QString& title, QWidget* parent = nullptr);
    void setCollapsed(bool collapsed);
    bool collapsed() const { return m_collapsed; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_collapsed = false;
};

class AnalysisSidebar : public QScrollArea {
    Q_OBJECT
public:
    AnalysisSidebar(DownloadsStore& store, AnalysisState& state, Settings& settings,
                    QWidget* parent = nullptr);

    // ---- What tests and pictures look at and drive
    SectionHeader* header(const QString& id) const;
    QWidget* section(const QString& id) const;
    QWidget* content(const QString& id) const;
    QList<SessionCard*> sessionCards() const { return m_cards; }
    AddButton* addButton() const { return m_add; }
    QList<LapRow*> lapRows() const { return m_rows; }
    LapRow* lapRow(const LapKey& key) const;
    // The texts of the lap headers (two sessions open).
    QStringList lapHeaders() const;
    Popover* popover() const { return m_popover; }

    // The picker of the add button (-1) or of open session i's swap button.
    void openPicker(int which, QWidget* anchor);
    void openColors(const LapKey& key, QWidget* anchor);
    void openNotes(const LapKey& key, QWidget* anchor);
    // "Outra cor…": the colour panel for a lap.
    void otherColor(const LapKey& key);

private:
    void rebuild();
    // Puts the keyboard back among the sessions after a rebuild, when it was on the add button
    // (`card` -1) or on a control of the card at `card`.
    void keepFocusInSessions(int card);
    void repaintLaps();
    void applyCollapsed();
    void toggle(const QString& id);
    void closePopover();
    void present(Popover* popover, QWidget* anchor);

    QPointer<DownloadsStore> m_store;
    AnalysisState& m_state;
    Settings& m_settings;
    QWidget* m_column;
    struct Section {
        QWidget* box = nullptr;
        SectionHeader* header = nullptr;
        QWidget* content = nullptr;
        QVBoxLayout* list = nullptr;
    };
    Section m_sessions;
    Section m_laps;
    Section m_channels;
    QList<SessionCard*> m_cards;
    AddButton* m_add = nullptr;
    QList<LapRow*> m_rows;
    QList<QWidget*> m_lapHeaders;
    QPointer<Popover> m_popover;
};

}  // namespace zavora
