// The page of one registry section of the Database tab (drivers, tracks or championships): the
// header (the kind's title, the search, the add button with Ctrl+N), then either the empty page
// (no record of the kind and nothing being created: the kind's icon, "Nenhum … cadastrado", its
// two lines and the add button; the search is ignored there) or the list column (the title with
// the count of shown records, then the drivers' table or the cards) with the editor panel at its
// right while a record is open or a new one is being created.
//
// The page holds only view state: the search, the open record (`selected`) and whether a new
// record is being created; the library is the truth (through `RegistryData`, which the list,
// the count and the cards follow). A click on a record toggles it in the editor; "Excluir…" only
// opens it there, where the delete is confirmed. The editor is built afresh for every record it
// opens, so nothing typed carries over, and a selection whose record is gone closes it. Each time
// the page comes on screen it registers the names found in the sessions that have no record yet.
#pragma once

#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <optional>

#include "ZavoraUI/database/registry/RegistrySpec.h"

class QLabel;
class QStackedWidget;

namespace zavora {

class DownloadsStore;
class HeaderButton;
class HeaderSearch;
class Navigation;
class RegistryCards;
class RegistryData;
class RegistryEditor;
class RegistryModel;
class RegistryTable;
class Settings;
struct SectionPageContext;

class RegistryPage : public QWidget {
    Q_OBJECT
public:
    // `navigation` carries "Ver sessões" to the sessions section (none: nothing happens).
    RegistryPage(DownloadsStore& store, RegistrySpec spec, Settings& settings,
                 Navigation* navigation, QWidget* parent = nullptr);
    // The page of a section as the Database tab builds it.
    RegistryPage(const SectionPageContext& ctx, RegistryKind kind);
    ~RegistryPage() override;

    const RegistrySpec& spec() const;
    RegistryData& data() const { return *m_data; }
    RegistryModel& model() const { return *m_model; }

    // ---- View state
    QString searchText() const;
    void setSearch(const QString& text);
    const std::optional<QUuid>& selected() const { return m_selected; }
    bool creating() const { return m_creating; }
    // A click on a record: opens it in the editor, or closes the editor when it is open.
    void toggle(const QUuid& id);
    // The add button: an empty form for a new record.
    void create();
    // "Excluir…": opens the record in the editor (its delete button asks and deletes).
    void openForDeletion(const QUuid& id);
    void showSessions(const QString& name);

    // ---- Pieces, for tests and pictures
    bool showsEmptyPage() const;
    HeaderSearch* searchBox() const { return m_search; }
    HeaderButton* addButton() const { return m_add; }
    HeaderButton* emptyAddButton() const { return m_emptyAdd; }
    QLabel* countLabel() const { return m_count; }
    RegistryTable* table() const { return m_table; }
    RegistryCards* cards() const { return m_cards; }
    RegistryEditor* editor() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    static constexpr int searchWidth = 200;
    QWidget* buildEmptyPage();
    // The header's form for the page's width (see RegistryRules::headerForm).
    void fitHeader();
    QWidget* buildList(Settings& settings);
    void refresh();
    void refreshEditor();
    // Closes the editor; the keyboard, when it was there, goes to the row of `shown` (or of the
    // record that was open).
    void close(std::optional<QUuid> shown = std::nullopt);
    // Gives the keyboard to the list on the row of `id` (the list's current row, or its first,
    // when `id` is not listed), or to the add button of an empty page.
    void focusRecord(const std::optional<QUuid>& id);
    void focusRecordSoon(const std::optional<QUuid>& id);

    RegistryData* m_data;
    RegistryModel* m_model;
    Settings& m_settings;
    Navigation* m_navigation;
    std::optional<QUuid> m_selected;
    bool m_creating = false;
    QString m_editorIdentity;  // "novo" or the open record's id
    int m_editorRow = -1;      // the open record's row when it was opened (none while creating)

    HeaderSearch* m_search = nullptr;
    HeaderButton* m_add = nullptr;
    QLabel* m_title = nullptr;
    HeaderButton* m_emptyAdd = nullptr;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_empty = nullptr;
    QWidget* m_list = nullptr;
    QLabel* m_count = nullptr;
    RegistryTable* m_table = nullptr;
    RegistryCards* m_cards = nullptr;
    QWidget* m_editorSlot = nullptr;
    QPointer<RegistryEditor> m_editor;
};

}  // namespace zavora
