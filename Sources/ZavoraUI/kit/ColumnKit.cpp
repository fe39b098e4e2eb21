// The column kit on a QTableView. Layout and storing follow ColumnWidths and HiddenColumns; this
// file only moves their answers into the header and back. Sizes are whole pixels: a width is
// rounded when it is handed to the header.
#include "ZavoraUI/kit/ColumnKit.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QScrollBar>
#include <QTableView>
#include <cmath>

#include "ZavoraUI/kit/ColumnWidths.h"
#include "ZavoraUI/kit/ColumnsMenu.h"
#include "ZavoraUI/kit/HiddenColumns.h"
#include "ZavoraUI/kit/ResizableHeader.h"
#include "support/Settings.h"

namespace zavora {

ColumnKit* ColumnKit::attach(QTableView* view, QList<TableColumn> columns, Settings& settings,
                             QString widthsKey, QString hiddenKey, int firstSection) {
    return new ColumnKit(view, std::move(columns), settings, std::move(widthsKey),
                         std::move(hiddenKey), firstSection);
}

ColumnKit::ColumnKit(QTableView* view, QList<TableColumn> columns, Settings& settings,
                     QString widthsKey, QString hiddenKey, int firstSection)
    : QObject(view),
      m_view(view),
      m_header(new ResizableHeader(view)),
      m_columns(std::move(columns)),
      m_settings(&settings),
      m_widthsKey(std::move(widthsKey)),
      m_hiddenKey(std::move(hiddenKey)),
      m_first(firstSection) {
    m_view->setHorizontalHeader(m_header);
    m_view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_header, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { showMenu(m_header->mapToGlobal(pos)); });
    connect(m_header, &QHeaderView::sectionResized, this, &ColumnKit::userResized);
    connect(m_header, &QHeaderView::sectionCountChanged, this, &ColumnKit::relayout);
    // The sorted column's title has a chevron after it: its need changes with the sort.
    connect(m_header, &QHeaderView::sortIndicatorChanged, this, &ColumnKit::relayout);
    connect(&settings, &Settings::changed, this, [this](const QString& key) {
        if (key == m_widthsKey || key == m_hiddenKey) relayout();
    });
    if (QAbstractItemModel* model = m_view->model()) {
        connect(model, &QAbstractItemModel::modelReset, this, &ColumnKit::relayout);
        connect(model, &QAbstractItemModel::columnsInserted, this, &ColumnKit::relayout);
        connect(model, &QAbstractItemModel::columnsRemoved, this, &ColumnKit::relayout);
    }
    m_viewport = m_view->viewport();
    m_viewport->installEventFilter(this);
    relayout();
}

QList<TableColumn> ColumnKit::visibleColumns() const {
    if (!m_settings || m_hiddenKey.isEmpty()) return m_columns;
    return HiddenColumns::visible(m_columns, HiddenColumns::decode(m_settings->text(m_hiddenKey)));
}

int ColumnKit::section(const QString& id) const {
    for (int i = 0; i < m_columns.size(); ++i) {
        if (m_columns[i].id == id) return m_first + i;
    }
    return -1;
}

void ColumnKit::showMenu(const QPoint& globalPos) {
    if (!m_settings) return;
    auto* menu = new ColumnsMenu(m_columns, *m_settings, m_hiddenKey, m_widthsKey, m_header);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}

void ColumnKit::relayout() {
    if (!m_settings) return;
    const QList<TableColumn> shown = visibleColumns();
    const ColumnWidths widths = ColumnWidths::decode(m_settings->text(m_widthsKey));

    double leading = 0;
    for (int s = 0; s < m_header->count(); ++s) {
        const bool ours = s >= m_first && s < m_first + m_columns.size();
        if (!ours && !m_header->isSectionHidden(s)) leading += m_header->sectionSize(s);
    }
    // Each title's own width, so a title is not cut while other columns have room to give.
    QHash<QString, double> titles;
    for (const TableColumn& c : shown) {
        const int s = section(c.id);
        const bool sorted = m_header->isSortIndicatorShown() && m_header->sortIndicatorSection() == s;
        titles.insert(c.id, ResizableHeader::titleNeed(c.title, sorted));
    }
    if (m_cellNeeds) {
        const QHash<QString, double> cells = m_cellNeeds();
        for (auto it = cells.cbegin(); it != cells.cend(); ++it)
            if (titles.contains(it.key())) titles[it.key()] = std::max(titles[it.key()], *it);
    }
    m_drawn = widths.fit(shown, m_view->viewport()->width(), leading, titles);

    m_applying = true;
    for (int i = 0; i < m_columns.size(); ++i) {
        const int s = m_first + i;
        if (s >= m_header->count()) break;
        const auto it = m_drawn.constFind(m_columns[i].id);
        const bool visible = it != m_drawn.constEnd();
        m_header->setSectionHidden(s, !visible);
        if (visible) m_header->resizeSection(s, int(std::lround(*it)));
    }
    m_applying = false;
    emit laidOut();
}

void ColumnKit::userResized(int logical, int, int newSize) {
    if (m_applying || !m_settings) return;
    const int index = logical - m_first;
    if (index < 0 || index >= m_columns.size()) return;
    ColumnWidths widths = ColumnWidths::decode(m_settings->text(m_widthsKey));
    widths.resized(m_columns[index], newSize, m_drawn);
    m_settings->setValue(m_widthsKey, widths.encode());
    // An unchanged text (a drag below the minimum) emits nothing; lay out anyway so the
    // section snaps back to what is stored.
    relayout();
}

// The viewport still sends events while the view is destroyed (the view's own destructor has
// run by then): the filter compares the pointer it kept and calls nothing on the view, except to
// lay out on a resize, which never comes from a destructor.
bool ColumnKit::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && watched == m_viewport) relayout();
    return QObject::eventFilter(watched, event);
}

}  // namespace zavora
