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

// Accounts pass through three layers: the model stores them with their ready-made cell texts, the
// filter lets through the rows that match, and the table draws those and reports a choice through
// `chosen`. New accounts reset the model, which measures the columns again and then divides the
// width; a resize only divides it again. A change of search or plan reruns the filter and
// repaints, leaving the column widths alone. Row numbers in the table are the filter's, so
// `userAt` has to translate them before the model is asked.
void AccountsModel::setUsers(const QList<AdminUser>& users) {
    beginResetModel();
    m_users = users;
    // `m_cells` runs parallel to `m_users`: the same row number must mean the same account in
    // both. They are therefore replaced together, between the begin and end of the reset, when
    // views do not read them.
    m_cells.clear();
    m_cells.reserve(users.size());
    for (const AdminUser& u : users) m_cells.append(AdminRules::cells(u));
    endResetModel();
}

int AccountsModel::rowCount(const QModelIndex& parent) const {
    // A valid parent means a question about the children of a cell, and a flat table has none.
    return parent.isValid() ? 0 : int(m_users.size());
}

int AccountsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(AdminRules::headers().size());
}

QVariant AccountsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_cells.size()) return {};
    const QStringList& cells = m_cells.at(index.row());
    // Only the first column has a tooltip, because `AccountCells` may shorten its text. `value`
    // gives an empty string for a column past the end of the list, so just the row is checked
    // above.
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
    // Both fields are stored before this call, since it runs `filterAcceptsRow`, which reads them.
    // The signal comes last, so its receivers already see the new rows.
    invalidateRowsFilter();
    emit filterChanged();
}

bool AccountsFilter::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
    // The cast is unchecked, so the source must be an `AccountsModel`, as the table's constructor
    // sets it. The account is matched directly, not through its cell texts.
    const auto* model = static_cast<const AccountsModel*>(sourceModel());
    return model->user(sourceRow).matches(m_search, m_plan);
}

namespace {

// The accounts' cells: the first one's tags ("· desativada") always whole, the e-mail before
// them giving way in its middle when the column is short (its whole text is the tooltip).
class AccountCells : public CellDelegate {
public:
    using CellDelegate::CellDelegate;

protected:
    void paintCell(QPainter& painter, const QStyleOptionViewItem& option,
                   const QModelIndex& index) const override {
        if (index.column() != 0) {
            CellDelegate::paintCell(painter, option, index);
            return;
        }
        const auto [email, tags] = AdminRules::splitTags(index.data(Qt::DisplayRole).toString());
        const QFont font = Fonts::sans(Fonts::body);
        const QFontMetrics metrics(font);
        painter.setFont(font);
        painter.setPen(Palette::of(option.widget).primaryText());
        const QRect text = option.rect.adjusted(ResizableHeader::textInset, 0,
                                                -ResizableHeader::trailingSpace, 0);
        const int tagsWidth = metrics.horizontalAdvance(tags);
        // The tags are given their width first and the e-mail gets the rest: in 200 px with tags
        // of 80 px, the e-mail has 120 px. The lower bound of 0 matters when the tags alone are
        // wider than the cell.
        const int room = std::max(0, text.width() - tagsWidth);
        const QString shown = metrics.elidedText(email, Qt::ElideMiddle, room) + tags;
        // The second shortening changes nothing while e-mail and tags fit together; it takes
        // effect when the cell is too narrow even for the tags.
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         metrics.elidedText(shown, Qt::ElideRight, std::max(0, text.width())));
    }
};

}  // namespace

AccountsTable::AccountsTable(QWidget* parent)
    : QTableView(parent), m_model(new AccountsModel(this)), m_filter(new AccountsFilter(this)) {
    m_filter->setSourceModel(m_model);
    setHorizontalHeader(new ResizableHeader(this));
    setModel(m_filter);
    TableLook::apply(this);
    // Tab leaves the table for the next control instead of walking its cells.
    setTabKeyNavigation(false);
    auto* cells = new AccountCells(this);
    // Columns 2 and 3 hold figures. `measureColumns` measures the same two in the monospaced font,
    // so both places must name the same columns.
    for (int c = 2; c < 4; ++c) cells->setFigureColumn(c);
    setItemDelegate(cells);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Contas"));
    measureColumns();
    // Qt calls slots in the order they were connected, so the filter, connected by
    // `setSourceModel` above, has handled the reset before the columns are measured.
    connect(m_model, &QAbstractItemModel::modelReset, this, &AccountsTable::measureColumns);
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

// If the filter hides the model's rows 0 and 1, row 0 here is the model's row 2. The row must be
// one that is shown. The reference points into the model's list and ends with the next `setUsers`,
// so a caller that keeps the account has to copy it.
const AdminUser& AccountsTable::userAt(int row) const {
    return m_model->user(m_filter->mapToSource(m_filter->index(row, 0)).row());
}

std::optional<QString> AccountsTable::currentAccount() const {
    if (!currentIndex().isValid()) return std::nullopt;
    return userAt(currentIndex().row()).id;
}

// Looks only through the rows that pass the filter; if the account is not among them, the current
// row stays as it was. `chosen` is not emitted, as that is left to a click or Return.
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

void AccountsTable::measureColumns() {
    // What each column needs to show its title and every account's cell whole.
    const QFontMetrics body(Fonts::sans(Fonts::body));
    const QFontMetrics figures(Fonts::mono(Fonts::body));
    const QFontMetrics titles(Fonts::sans(Fonts::label, QFont::DemiBold));
    // Added to the widest text of each column: a column whose title takes 60 px and whose widest
    // cell takes 140 px needs 140 px plus this inset.
    const int inset = 2 * ResizableHeader::textInset + ResizableHeader::trailingSpace;
    const QStringList heads = AdminRules::headers();
    m_needs.clear();
    for (int c = 0; c < heads.size(); ++c) {
        const QFontMetrics& cells = c == 2 || c == 3 ? figures : body;
        int widest = titles.horizontalAdvance(heads[c]);
        // Goes over the model's rows and not the filter's, so the columns do not change width
        // while someone types a search.
        for (int r = 0; r < m_model->rowCount(); ++r)
            widest = std::max(widest,
                              cells.horizontalAdvance(m_model->index(r, c).data().toString()));
        m_needs.append(widest + inset);
    }
    layoutColumns();
}

void AccountsTable::layoutColumns() {
    // The e-mail with its tags first, then the plan, the last login, the space and the records:
    // on a narrow window the records, then the space, give way before an e-mail is cut.
    if (m_needs.isEmpty()) return;
    // The second argument lists column numbers in order of importance. A returned width of 0 means
    // there is no room for that column.
    const QList<int> widths =
        AdminRules::columnRoom(m_needs, {0, 1, 4, 3, 2}, viewport()->width());
    QHeaderView* header = horizontalHeader();
    // With stretching on, Qt would widen the last visible column beyond the width worked out for
    // it.
    header->setStretchLastSection(false);
    for (int c = 0; c < widths.size(); ++c) {
        header->setSectionResizeMode(c, QHeaderView::Fixed);
        // Set for shown columns too, so that one hidden on a narrow window comes back when the
        // window grows. A width of 0 is not passed on as a size.
        header->setSectionHidden(c, widths[c] == 0);
        if (widths[c] > 0) header->resizeSection(c, widths[c]);
    }
}

void AccountsTable::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    // Runs after the base class has handled the resize, since the division depends on the
    // viewport's width.
    layoutColumns();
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
    // Two cases give no text: no accounts in the model at all, and at least one row shown. With 12
    // accounts and none passing there is a message; with 0 accounts there is none.
    if (m_model->rowCount() == 0 || m_filter->rowCount() > 0) return {};
    return AdminRules::noAccounts(m_filter->search(), m_filter->plan());
}

void AccountsTable::paintEvent(QPaintEvent* event) {
    // The table paints first, so that the message, the bar and the focus ring lie on top of its
    // cells.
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
        // The position is in viewport coordinates and so follows the scrolling; it is negative for
        // a row partly above the top edge, and the bar is then cut off with the row.
        const int y = rowViewportPosition(currentIndex().row());
        p.fillRect(QRect(0, y, 3, rowHeight(currentIndex().row())), Palette::orange());
    }
    Paint::focusRing(p, QRectF(viewport()->rect()).adjusted(1, 1, -1, -1), 4, pal);
}

void AccountsTable::focusInEvent(QFocusEvent* event) {
    QTableView::focusInEvent(event);
    // The ring runs round the whole viewport, so all of it is repainted, not just the current
    // cell.
    viewport()->update();
}

void AccountsTable::focusOutEvent(QFocusEvent* event) {
    QTableView::focusOutEvent(event);
    // Likewise on losing the focus, or the ring and the orange bar would remain on screen until
    // the next full repaint.
    viewport()->update();
}

}  // namespace zavora
