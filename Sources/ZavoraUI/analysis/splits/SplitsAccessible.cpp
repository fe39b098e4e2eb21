// The splits table's accessibility: a factory for SplitsTableView, the table's interface (which
// lists the items of the current build and keeps the interfaces it handed out, by index, until
// the table is rebuilt) and the item interface (names, descriptions, check states, rectangles,
// actions). The texts come from the built table, so they are the ones painted.
#include "ZavoraUI/analysis/splits/SplitsAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <vector>

#include "ZavoraUI/analysis/splits/SplitsCard.h"

namespace zavora {

namespace {

struct Item {
    enum class Kind { header, text, counted, shown, cell } kind = Kind::text;
    int row = -1;
    int column = -1;  // header: the sector; cell: 0 the time, then the sectors, then Δ
};

std::vector<Item> itemsOf(const SplitsTable& t) {
    std::vector<Item> items;
    for (int i = 0; i < t.names.size(); ++i) items.push_back({Item::Kind::header, -1, i});
    for (std::size_t r = 0; r < t.rows.size(); ++r) {
        const SplitRow& row = t.rows[r];
        switch (row.kind) {
            case SplitRow::Kind::line:
            case SplitRow::Kind::gap: break;
            case SplitRow::Kind::title:
            case SplitRow::Kind::total:
            case SplitRow::Kind::deviation: items.push_back({Item::Kind::text, int(r)}); break;
            case SplitRow::Kind::lap:
                items.push_back({Item::Kind::counted, int(r)});
                items.push_back({Item::Kind::shown, int(r)});
                for (std::size_t c = 0; c < row.cells.size(); ++c)
                    if (!row.cells[c].text.isEmpty())
                        items.push_back({Item::Kind::cell, int(r), int(c)});
                break;
        }
    }
    return items;
}

// The name a column is read by: "Tempo", the sector's own name, "Diferença".
QString columnName(const SplitsTable& t, int column) {
    if (column == 0) return QStringLiteral("Tempo");
    if (column - 1 < t.fullNames.size()) return t.fullNames[column - 1];
    return QStringLiteral("Diferença");
}

QString lapName(const SplitRow& row) { return QStringLiteral("Volta ") + QString::number(row.number); }

QString nameOf(SplitsTableView& view, const Item& item) {
    const SplitsTable& t = view.table();
    if (item.kind == Item::Kind::header)
        return item.column < t.fullNames.size() ? t.fullNames[item.column] : QString();
    const SplitRow& row = t.rows[std::size_t(item.row)];
    switch (item.kind) {
        case Item::Kind::text: {
            QString text = row.title;
            QStringList parts;
            for (std::size_t c = 0; c < row.cells.size(); ++c)
                if (!row.cells[c].text.isEmpty())
                    parts << columnName(t, int(c)) + u' ' + row.cells[c].text;
            if (!parts.isEmpty()) text += QStringLiteral(": ") + parts.join(QStringLiteral("; "));
            return text;
        }
        case Item::Kind::counted:
            return QStringLiteral("Contar a volta ") + QString::number(row.number);
        case Item::Kind::shown: return lapName(row) + QStringLiteral(" nos gráficos");
        case Item::Kind::cell:
            return lapName(row) + QStringLiteral(", ") + columnName(t, item.column) +
                   QStringLiteral(": ") + row.cells[std::size_t(item.column)].text;
        case Item::Kind::header: break;
    }
    return {};
}

QString descriptionOf(SplitsTableView& view, const Item& item) {
    if (item.kind == Item::Kind::header) return QStringLiteral("Mostra o setor no mapa");
    const SplitRow& row = view.table().rows[std::size_t(item.row)];
    switch (item.kind) {
        case Item::Kind::text:
        case Item::Kind::counted: return row.help;
        case Item::Kind::shown:
            return row.shown ? QStringLiteral("Tirar esta volta dos gráficos")
                             : QStringLiteral("Mostrar esta volta nos gráficos");
        case Item::Kind::cell:
            return row.cells[std::size_t(item.column)].sector >= 0
                       ? QStringLiteral("Mostra a volta e amplia os gráficos e o mapa neste setor")
                       : QString();
        case Item::Kind::header: break;
    }
    return {};
}

// Where an item is, in global coordinates.
QRect rectOf(SplitsTableView& view, const Item& item) {
    if (item.kind == Item::Kind::header) {
        const QRect r = view.headerCellRect(item.column);
        return QRect(view.header()->mapToGlobal(r.topLeft()), r.size());
    }
    QRect r = view.rowRect(item.row);
    const int check = SplitsRules::checkColumn;
    if (item.kind == Item::Kind::counted) r.setWidth(check);
    if (item.kind == Item::Kind::shown) r = QRect(r.left() + check, r.top(),
                                                  int(SplitsRules::lapColumn) - check, r.height());
    if (item.kind == Item::Kind::cell) r = view.columnRect(item.column, item.row).toRect();
    return QRect(view.viewport()->mapToGlobal(r.topLeft()), r.size());
}

class ItemInterface : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ItemInterface(SplitsTableView* view, Item item, quint64 generation)
        : m_view(view), m_item(item), m_generation(generation) {}

    bool isValid() const override { return m_view && m_view->generation() == m_generation; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        return m_view && m_view->window() ? m_view->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return m_view ? QAccessible::queryAccessibleInterface(m_view.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text t) const override {
        if (!isValid()) return {};
        if (t == QAccessible::Name) return nameOf(*m_view, m_item);
        if (t == QAccessible::Description) return descriptionOf(*m_view, m_item);
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return isValid() ? rectOf(*m_view, m_item) : QRect(); }

    QAccessible::Role role() const override {
        switch (m_item.kind) {
            case Item::Kind::header: return QAccessible::ColumnHeader;
            case Item::Kind::text: return QAccessible::StaticText;
            case Item::Kind::counted:
            case Item::Kind::shown: return QAccessible::CheckBox;
            case Item::Kind::cell: return QAccessible::Cell;
        }
        return QAccessible::NoRole;
    }

    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        const QRect area(m_view->viewport()->mapToGlobal(QPoint(0, 0)), m_view->viewport()->size());
        s.offscreen = m_item.kind != Item::Kind::header && !area.intersects(rect());
        if (m_item.kind == Item::Kind::counted || m_item.kind == Item::Kind::shown) {
            const SplitRow& row = m_view->table().rows[std::size_t(m_item.row)];
            s.checkable = true;
            s.checked = m_item.kind == Item::Kind::counted ? row.counted : row.shown;
            s.disabled = m_item.kind == Item::Kind::counted && !row.hasSplits;
        }
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface && !actionNames().isEmpty())
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    QStringList actionNames() const override {
        if (!isValid()) return {};
        switch (m_item.kind) {
            case Item::Kind::counted:
            case Item::Kind::shown: return {toggleAction()};
            case Item::Kind::header: return {pressAction()};
            case Item::Kind::cell:
                return m_view->table().rows[std::size_t(m_item.row)]
                                   .cells[std::size_t(m_item.column)]
                                   .sector >= 0
                           ? QStringList{pressAction()}
                           : QStringList{};
            case Item::Kind::text: break;
        }
        return {};
    }
    void doAction(const QString& name) override {
        if (!actionNames().contains(name)) return;
        switch (m_item.kind) {
            case Item::Kind::counted: m_view->toggleCounted(m_item.row); break;
            case Item::Kind::shown: m_view->toggleShown(m_item.row); break;
            case Item::Kind::header: m_view->focusSector(m_item.column); break;
            case Item::Kind::cell: m_view->zoomTo(m_item.row, m_item.column - 1); break;
            case Item::Kind::text: break;
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<SplitsTableView> m_view;
    Item m_item;
    quint64 m_generation;
};

class TableInterface : public QAccessibleWidget {
public:
    explicit TableInterface(SplitsTableView* view)
        : QAccessibleWidget(view, QAccessible::Table, QStringLiteral("Parciais")) {}
    ~TableInterface() override { forget(); }

    int childCount() const override {
        refresh();
        return int(m_items.size());
    }
    QAccessibleInterface* child(int index) const override {
        refresh();
        if (index < 0 || std::size_t(index) >= m_items.size()) return nullptr;
        if (const auto id = m_ids.value(index)) return QAccessible::accessibleInterface(id);
        auto* made = new ItemInterface(view(), m_items[std::size_t(index)], m_generation);
        m_ids.insert(index, QAccessible::registerAccessibleInterface(made));
        return made;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        refresh();
        const QAccessible::Id id =
            QAccessible::uniqueId(const_cast<QAccessibleInterface*>(child));
        for (auto it = m_ids.cbegin(); it != m_ids.cend(); ++it)
            if (it.value() == id) return it.key();
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        refresh();
        for (std::size_t i = 0; i < m_items.size(); ++i)
            if (rectOf(*view(), m_items[i]).contains(x, y)) return child(int(i));
        return nullptr;
    }

private:
    SplitsTableView* view() const { return static_cast<SplitsTableView*>(widget()); }

    void refresh() const {
        const quint64 generation = view()->generation();
        if (generation == m_generation && !m_items.empty()) return;
        forget();
        m_generation = generation;
        m_items = itemsOf(view()->table());
    }
    void forget() const {
        for (const QAccessible::Id id : std::as_const(m_ids)) QAccessible::deleteAccessibleInterface(id);
        m_ids.clear();
    }

    mutable std::vector<Item> m_items;
    mutable QHash<int, QAccessible::Id> m_ids;
    mutable quint64 m_generation = 0;
};

QAccessibleInterface* factory(const QString& className, QObject* object) {
    if (className == QLatin1String("zavora::SplitsTableView") && object &&
        object->isWidgetType())
        return new TableInterface(static_cast<SplitsTableView*>(object));
    return nullptr;
}

}  // namespace

void installSplitsAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

}  // namespace zavora
