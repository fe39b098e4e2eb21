// The downloads table (see SessionsTable.h).
#include "ZavoraUI/downloads/SessionsTable.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QToolTip>

#include "ZavoraUI/downloads/SessionRowDelegate.h"
#include "ZavoraUI/downloads/SessionsModel.h"
#include "ZavoraUI/kit/CellDelegate.h"
#include "ZavoraUI/kit/ColumnKit.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Paint.h"
#include "ZavoraUI/kit/Palette.h"
#include "ZavoraUI/kit/ResizableHeader.h"
#include "downloads/DownloadsStore.h"

namespace zavora {

SessionsTable::SessionsTable(DownloadsStore& store, Settings& settings, QWidget* parent)
    : QTableView(parent),
      m_store(store),
      m_model(new SessionsModel(store, this)),
      m_delegate(new SessionRowDelegate(this)) {
    setModel(m_model);
    TableLook::apply(this);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The keyboard reaches the rows: the arrows move the current row (a ring round it, another
    // round the table), Space marks it, Ctrl+A presses the select-all box, Enter retries a failed
    // row, the menu key opens the row's menu. Tab leaves the table. A table without rows offers
    // nothing to the keyboard and takes no stop.
    setFocusPolicy(Qt::NoFocus);
    setTabKeyNavigation(false);
    setMouseTracking(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->setDefaultSectionSize(SessionRowDelegate::rowHeight);
    verticalHeader()->setMinimumSectionSize(SessionRowDelegate::rowHeight);
    setItemDelegate(m_delegate);
    setAccessibleName(QStringLiteral("Sessões"));

    m_kit = ColumnKit::attach(this, Col::all(), settings, widthsKey, hiddenKey,
                              SessionsModel::firstColumn);
    ResizableHeader* header = m_kit->header();
    header->setSectionResizeMode(SessionsModel::checkColumn, QHeaderView::Fixed);
    header->resizeSection(SessionsModel::checkColumn, SessionRowDelegate::checkWidth);
    header->setSectionPainter(SessionsModel::checkColumn, [this](QPainter& p, const QRect& r) {
        const SelectAllState& s = m_box;
        const Palette pal = Palette::of(this);
        p.setOpacity(s.enabled ? 1.0 : 0.5);
        Paint::checkBox(p, SessionRowDelegate::checkRect(r), s.box, pal);
        p.setOpacity(1.0);
    });
    connect(header, &QHeaderView::sectionClicked, this, [this](int section) {
        if (section == SessionsModel::checkColumn) pressSelectAll();
    });
    header->viewport()->installEventFilter(this);
    m_kit->relayout();

    connect(m_delegate, &SessionRowDelegate::toggleRequested, this,
            [this](const QString& id) { m_store.toggleSelection(id); });
    connect(m_delegate, &SessionRowDelegate::retryRequested, this, &SessionsTable::retry);
    // The header box follows the marks and the rows.
    connect(m_model, &QAbstractItemModel::modelReset, this, &SessionsTable::boxMayHaveChanged);
    connect(m_model, &QAbstractItemModel::dataChanged, this, &SessionsTable::boxMayHaveChanged);
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        setFocusPolicy(m_model->rowCount() > 0 ? Qt::StrongFocus : Qt::NoFocus);
    });
    setFocusPolicy(m_model->rowCount() > 0 ? Qt::StrongFocus : Qt::NoFocus);
    m_box = selectAll();
}

void SessionsTable::setRows(const QList<SessionRow>& rows) {
    m_model->setRows(rows);
    viewport()->update();
}

SelectAllState SessionsTable::selectAll() const { return m_model->selectAll(); }

void SessionsTable::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                const QList<int>& roles) {
    // One row changed (a progress step): repaint that row, not the whole viewport as the view
    // does for any range of more than one cell.
    if (topLeft.isValid() && topLeft.row() == bottomRight.row()) {
        const int y = rowViewportPosition(topLeft.row());
        viewport()->update(QRect(0, y, viewport()->width(), rowHeight(topLeft.row())));
        return;
    }
    QTableView::dataChanged(topLeft, bottomRight, roles);
}

void SessionsTable::boxMayHaveChanged() {
    const SelectAllState now = selectAll();
    if (now == m_box) return;
    m_box = now;
    if (m_kit) m_kit->header()->viewport()->update();
}

void SessionsTable::pressSelectAll() {
    const SelectAllState s = selectAll();
    if (!s.enabled) return;
    m_store.toggleSelectAll(s.targets);
}

void SessionsTable::retry(const QString& rowID) {
    if (m_store.isDownloading()) return;
    QCoro::Task<DownloadRunSummary> running = m_store.download(QSet<QString>{rowID});
    Q_UNUSED(running);
}

void SessionsTable::downloadAgain(const QString& rowID) {
    QCoro::Task<DownloadRunSummary> running = m_store.redownload(QSet<QString>{rowID});
    Q_UNUSED(running);
}

QMenu* SessionsTable::menuForRow(int row) {
    if (row < 0 || row >= m_model->rows().size()) return nullptr;
    if (m_model->rows()[row].status != SessionStatus::downloaded) return nullptr;
    // A session whose record this version cannot read is never fetched again.
    if (m_model->rows()[row].unreadableRecord) return nullptr;
    auto* menu = new QMenu(this);
    QAction* again = menu->addAction(QStringLiteral("Baixar de novo"));
    again->setEnabled(!m_store.isDownloading() && !m_store.autoBusy());
    const QString id = m_model->rowID(row);
    connect(again, &QAction::triggered, this, [this, id] { downloadAgain(id); });
    return menu;
}

void SessionsTable::contextMenuEvent(QContextMenuEvent* event) {
    // From the keyboard (the menu key, Shift+F10) the menu is the current row's, under it.
    const bool keyboard = event->reason() == QContextMenuEvent::Keyboard;
    const QModelIndex index =
        keyboard ? currentIndex() : indexAt(viewport()->mapFromGlobal(event->globalPos()));
    QMenu* menu = menuForRow(index.isValid() ? index.row() : -1);
    if (!menu) return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QPoint at = keyboard ? viewport()->mapToGlobal(visualRect(index).bottomLeft())
                               : event->globalPos();
    menu->popup(at);
}

void SessionsTable::keyPressEvent(QKeyEvent* event) {
    const int row = currentIndex().isValid() ? currentIndex().row() : -1;
    const bool plain = event->modifiers() == Qt::NoModifier;
    if (event->matches(QKeySequence::SelectAll)) {
        pressSelectAll();
        return;
    }
    if (row >= 0 && plain && event->key() == Qt::Key_Space) {
        m_store.toggleSelection(m_model->rowID(row));
        return;
    }
    if (row >= 0 && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        const QModelIndex status = m_model->index(row, SessionsModel::statusColumn());
        if (RowPhase(status.data(SessionsModel::PhaseRole).toInt()) == RowPhase::failed &&
            status.data(SessionsModel::CanRetryRole).toBool())
            retry(m_model->rowID(row));
        return;
    }
    QTableView::keyPressEvent(event);
}

void SessionsTable::focusInEvent(QFocusEvent* event) {
    // Coming in, the first row is the current one (Space marks it).
    if (!currentIndex().isValid() && m_model->rowCount() > 0)
        setCurrentIndex(m_model->index(0, SessionsModel::checkColumn));
    QTableView::focusInEvent(event);
    viewport()->update();
    if (parentWidget()) parentWidget()->update();  // the frame draws the ring
}

void SessionsTable::focusOutEvent(QFocusEvent* event) {
    QTableView::focusOutEvent(event);
    viewport()->update();
    if (parentWidget()) parentWidget()->update();
}

bool SessionsTable::eventFilter(QObject* watched, QEvent* event) {
    ResizableHeader* header = m_kit ? m_kit->header() : nullptr;
    if (header && watched == header->viewport() && event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (header->logicalIndexAt(help->pos()) == SessionsModel::checkColumn) {
            QToolTip::showText(help->globalPos(), selectAll().help, header);
            return true;
        }
    }
    return QTableView::eventFilter(watched, event);
}

void SessionsTable::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    if (m_model->rowCount() > 0) return;
    QPainter p(viewport());
    const Palette pal = Palette::of(this);
    p.setFont(Fonts::sans(Fonts::body));
    p.setPen(pal.secondaryText());
    p.drawText(viewport()->rect(), Qt::AlignCenter, emptyText);
}

SessionsTableFrame::SessionsTableFrame(DownloadsStore& store, Settings& settings, QWidget* parent)
    : QWidget(parent), m_table(new SessionsTable(store, settings, this)) {
    auto* layout = new QHBoxLayout(this);
    // 2 px round the table: its 1 px outline, and room for the focus ring.
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(m_table);
}

void SessionsTableFrame::paintEvent(QPaintEvent*) {
    const Palette pal = Palette::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(pal.rule(), 1));
    p.setBrush(pal.card());
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    // The ring lies in the 2 px round the table, over its outline.
    if (m_table->hasFocus()) Paint::focusRing(p, QRectF(rect()).adjusted(-1, -1, 1, 1), 5, pal);
}

}  // namespace zavora
