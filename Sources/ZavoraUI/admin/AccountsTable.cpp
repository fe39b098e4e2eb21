// The accounts table (see AccountsTable.h).
#include "ZavoraUI/admin/AccountsTable.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>

#include "ZavoraUI/admin/AdminRules.h"
#include "ZavoraUI/kit/CellDelegate.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Paint.h"
#include "ZavoraUI/kit/Palette.h"
#include "ZavoraUI/kit/ResizableHeader.h"

namespace zavora {

void AccountsModel::setUsers(const QList<AdminUser>& users) {
    beginResetModel();
    m_users = users;
    m_cells.clear();
    m_cells.reserve(users.size());
    for (const AdminUser& u : users) m_cells.append(AdminRules::cells(u));
    endResetModel();
}

int AccountsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_users.size());
}

int AccountsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(AdminRules::headers().size());
}

QVariant AccountsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_cells.size()) return {};
    const QStringList& cells = m_cells.at(index.row());
    if (role == Qt::DisplayRole || (role == Qt::ToolTipRole && index.column() == 0))
        return cells.value(index.column());
    if (role == Qt::AccessibleTextRole) return cells.value(index.column());
    return {};
}

QVariant AccountsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return AdminRules::headers().value(section);
    return {};
}

void AccountsFilter::setFilter(const QString& search, const QString& plan) {
    if (search == m_search && plan == m_plan) return;
    m_search = search;
    m_plan = plan;
    invalidateRowsFilter();
    emit filterChanged();
}

bool AccountsFilter::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
    const auto* model = static_cast<const AccountsModel*>(sourceModel());
    return model->user(sourceRow).matches(m_search, m_plan);
}

AccountsTable::AccountsTable(QWidget* parent)
    : QTableView(parent), m_model(new AccountsModel(this)), m_filter(new AccountsFilter(this)) {
    m_filter->setSourceModel(m_model);
    setHorizontalHeader(new ResizableHeader(this));
    setModel(m_filter);
    TableLook::apply(this);
    // Tab leaves the table for the next control instead of walking its cells.
    setTabKeyNavigation(false);
    auto* cells = new CellDelegate(this);
    for (int c = 2; c < 4; ++c) cells->setFigureColumn(c);
    setItemDelegate(cells);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Contas"));
    layoutColumns();
    // The empty rows' text follows the filter at once.
    connect(m_filter, &AccountsFilter::filterChanged, viewport(), qOverload<>(&QWidget::update));
    connect(m_filter, &QAbstractItemModel::modelReset, viewport(), qOverload<>(&QWidget::update));
    connect(m_filter, &QAbstractItemModel::layoutChanged, viewport(),
            qOverload<>(&QWidget::update));
    connect(m_filter, &QAbstractItemModel::rowsRemoved, viewport(), qOverload<>(&QWidget::update));
    connect(m_filter, &QAbstractItemModel::rowsInserted, viewport(), qOverload<>(&QWidget::update));
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) emit chosen(userAt(index.row()));
    });
}

const AdminUser& AccountsTable::userAt(int row) const {
    return m_model->user(m_filter->mapToSource(m_filter->index(row, 0)).row());
}

std::optional<QString> AccountsTable::currentAccount() const {
    if (!currentIndex().isValid()) return std::nullopt;
    return userAt(currentIndex().row()).id;
}

void AccountsTable::setCurrentAccount(const QString& id) {
    for (int row = 0; row < m_filter->rowCount(); ++row) {
        if (userAt(row).id != id) continue;
        const QModelIndex index = m_filter->index(row, 0);
        selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        scrollTo(index);
        return;
    }
}

void AccountsTable::layoutColumns() {
    // The e-mail takes what is left; the others are as wide as their widest likely text.
    QHeaderView* header = horizontalHeader();
    const QFontMetrics body(Fonts::sans(Fonts::body));
    const QFontMetrics figures(Fonts::mono(Fonts::body));
    const QFontMetrics titles(Fonts::sans(Fonts::label, QFont::DemiBold));
    const int inset = 2 * ResizableHeader::textInset + ResizableHeader::trailingSpace;
    const QStringList heads = AdminRules::headers();
    const int samples[] = {0, body.horizontalAdvance(QStringLiteral("Grátis")),
                           figures.horizontalAdvance(QStringLiteral("000000")),
                           figures.horizontalAdvance(QStringLiteral("00,0 GB")),
                           body.horizontalAdvance(QStringLiteral("00/00/0000 00:00"))};
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c < 5; ++c) {
        header->setSectionResizeMode(c, QHeaderView::Fixed);
        header->resizeSection(
            c, std::max(samples[c], titles.horizontalAdvance(heads.value(c))) + inset);
    }
    header->setStretchLastSection(false);
}

void AccountsTable::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        currentIndex().isValid()) {
        emit chosen(userAt(currentIndex().row()));
        return;
    }
    QTableView::keyPressEvent(event);
}

QString AccountsTable::emptyText() const {
    if (m_model->rowCount() == 0 || m_filter->rowCount() > 0) return {};
    return AdminRules::noAccounts(m_filter->search(), m_filter->plan());
}

void AccountsTable::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    const Palette pal = Palette::of(this);
    if (const QString empty = emptyText(); !empty.isEmpty()) {
        // In the place of the first rows, as plain text (the search is the user's).
        const QFont font = Fonts::sans(Fonts::body);
        p.setFont(font);
        p.setPen(pal.secondaryText());
        const QRect line(ResizableHeader::textInset, 0,
                         viewport()->width() - 2 * ResizableHeader::textInset,
                         2 * CellDelegate::rowHeight);
        p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QFontMetrics(font).elidedText(empty, Qt::ElideMiddle, line.width()));
    }
    if (!hasFocus()) return;
    if (currentIndex().isValid()) {
        const int y = rowViewportPosition(currentIndex().row());
        p.fillRect(QRect(0, y, 3, rowHeight(currentIndex().row())), Palette::orange());
    }
    Paint::focusRing(p, QRectF(viewport()->rect()).adjusted(1, 1, -1, -1), 4, pal);
}

void AccountsTable::focusInEvent(QFocusEvent* event) {
    QTableView::focusInEvent(event);
    viewport()->update();
}

void AccountsTable::focusOutEvent(QFocusEvent* event) {
    QTableView::focusOutEvent(event);
    viewport()->update();
}

}  // namespace zavora
