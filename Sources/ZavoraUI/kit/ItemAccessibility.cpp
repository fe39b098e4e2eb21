// The accessible objects of the items of item views (see ItemAccessibility.h). The children are
// numbered as the views number them in the events they send: a table's row of column headers
// (after the corner) and column of row headers come first, a tree's row of column headers, a
// list has none.
#include "ZavoraUI/kit/ItemAccessibility.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QListView>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTableView>
#include <QTreeView>

#include <vector>

namespace zavora::ItemAccessibility {

namespace {

// The rows of `view` in the order they are shown (a tree's expanded rows included), as the index
// of each row's first column.
std::vector<QModelIndex> rowsOf(const QAbstractItemView& view) {
    std::vector<QModelIndex> out;
    const QAbstractItemModel* model = view.model();
    if (!model) return out;
    if (const auto* tree = qobject_cast<const QTreeView*>(&view)) {
        // Starts at the first top-level row and steps down the tree as displayed, entering
        // expanded branches only. With A expanded over A1, followed by B, the result is A, A1, B;
        // with A collapsed it is A, B.
        for (QModelIndex i = model->index(0, 0, view.rootIndex()); i.isValid();
             i = tree->indexBelow(i))
            out.push_back(i);
        return out;
    }
    const auto* list = qobject_cast<const QListView*>(&view);
    // A list shows a single model column, not necessarily the first, so its rows are taken from
    // that one.
    const int column = list ? list->modelColumn() : 0;
    const int n = model->rowCount(view.rootIndex());
    out.reserve(std::size_t(n));
    // Tables and lists are numbered in model order, and a row the view hides keeps its number, so
    // the position in the result equals the model row.
    for (int r = 0; r < n; ++r) out.push_back(model->index(r, column, view.rootIndex()));
    return out;
}

int columnsOf(const QAbstractItemView& view) {
    if (!view.model()) return 0;
    // A list counts as one column however many its model has, in step with the single index per
    // row that rowsOf() gives.
    if (qobject_cast<const QListView*>(&view)) return 1;
    return view.model()->columnCount(view.rootIndex());
}

// The view's header across the top, and down the side (a table's only).
QHeaderView* columnHeader(const QAbstractItemView* view) {
    if (const auto* table = qobject_cast<const QTableView*>(view)) return table->horizontalHeader();
    if (const auto* tree = qobject_cast<const QTreeView*>(view)) return tree->header();
    return nullptr;
}
QHeaderView* rowHeader(const QAbstractItemView* view) {
    const auto* table = qobject_cast<const QTableView*>(view);
    return table ? table->verticalHeader() : nullptr;
}

// An item, a header's section, or a table's corner: where it is kept (an index's place in the
// model; a QPersistentModelIndex is no key, its hash changes as the model moves).
struct Place {
    int row;     // -1: a column header (or the corner)
    int column;  // -1: a row header (or the corner)
    // Tells apart tree items that share row and column under different parents, such as the first
    // child of A and the first child of B. Header places leave it at 0.
    quintptr internal = 0;
    bool operator==(const Place&) const = default;
};

// Hashes the same three fields that the comparison uses; a field added to one must be added to the
// other, or equal places could be missed in the hash.
size_t qHash(const Place& p, size_t seed = 0) {
    return qHashMulti(seed, p.row, p.column, p.internal);
}

// Stands for one child of a view. An item is followed through its persistent index, which moves
// with the model, while m_place stays as it was at creation. A header section or the corner has no
// index and lives by m_place alone, so methods must ask header() before they use m_index.
class ItemAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    // An item of the model.
    ItemAccessible(QAbstractItemView* view, const QModelIndex& index)
        : m_view(view), m_index(index), m_place{index.row(), index.column(), index.internalId()} {}
    // A header's section (or the corner) at `place`.
    ItemAccessible(QAbstractItemView* view, Place place) : m_view(view), m_place(place) {}

    bool header() const { return m_place.row < 0 || m_place.column < 0; }
    const QPersistentModelIndex& index() const { return m_index; }

    // An item is valid until the model removes it. A header section is checked against the present
    // counts, so the header of column 3 turns invalid when the model shrinks to three columns. The
    // corner is valid as long as there is a view with a model.
    bool isValid() const override {
        if (!m_view) return false;
        if (!header()) return m_index.isValid();
        const QAbstractItemModel* model = m_view->model();
        if (!model) return false;
        if (m_place.row >= 0) return m_place.row < model->rowCount(m_view->rootIndex());
        return m_place.column < 0 || m_place.column < columnsOf(*m_view);
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        return m_view && m_view->window() ? m_view->window()->windowHandle() : nullptr;
    }
    // Qt returns the interface it already keeps for the view, so the pointer can be compared with
    // the ViewAccessible itself, as indexOfChild() does.
    QAccessibleInterface* parent() const override {
        return m_view ? QAccessible::queryAccessibleInterface(m_view.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text t) const override {
        if (!isValid()) return {};
        if (header()) {
            // Headers have a name but no description, and the corner has neither.
            if (t != QAccessible::Name || (m_place.row < 0 && m_place.column < 0)) return {};
            return m_place.row < 0
                       ? m_view->model()->headerData(m_place.column, Qt::Horizontal).toString()
                       : m_view->model()->headerData(m_place.row, Qt::Vertical).toString();
        }
        if (t == QAccessible::Name) {
            // The model's accessible text comes first, and the displayed text stands in when it is
            // empty. A cell that shows only an icon is therefore silent unless the model supplies
            // the accessible text.
            const QString name = m_index.data(Qt::AccessibleTextRole).toString();
            return name.isEmpty() ? m_index.data(Qt::DisplayRole).toString() : name;
        }
        if (t == QAccessible::Description)
            return m_index.data(Qt::AccessibleDescriptionRole).toString();
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        if (!isValid()) return {};
        if (header()) return headerRect();
        // visualRect() is in viewport coordinates and accessibility wants screen ones. An item
        // without an area gives a null rectangle instead of an empty one at some screen position.
        const QRect r = m_view->visualRect(m_index);
        return r.isEmpty() ? QRect()
                           : QRect(m_view->viewport()->mapToGlobal(r.topLeft()), r.size());
    }

    QAccessible::Role role() const override {
        if (header()) {
            if (m_place.row < 0 && m_place.column < 0) return QAccessible::Pane;
            return m_place.row < 0 ? QAccessible::ColumnHeader : QAccessible::RowHeader;
        }
        if (qobject_cast<QTreeView*>(m_view.data())) return QAccessible::TreeItem;
        if (qobject_cast<QListView*>(m_view.data())) return QAccessible::ListItem;
        return QAccessible::Cell;
    }

    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        if (header()) {
            // A hidden section, or one of a hidden header, has an empty rectangle and is reported
            // as invisible; it keeps its child number all the same.
            s.invisible = rect().isEmpty();
            return s;
        }
        const QRect area(m_view->viewport()->mapToGlobal(QPoint()), m_view->viewport()->size());
        // Compared in screen coordinates against the visible viewport. An item with no rectangle
        // intersects nothing, so it counts as off screen too.
        s.offscreen = !area.intersects(rect());
        const Qt::ItemFlags flags = m_index.flags();
        // A disabled view disables its items, whatever flags the model gives them.
        s.disabled = !(flags & Qt::ItemIsEnabled) || !m_view->isEnabled();
        s.focusable = m_view->focusPolicy() != Qt::NoFocus;
        // The current item has the keyboard only while its view has it.
        s.focused = m_view->hasFocus() && m_view->currentIndex() == m_index;
        s.selectable = (flags & Qt::ItemIsSelectable) &&
                       m_view->selectionMode() != QAbstractItemView::NoSelection;
        s.selected = m_view->selectionModel() && m_view->selectionModel()->isSelected(m_index);
        if (flags & Qt::ItemIsUserCheckable) {
            s.checkable = true;
            s.checked = m_index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        }
        // Only the first column carries the expand state, so a row of three cells reports one
        // expandable item, not three.
        if (auto* tree = qobject_cast<QTreeView*>(m_view.data());
            tree && m_index.column() == 0 && m_index.model()->hasChildren(m_index)) {
            s.expandable = true;
            s.expanded = tree->isExpanded(m_index);
            s.collapsed = !s.expanded;
        }
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        // Header sections do not offer the cell interface, which keeps clients from taking them
        // for data cells.
        if (type == QAccessible::TableCellInterface && !header())
            return static_cast<QAccessibleTableCellInterface*>(this);
        return nullptr;
    }

    // The item's row as shown (a tree's counted down its expanded rows), -1 for a column header;
    // its column, -1 for a row header.
    int rowIndex() const override {
        // For a header, or an item that is gone, the place noted at creation is the answer: -1 for
        // a column header, the row number for a row header.
        if (header() || !isValid()) return m_place.row;
        if (!qobject_cast<QTreeView*>(m_view.data())) return m_index.row();
        // A tree item's model row counts only within its parent. With A expanded over A1 and then
        // B, B has model row 1 but is shown as row 2, so the shown rows are walked to find it.
        // This costs time in proportion to the expanded rows.
        const std::vector<QModelIndex> rows = rowsOf(*m_view);
        // rowsOf() lists first-column indexes, so a cell further right is compared through its
        // sibling in column 0.
        for (std::size_t r = 0; r < rows.size(); ++r)
            if (rows[r] == m_index.sibling(m_index.row(), 0)) return int(r);
        return -1;
    }
    int columnIndex() const override {
        if (header() || !isValid()) return m_place.column;
        // A list's item may come from another model column, yet it stands in the only column the
        // list reports.
        return qobject_cast<QListView*>(m_view.data()) ? 0 : m_index.column();
    }
    int rowExtent() const override { return 1; }
    int columnExtent() const override { return 1; }
    bool isSelected() const override { return state().selected; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QAccessibleInterface* table() const override { return parent(); }

private:
    QRect headerRect() const {
        QHeaderView* h = m_place.row < 0 ? columnHeader(m_view) : rowHeader(m_view);
        if (m_place.row < 0 && m_place.column < 0) {
            // The corner: above the row headers, beside the column headers.
            QHeaderView* side = rowHeader(m_view);
            if (!h || !side || !h->isVisible() || !side->isVisible()) return {};
            // The vertical header starts right below the corner, so the corner begins one
            // column-header height above it. A side header 40 wide under a top header 24 high
            // gives a 40 by 24 box that ends where the row headers begin.
            return QRect(side->mapToGlobal(QPoint(0, -h->height())),
                         QSize(side->width(), h->height()));
        }
        if (!h || !h->isVisible()) return {};
        // Sections are named by their model number; the position asked for below takes in
        // scrolling and sections the user has moved.
        const int section = m_place.row < 0 ? m_place.column : m_place.row;
        if (h->isSectionHidden(section)) return {};
        const int at = h->sectionViewportPosition(section);
        const int size = h->sectionSize(section);
        // The section spans its header's full thickness: the height for column headers, the width
        // for row headers.
        const QRect r = h->orientation() == Qt::Horizontal
                            ? QRect(at, 0, size, h->viewport()->height())
                            : QRect(0, at, h->viewport()->width(), size);
        return QRect(h->viewport()->mapToGlobal(r.topLeft()), r.size());
    }

    QPointer<QAbstractItemView> m_view;
    QPersistentModelIndex m_index;
    Place m_place;
};

// Presents an item view as a grid whose first row and column are its headers, where it has them.
// Child objects are made when first asked for and kept in m_ids. child() and indexOfChild() must
// remain exact inverses, since Qt's events carry these numbers.
class ViewAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    ViewAccessible(QAbstractItemView* view, QAccessible::Role role)
        : QAccessibleWidget(view, role) {}
    ~ViewAccessible() override {
        // The children were registered without a QObject of their own, so Qt does not drop them
        // with the view; deleting by id frees each object and its registration.
        for (const QAccessible::Id id : std::as_const(m_ids))
            QAccessible::deleteAccessibleInterface(id);
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // The headers' sections and the items, row by row; the scroll bars are not among them.
    int childCount() const override { return (rowCount() + top()) * width(); }
    QAccessibleInterface* child(int i) const override {
        // The width is 0 for a list without a model, and the divisions below would fail on it.
        if (i < 0 || width() == 0) return nullptr;
        // Numbers run along each grid row, headers included. In a table of 3 columns the width is
        // 4: child 0 is the corner, 1 to 3 are column headers, 4 is the header of row 0, and 6
        // gives row 6 / 4 - 1 = 0 and column 6 % 4 - 1 = 1.
        const int row = i / width() - top();
        const int column = i % width() - side();
        if (row >= rowCount()) return nullptr;
        // Any negative coordinate means a header. The empty index passed along is what makes
        // known() build a header object instead of an item.
        if (row < 0 || column < 0) return known(Place{row < 0 ? -1 : row, column}, {});
        return cellAt(row, column);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // Must come before the cast below, which is valid only for objects this view made.
        if (!child || child->parent() != this) return -1;
        // Every child of the view is one of its items or headers.
        const auto* item = static_cast<const ItemAccessible*>(child);
        // Undoes child(): for row 0, column 1 of that table, (0 + 1) * 4 + 1 + 1 = 6. Headers work
        // out as well, since their missing coordinate is -1.
        return (item->rowIndex() + top()) * width() + item->columnIndex() + side();
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint at = view()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = view()->indexAt(at);
        return index.isValid() ? interfaceOf(index) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        const QModelIndex current = view()->currentIndex();
        // Agrees with the focused state of the items: without keyboard focus in the view, its
        // current item is not reported as focused.
        return view()->hasFocus() && current.isValid() ? interfaceOf(current) : nullptr;
    }

    // The table.
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QString columnDescription(int column) const override {
        return view()->model() ? view()->model()->headerData(column, Qt::Horizontal).toString()
                               : QString();
    }
    QString rowDescription(int row) const override {
        return view()->model() ? view()->model()->headerData(row, Qt::Vertical).toString()
                               : QString();
    }
    int columnCount() const override { return columnsOf(*view()); }
    int rowCount() const override { return int(rowsOf(*view()).size()); }
    QAccessibleInterface* cellAt(int row, int column) const override {
        if (row < 0 || column < 0 || column >= columnCount()) return nullptr;
        // The rows are collected anew at each call, so the answer follows a tree being expanded or
        // collapsed; nothing has to be reset when the model changes.
        const std::vector<QModelIndex> rows = rowsOf(*view());
        if (std::size_t(row) >= rows.size()) return nullptr;
        const QModelIndex first = rows[std::size_t(row)];
        // A list's index is already in the column it displays, and moving to column 0 would pick
        // the wrong cell. For tables and trees the column is reached as a sibling, under the same
        // parent.
        return interfaceOf(qobject_cast<QListView*>(view()) ? first
                                                            : first.sibling(first.row(), column));
    }
    int selectedCellCount() const override { return int(selectedIndexes().size()); }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return 0; }
    QList<QAccessibleInterface*> selectedCells() const override {
        QList<QAccessibleInterface*> out;
        for (const QModelIndex& i : selectedIndexes()) out.append(interfaceOf(i));
        return out;
    }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return {}; }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int) const override { return false; }
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent*) override {}

private:
    // The cast holds because factory() builds this class for item views only.
    QAbstractItemView* view() const { return static_cast<QAbstractItemView*>(widget()); }
    // The header rows above the items and columns beside them, as the view counts them.
    int top() const { return columnHeader(view()) ? 1 : 0; }
    int side() const { return rowHeader(view()) ? 1 : 0; }
    // The length of one grid row. Both directions of the child numbering depend on it.
    int width() const { return columnCount() + side(); }

    QModelIndexList selectedIndexes() const {
        return view()->selectionModel() ? view()->selectionModel()->selectedIndexes()
                                        : QModelIndexList();
    }

    QAccessibleInterface* interfaceOf(const QModelIndex& index) const {
        if (!index.isValid()) return nullptr;
        return known(Place{index.row(), index.column(), index.internalId()}, index);
    }

    // The object at `place`, made once and kept while what it stands for lives: a screen reader
    // holds on to the objects it was given. One whose item went away is let go when its place is
    // asked for again, the rest with the view.
    QAccessibleInterface* known(const Place& place, const QModelIndex& index) const {
        // An absent place yields id 0, which reads as not yet made.
        if (const QAccessible::Id id = m_ids.value(place)) {
            auto* kept = static_cast<ItemAccessible*>(QAccessible::accessibleInterface(id));
            // A kept item is reused only if its index still matches. After a row is inserted at
            // the top of a table, the object stored for row 2 follows its item to row 3; the next
            // request for row 2 finds the mismatch, deletes that object and makes a new one.
            // Headers stand for a position, so they always match.
            if (kept && (kept->header() || kept->index() == index)) return kept;
            QAccessible::deleteAccessibleInterface(id);
            m_ids.remove(place);
        }
        auto* made = index.isValid() ? new ItemAccessible(view(), index)
                                     : new ItemAccessible(view(), place);
        // Registering hands the object over to Qt's table of interfaces, so it has to be removed
        // by id and never with a plain delete.
        m_ids.insert(place, QAccessible::registerAccessibleInterface(made));
        return made;
    }

    mutable QHash<Place, QAccessible::Id> m_ids;
};

// Qt asks with the object's own class name and then with those of its base classes, so a subclass
// of QTableView is answered when its turn comes as "QTableView". Null leaves the object to the
// other factories.
QAccessibleInterface* factory(const QString& className, QObject* object) {
    auto* view = qobject_cast<QAbstractItemView*>(object);
    if (!view) return nullptr;
    if (className == QLatin1String("QTableView"))
        return new ViewAccessible(view, QAccessible::Table);
    if (className == QLatin1String("QListView")) return new ViewAccessible(view, QAccessible::List);
    if (className == QLatin1String("QTreeView")) return new ViewAccessible(view, QAccessible::Tree);
    return nullptr;
}

}  // namespace

void install() {
    // The static makes repeated calls harmless: the factory is installed during the first one
    // only. The comma expression merely supplies a value to initialise it with, as
    // installFactory() returns nothing.
    static const bool installed = (QAccessible::installFactory(factory), true);
    Q_UNUSED(installed);
}

}  // namespace zavora::ItemAccessibility
