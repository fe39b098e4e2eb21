// The list that shows channels under the user's categories and lets the user reorganise them in
// place: drag a channel to another category or another place, drag a category header to reorder
// the categories, rename a category (double click, F2 or its menu), create and delete
// categories, and send a channel to a category from its menu. The channel picker, the analysis
// sidebar's chosen-channel list and the math-channel page embed it; each supplies the full channel
// list, the ids to show, whether a search is under way and a row builder, and the list supplies
// the headers, drag sources, drop spots and menus. Every change is read–changed–written on the
// categories setting at once (`ChannelGroups::edit`), and the list follows that setting, so every
// screen that shows categories follows it too.
//
// Drags carry plain text: "canal:" + channel id for a row, "categoria:" + category id for a
// header. A channel dropped on a header goes to the end of that category, on a row to that row's
// place; a category dropped on a header or a row takes that category's place. The spot under a
// drag is tinted with the accent at 18 %.
//
// Rows are made once per channel and kept (a search only shows and hides them), so a keystroke
// costs little even with hundreds of channels; the embedding screen refreshes their content with
// `refreshRows` when what they show changes. GUI thread only.
#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>
#include <optional>

#include "ZavoraUI/channelgroups/ChannelGroups.h"

class QLineEdit;
class QMenu;
class QVBoxLayout;

namespace zavora {

class Settings;
class CategoryHeader;

class GroupedChannels : public QWidget {
    Q_OBJECT
public:
    // Builds a row widget for a channel, and brings an existing one up to date.
    struct Rows {
        std::function<QWidget*(const AnalysisChannel&, QWidget* parent)> make;
        std::function<void(QWidget* row, const AnalysisChannel&)> update;
    };

    GroupedChannels(Settings& settings, bool large, Rows rows, QWidget* parent = nullptr);

    // The full channel list (what moves and deletes freeze against), the ids allowed as rows and
    // whether a search is under way.
    void setChannels(const QList<AnalysisChannel>& all, const QSet<QString>& shown,
                     bool searching);
    const QList<AnalysisChannel>& all() const { return m_all; }
    // Brings every shown row's content up to date.
    void refreshRows();
    // Brings only the rows on show up to date, without arranging the list again (the others are
    // brought up to date when they are shown): for changes that alter what rows show, never
    // which rows there are, many times a second.
    void refreshShown();

    const std::optional<QString>& renaming() const { return m_renaming; }
    void setRenaming(const std::optional<QString>& group);

    // The shown header of a category, the shown row of a channel; null when not shown.
    QWidget* headerOf(const QString& group) const;
    QWidget* rowOf(const QString& channel) const;
    // The category a shown channel row sits in.
    QString groupOf(const QString& channel) const { return m_rowGroup.value(channel); }
    // Shown items in order: "categoria:<id>" and "canal:<id>".
    QStringList shownKeys() const;
    int shownRows() const;

    // A dropped text on a category (and a row of it); whether it was accepted.
    bool drop(const QString& text, const QString& group, const std::optional<QString>& channel);
    // The key of the spot a drag is over ("canal:…", "categoria:…").
    const std::optional<QString>& over() const { return m_over; }
    // The menus of a header and of a row, built afresh (the caller owns them).
    QMenu* headerMenu(const QString& group, QWidget* parent);
    QMenu* rowMenu(const QString& channel, QWidget* parent);
    // What a header's rename field holds, when open.
    QLineEdit* renameField() const;

signals:
    void renamingChanged();
    // The shown items changed place or visibility.
    void arranged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void rebuild();
    void edit(const std::function<void(ChannelGroups&)>& change);
    // The key and the category/channel of the drop spot under a point of this widget.
    struct Spot {
        QString key;
        QString group;
        std::optional<QString> channel;
        QWidget* widget = nullptr;
    };
    std::optional<Spot> spotAt(const QPoint& pos) const;
    void setOver(const std::optional<QString>& key);
    void startDrag(QWidget* source, const QString& payload, const QString& title);
    void commitRename(const QString& group, const QString& name);

    Settings& m_settings;
    bool m_large;
    Rows m_rows;
    QVBoxLayout* m_column;

    QList<AnalysisChannel> m_all;
    QSet<QString> m_shown;
    bool m_searching = false;
    std::optional<QString> m_renaming;
    std::optional<QString> m_over;

    // The last arrangement, kept while the setting and the channel list stay the same.
    QString m_arrangedRaw;
    QList<AnalysisChannel> m_arrangedAll;
    std::optional<ChannelGroups> m_groups;
    QList<QList<AnalysisChannel>> m_arrangement;
    bool m_rowsStale = true;

    QHash<QString, QWidget*> m_rowWidgets;          // by channel id
    QHash<QString, CategoryHeader*> m_headerWidgets;  // by category id
    QHash<QString, QString> m_rowGroup;             // shown channel id -> category id
    QHash<QWidget*, QString> m_keyOf;               // shown widget -> its spot key
    QList<QWidget*> m_sequence;                     // shown widgets in order
    QList<QWidget*> m_full;                         // every widget in the layout, in order
    QSet<QWidget*> m_stale;                         // rows to bring up to date when shown

    QPoint m_pressAt;
    QPointer<QWidget> m_pressed;
};

}  // namespace zavora
