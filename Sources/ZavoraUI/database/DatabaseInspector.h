// The side panel that edits the tags of the marked sessions: for one session its summary, its
// date and time (with "Usar a do arquivo" while a corrected one is stored) and its lap list; for
// one or several the four tag fields (each with a menu of values already used or registered;
// the category's own list follows the championship typed above it) and the notes.
//
// The panel works on drafts: nothing reaches the library before "Salvar" (or Return in a tag
// field), and then only what was touched (InspectorRules). The screen builds a new panel for every
// new set of marked sessions, so drafts never carry over to another selection; while the set stays
// the same, new entries (a remote change) refresh what the panel shows, not the drafts. A save
// that could not be written keeps the panel open with the error and the drafts, to try again.
#pragma once

#include <QDateTime>
#include <QFrame>
#include <QMap>
#include <QSet>
#include <memory>
#include <optional>

#include "ZavoraUI/database/InspectorRules.h"
#include "library/DatabaseEntry.h"
#include "session/XRKSession.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;
class QVBoxLayout;
class QAbstractButton;

namespace zavora {

class Banner;
class DateTimeField;
class DesktopActions;
class DownloadsStore;
class HeaderButton;
class IconButton;
class InfoLines;
class LapToggleList;
class LinkButton;

class DatabaseInspector : public QFrame {
    Q_OBJECT
public:
    static constexpr int panelWidth = 300;  // the screen narrows it on a narrow window

    DatabaseInspector(DownloadsStore& store, QList<DatabaseEntry> entries, QList<DatabaseEntry> all,
                      std::shared_ptr<DesktopActions> desktop, QWidget* parent = nullptr);
    ~DatabaseInspector() override;

    // The selection the panel was built for.
    const QSet<QString>& identity() const { return m_identity; }
    // New entries of the same selection (and new suggestions): the title, summary, date block and
    // mixed placeholders follow; the drafts stay.
    void setEntries(QList<DatabaseEntry> entries, QList<DatabaseEntry> all);
    void setRemovalBlocked(const QString& reason);

    // Writes the touched edits; true when the library was written (the panel then asks to close).
    bool save();

    const QSet<QString>& edited() const { return m_edited; }
    const InspectorRules::Drafts& drafts() const { return m_drafts; }
    QLineEdit* fieldEdit(DatabaseField f) const { return m_edits.value(f); }
    QToolButton* suggestionButton(DatabaseField f) const { return m_menus.value(f); }
    // The texts the suggestion menu of `f` offers now: the first list, then the second.
    std::pair<QStringList, QStringList> suggestions(DatabaseField f) const;
    QPlainTextEdit* notesEdit() const { return m_notes; }
    DateTimeField* dateField() const { return m_date; }
    QAbstractButton* resetDateButton() const;
    LapToggleList* lapList() const { return m_laps; }
    QAbstractButton* saveButton() const;
    QAbstractButton* removeButton() const;
    QAbstractButton* revealButton() const;
    QAbstractButton* closeButton() const;
    // The error of the last save that could not be written; empty otherwise.
    QString errorText() const;
    QString title() const;
    QString fileDateText() const;  // "No arquivo: …", empty while hidden

signals:
    void closeRequested();
    void removeRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* fieldBlock(DatabaseField f);
    QWidget* dateBlock();
    void fieldEdited(DatabaseField f, const QString& text);
    void mark(const QString& what);
    void refresh();
    void refreshSuggestions();

    DownloadsStore& m_store;
    std::shared_ptr<DesktopActions> m_desktop;
    QList<DatabaseEntry> m_entries;
    QList<DatabaseEntry> m_all;
    QSet<QString> m_identity;
    InspectorRules::Drafts m_drafts;
    QSet<QString> m_edited;
    QDateTime m_dateDraft;
    bool m_resetDate = false;
    QSet<qint64> m_excluded;
    std::optional<XRKSession> m_lapSession;

    QLabel* m_title = nullptr;
    IconButton* m_close = nullptr;
    InfoLines* m_summary = nullptr;
    DateTimeField* m_date = nullptr;
    LinkButton* m_resetDateButton = nullptr;
    QLabel* m_fileDate = nullptr;
    QMap<DatabaseField, QLineEdit*> m_edits;
    QMap<DatabaseField, QToolButton*> m_menus;
    QPlainTextEdit* m_notes = nullptr;
    LapToggleList* m_laps = nullptr;
    Banner* m_error = nullptr;
    IconButton* m_remove = nullptr;
    IconButton* m_reveal = nullptr;
    HeaderButton* m_save = nullptr;
    QString m_removalBlocked;
};

}  // namespace zavora
