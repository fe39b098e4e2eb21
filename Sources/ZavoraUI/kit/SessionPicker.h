// The searchable list of stored sessions the sidebar offers when the user chooses a session,
// compares one more or swaps an open one: a search field ("Buscar piloto, pista, data…") over the
// sessions grouped under their date, each row with its start time (with its seconds, or a count,
// where two sessions of a date started in the same minute), driver ("em análise" when it is open
// now), track and file, and best lap. Clicking a row (or Return on it) hands the entry to
// the caller, which decides what the pick does; the picker loads nothing itself. Rows are painted
// by a delegate as they scroll into view, so a long library costs only what is shown.
//
// What it offers follows PickerRules: the 80 newest readable sessions before anything is typed,
// every readable session once a word is typed.
#pragma once

#include <QAbstractListModel>
#include <QSet>
#include <QStyledItemDelegate>
#include <functional>

#include "ZavoraUI/kit/Popover.h"
#include "library/DatabaseEntry.h"

class QLineEdit;
class QListView;

namespace zavora {

class PickerModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { headerRole = Qt::UserRole + 1, entryRole, startRole };

    PickerModel(QList<DatabaseEntry> readable, QSet<QString> open, QObject* parent = nullptr);

    void setSearch(const QString& search);
    // The entries listed now, in order.
    QList<DatabaseEntry> listed() const;
    bool isOpen(const DatabaseEntry& entry) const;
    QString emptyText() const;
    // The widest start text listed now (the start column is as wide as it).
    const QString& widestStart() const { return m_widestStart; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    const DatabaseEntry* entry(const QModelIndex& index) const;

private:
    struct Row {
        QString header;  // a date heading when `entry` is -1
        int entry = -1;  // index into m_shown
        QString start;   // the entry's start, told apart from its date's other rows
    };
    QList<DatabaseEntry> m_readable;
    QSet<QString> m_open;
    QList<DatabaseEntry> m_shown;
    QList<Row> m_rows;
    QString m_widestStart;
};

class PickerDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class SessionPicker : public QWidget {
    Q_OBJECT
public:
    static inline const QString placeholder = QStringLiteral("Buscar piloto, pista, data…");

    // `entries`: the library's sessions, newest first (those without their file are left out).
    SessionPicker(const QList<DatabaseEntry>& entries, QSet<QString> open,
                  QWidget* parent = nullptr);

    QLineEdit* searchField() const { return m_search; }
    QListView* list() const { return m_list; }
    PickerModel* model() const { return m_model; }

signals:
    void picked(const zavora::DatabaseEntry& entry);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void pick(const QModelIndex& index);

    QLineEdit* m_search;
    QListView* m_list;
    PickerModel* m_model;
};

// The picker in its popover (380 × 440).
class SessionPickerPopover : public Popover {
    Q_OBJECT
public:
    SessionPickerPopover(const QList<DatabaseEntry>& entries, QSet<QString> open,
                         QWidget* parent = nullptr);
    SessionPicker* picker() const { return m_picker; }

private:
    SessionPicker* m_picker;
};

}  // namespace zavora
