// The math-channel section of the Database tab: one page listing every channel the analysis can
// show (the user's math channels, the catalog's derived channels and the channels the user's
// loggers record) under the user's categories, with search over names and formulas, the deleted
// bin, the import of ".ajmc" exports, removal, and the editor (`ChannelPanel`) beside the list.
//
// The page owns only view state (search, the open channel, the marked rows, the notice); the
// library (`SessionDatabase`: math channels, hidden channels) and the categories setting are the
// truth and the page follows their signals. Which channels the loggers record comes from one
// sample session per logger (`SampleSessions`, read off the GUI thread when the page is shown
// and when the download index's revision moves). The channel list, the descriptors, the folded
// search texts and the formula checks are built once per data change; a search keystroke only
// filters them and shows or hides rows that already exist.
//
// Removing deletes the user's own math channels for good and hides every other channel from the
// analysis (the bin at the end of the list restores them), after a confirmation. GUI thread only.
#pragma once

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <memory>
#include <optional>

#include "ZavoraUI/database/channels/ChannelInfo.h"
#include "ZavoraUI/database/channels/MathChannelRules.h"

class QLabel;
class QMessageBox;
class QScrollArea;
class QAbstractButton;

namespace zavora {

class AnalysisLayout;
class ChannelPanel;
class DownloadsStore;
class GroupedChannels;
class HeaderButton;
class HeaderSearch;
class MathFileChooser;
class SampleSessions;
class Settings;
struct SectionPageContext;

class MathChannelsPage : public QWidget {
    Q_OBJECT
public:
    MathChannelsPage(DownloadsStore& store, Settings& settings, AnalysisLayout* layout,
                     std::shared_ptr<MathFileChooser> chooser, QWidget* parent = nullptr);
    // The page as the Database tab builds it.
    explicit MathChannelsPage(const SectionPageContext& ctx);
    ~MathChannelsPage() override;

    // ---- State
    QString searchText() const;
    void setSearch(const QString& text);
    const std::optional<QString>& selected() const { return m_selected; }
    // Opens a channel in the editor (again: closes it), as a click on its row does.
    void select(const QString& id);
    bool creating() const { return m_creating; }
    void createChannel();
    const QSet<QString>& marked() const { return m_marked; }
    void toggleMark(const QString& id);
    const std::optional<QString>& message() const { return m_message; }

    // ---- Derived (rebuilt on every data change)
    const QList<AnalysisChannel>& full() const { return m_full; }
    const QList<AnalysisChannel>& visible() const { return m_visible; }
    const QSet<QString>& matching() const { return m_matching; }
    std::optional<ChannelInfo> info(const QString& id) const;
    QList<AnalysisChannel> deletedChannels() const;
    // The engine's error for a channel's formula, remembered by formula text.
    std::optional<QString> formulaProblem(const ChannelInfo& info);

    // ---- Actions
    void requestRemoval(const QSet<QString>& ids);
    // Runs the confirmed removal of the channels awaiting it.
    void confirmRemoval();
    void cancelRemoval();
    QMessageBox* confirmation() const;
    QCoro::Task<> importRS3();
    void addCategory();
    void restore(const QString& id);

    // ---- Pieces, for tests and pictures
    SampleSessions& samples() const { return *m_samples; }
    GroupedChannels* grouped() const { return m_grouped; }
    ChannelPanel* panel() const { return m_panel; }
    HeaderSearch* searchBox() const { return m_search; }
    HeaderButton* importButton() const { return m_import; }
    HeaderButton* newChannelButton() const { return m_new; }
    QLabel* countLabel() const { return m_count; }
    QLabel* noticeLabel() const { return m_notice; }
    QLabel* nothingLabel() const { return m_nothing; }
    QAbstractButton* deleteMarkedButton() const { return m_deleteMarked; }
    QWidget* bin() const { return m_bin; }
    QScrollArea* listArea() const { return m_scroll; }

signals:
    void stateChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void applySearch();
    void refreshMarks();
    void refreshEditor();
    void refreshBin();
    void remove(const QList<ChannelInfo>& infos);

    DownloadsStore& m_store;
    Settings& m_settings;
    QPointer<AnalysisLayout> m_layout;
    std::shared_ptr<MathFileChooser> m_chooser;
    std::unique_ptr<SampleSessions> m_samples;
    FormulaChecks m_checks;

    std::optional<QString> m_selected;
    bool m_creating = false;
    QSet<QString> m_marked;
    QSet<QString> m_confirming;
    std::optional<QString> m_message;

    QList<AnalysisChannel> m_full;
    QList<AnalysisChannel> m_visible;
    QSet<QString> m_hidden;
    QHash<QString, ChannelInfo> m_table;
    QHash<QString, QString> m_folded;
    QSet<QString> m_matching;

    QWidget* m_title;
    HeaderSearch* m_search;
    QList<QPointer<QAbstractButton>> m_restoreLinks;  // the bin's "Restaurar" links, in order
    QString m_restored;                               // the channel restored last
    HeaderButton* m_import;
    HeaderButton* m_new;
    QLabel* m_count;
    QAbstractButton* m_deleteMarked;
    QLabel* m_notice;
    QScrollArea* m_scroll;
    QWidget* m_box;
    QLabel* m_nothing;
    GroupedChannels* m_grouped;
    QWidget* m_bin;
    QWidget* m_editorSlot;
    ChannelPanel* m_panel = nullptr;
    QString m_panelIdentity;
    QPointer<QMessageBox> m_dialog;
};

}  // namespace zavora
