// The session table (see DatabaseTable.h). A QTableView over DatabaseTableModel: section header
// rows span every column and are 28 px high, session rows 32 px; the header of the section at
// the top is repeated by a small overlay on the viewport while its own row is scrolled away.
#include "ZavoraUI/database/DatabaseTable.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>

#include "ZavoraUI/database/DatabaseTableModel.h"
#include "ZavoraUI/kit/CellDelegate.h"
#include "ZavoraUI/kit/ColumnKit.h"
#include "ZavoraUI/kit/Elide.h"
#include "ZavoraUI/kit/Fmt.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Icons.h"
#include "ZavoraUI/kit/Paint.h"
#include "ZavoraUI/kit/Palette.h"
#include "ZavoraUI/kit/ResizableHeader.h"
#include "support/Settings.h"

namespace zavora {

namespace {

// The two row heights are shared by the delegate, layoutRows and the pinned overlay. They have to
// agree, or the overlay would not match the header row it stands for.
constexpr int rowHeight = 32;
constexpr int headerRowHeight = 28;
constexpr int checkSize = 16;

// Used for the header rows and for the pinned overlay, so that the two look the same as one
// replaces the other during scrolling.
void paintSectionHeader(QPainter& p, const QRect& rect, const QString& title, bool muted,
                        const Palette& pal) {
    p.fillRect(rect, pal.sectionHeader());
    // QRect::bottom() is the last pixel row inside the rectangle, so the rule stays within the
    // row's own height.
    p.fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), pal.rule());
    QFont f = Fonts::sans(Fonts::body, QFont::Bold);
    f.setItalic(muted);
    p.setFont(f);
    p.setPen(muted ? pal.secondaryText() : pal.primaryText());
    const QRect text = rect.adjusted(12, 0, -12, 0);
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               QFontMetrics(f).elidedText(title, Qt::ElideRight, text.width()));
}

// QRect::center() rounds down to a whole pixel, which the added 1 makes up for: in a cell from y 0
// that is 32 high the centre is 15, and 15 - 8 + 1 puts the box from 8 to 24, with 8 px above and
// below.
QRectF checkRect(const QRect& cell) {
    return QRectF(cell.center().x() - checkSize / 2.0 + 1, cell.center().y() - checkSize / 2.0 + 1,
                  checkSize, checkSize);
}

class RowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& opt,
               const QModelIndex& index) const override {
        paintRow(*painter, opt, index);
        // The row the keyboard is on: the tables' ring round the whole row (a bar at the left
        // edge alone merged with the ring round the table beside it).
        painter->save();
        CellDelegate::paintKeyboardRow(*painter, opt, index);
        painter->restore();
    }

    // The heights on screen are those layoutRows gives the vertical header, whose sections are
    // fixed. These hints repeat the same values.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        return {64,
                index.data(DatabaseTableModel::HeaderRole).toBool() ? headerRowHeight : rowHeight};
    }

private:
    // Each of the three ways out restores the painter saved at the start, so no font, pen or
    // render hint reaches the next cell.
    void paintRow(QPainter& p, const QStyleOptionViewItem& opt, const QModelIndex& index) const {
        p.save();
        const Palette pal = Palette::of(opt.widget);
        // Header rows leave before anything is asked about columns: they span the whole width and
        // have only a title and the muted flag.
        if (index.data(DatabaseTableModel::HeaderRole).toBool()) {
            paintSectionHeader(p, opt.rect, index.data(Qt::DisplayRole).toString(),
                               index.data(DatabaseTableModel::MutedRole).toBool(), pal);
            p.restore();
            return;
        }
        const bool marked = index.data(DatabaseTableModel::MarkedRole).toBool();
        p.fillRect(opt.rect, pal.card());
        if (marked) p.fillRect(opt.rect, pal.marked());
        p.fillRect(QRect(opt.rect.left(), opt.rect.bottom(), opt.rect.width(), 1), pal.rule());
        // The mark column holds no text, so it is finished before columnAt turns the index into a
        // data column.
        if (index.column() == DatabaseTableModel::markColumn) {
            p.setRenderHint(QPainter::Antialiasing);
            Paint::checkBox(p, checkRect(opt.rect), marked ? Qt::Checked : Qt::Unchecked, pal);
            p.restore();
            return;
        }
        // Fonts and their metrics are made once: cells are painted many times a second while the
        // table scrolls. The text, cut to its room, is drawn at its baseline without a layout pass.
        static const QFont figures = Fonts::mono(Fonts::body);
        static const QFont words = Fonts::sans(Fonts::body);
        static const QFontMetrics figureMetrics(figures);
        static const QFontMetrics wordMetrics(words);
        const DBColumn col = DatabaseTableModel::columnAt(index.column());
        const bool figure = DBColumns::isFigure(col);
        const QFontMetrics& metrics = figure ? figureMetrics : wordMetrics;
        QRect text =
            opt.rect.adjusted(ResizableHeader::textInset, 0, -ResizableHeader::trailingSpace, 0);
        // The warning takes its room from the left of the date: the text starts warningWidth
        // further in, and the room measured below shrinks with it.
        if (col == DBColumn::date && index.data(DatabaseTableModel::FileMissingRole).toBool()) {
            const QRectF icon(text.left(), text.center().y() - 6.5, 13, 13);
            Icons::paint(p, icon, QStringLiteral("exclamationmark.triangle.fill"), pal.red());
            text.setLeft(text.left() + DBColumns::warningWidth);
        }
        const QString value = index.data(Qt::DisplayRole).toString();
        p.setFont(figure ? figures : words);
        p.setPen(value == Fmt::missing ? pal.secondaryText() : pal.primaryText());
        // A column narrower than its insets would give a negative width.
        const int room = std::max(0, text.width());
        // Cut where the column's texts differ ("Kart… Granja Viana"), never where they agree.
        const QString shown =
            metrics.horizontalAdvance(value) <= room
                ? value
                : Elide::distinct(value, index.data(DatabaseTableModel::SharedPrefixRole).toInt(),
                                  metrics, room);
        // Centres the span from ascent to descent in the row. With a row from y 0 that is 32 high,
        // an ascent of 12 and a descent of 4, the baseline is (32 + 12 - 4) / 2 = 20, so the text
        // takes up 8 to 24.
        const qreal baseline =
            text.top() + (text.height() + metrics.ascent() - metrics.descent()) / 2.0;
        p.drawText(QPointF(text.left(), baseline), shown);
        p.restore();
    }
};

}  // namespace

// The header of the section whose rows are at the top, drawn over them.
class PinnedSectionHeader : public QWidget {
public:
    // Mouse events pass through to the table rows underneath. The overlay stays hidden until
    // placePinned finds a header that has scrolled away.
    explicit PinnedSectionHeader(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }
    // placePinned calls this at every scroll step, so an unchanged title must not cause a repaint.
    void setContent(const QString& title, bool muted) {
        if (title == m_title && muted == m_muted) return;
        m_title = title;
        m_muted = muted;
        update();
    }
    const QString& title() const { return m_title; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintSectionHeader(p, rect(), m_title, m_muted, Palette::of(this));
    }

private:
    QString m_title;
    bool m_muted = false;
};

// The table never changes the marks itself: clicks, Space and the box in the header emit
// marksRequested, and the new set comes back through setMarked. The scroll bar signals are
// connected only after m_pinned exists, because placePinned uses it unchecked.
DatabaseTable::DatabaseTable(Settings& settings, QWidget* parent)
    : QWidget(parent), m_view(new QTableView(this)), m_model(new DatabaseTableModel(this)) {
    auto* layout = new QVBoxLayout(this);
    // 2 px round the table: its 1 px frame, and room for the focus ring.
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(m_view);
    m_view->setModel(m_model);
    m_view->setItemDelegate(new RowDelegate(m_view));
    TableLook::followKeyboardRow(m_view);
    m_view->setShowGrid(false);
    m_view->setFrameShape(QFrame::NoFrame);
    // Marks live in the model, not in Qt's selection. The view still has a current index, which
    // the arrows move and Space acts on.
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setWordWrap(false);
    m_view->setMouseTracking(true);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->verticalHeader()->hide();
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_view->verticalHeader()->setDefaultSectionSize(rowHeight);
    // The style's own minimum section size could otherwise keep rows from being as low as 28 px.
    m_view->verticalHeader()->setMinimumSectionSize(1);
    m_view->setFocusPolicy(Qt::StrongFocus);
    // Tab leaves the table for the next control (the inspector); the arrows move between rows.
    m_view->setTabKeyNavigation(false);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    m_view->setAccessibleName(QStringLiteral("Sessões"));
    m_view->setAutoFillBackground(false);
    m_view->viewport()->setAutoFillBackground(false);

    m_kit = ColumnKit::attach(m_view, DBColumns::tableColumns(), settings, DBColumns::widthsKey,
                              DBColumns::hiddenKey, DatabaseTableModel::firstColumn);
    ResizableHeader* header = m_kit->header();
    header->setSectionResizeMode(DatabaseTableModel::markColumn, QHeaderView::Fixed);
    header->resizeSection(DatabaseTableModel::markColumn, int(DBColumns::leadingWidth));
    // The state of the box is worked out from the shown sessions and the marks at each paint.
    // Nothing here repaints it when those change, so setContent and setMarked update the header's
    // viewport themselves.
    header->setSectionPainter(DatabaseTableModel::markColumn, [this](QPainter& p, const QRect& r) {
        p.setRenderHint(QPainter::Antialiasing);
        Paint::checkBox(p, checkRect(r), TableRules::markAllState(m_shown, m_model->marked()),
                        Palette::of(this));
    });
    header->viewport()->installEventFilter(this);
    connect(header, &QHeaderView::sectionClicked, this, [this](int section) {
        if (section == DatabaseTableModel::markColumn)
            emit marksRequested(TableRules::markAll(m_shown, m_model->marked()));
    });
    m_kit->setCellNeeds([this] { return m_model->cellNeeds(); });
    m_kit->relayout();

    // As a child of the viewport, the overlay uses the same coordinates as rowViewportPosition.
    m_pinned = new PinnedSectionHeader(m_view->viewport());
    connect(m_view->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &DatabaseTable::placePinned);
    // New content or a new height can change the range while the scroll value stays the same, and
    // valueChanged would then not be emitted.
    connect(m_view->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            &DatabaseTable::placePinned);
    connect(m_view, &QTableView::clicked, this, &DatabaseTable::rowClicked);
    connect(m_view, &QWidget::customContextMenuRequested, this, &DatabaseTable::showRowMenu);
    m_view->installEventFilter(this);
    m_view->viewport()->installEventFilter(this);
}

// Replaces the rows while keeping the scroll position and the keyboard's row. The order matters:
// the old row is noted first, then the model is reset, the heights and spans are laid out, the
// current row is set, and the scroll value is put back.
void DatabaseTable::setContent(const QList<DatabaseEntry>& shown,
                               const std::optional<QList<DatabaseGroup>>& groups) {
    m_shown = shown;
    const int scroll = m_view->verticalScrollBar()->value();
    // The row the keyboard stood on stays current through the new content: its session where it
    // is still shown, else the session now at its place (it was removed), so the ring shows where
    // the next arrow or Space acts. A reset alone would leave no current row.
    const QModelIndex was = m_view->currentIndex();
    const DatabaseEntry* before = was.isValid() ? m_model->entry(was.row()) : nullptr;
    // The id is copied now because the entry belongs to the content that setSections is about to
    // replace.
    const QString id = before ? before->id() : QString();
    m_model->setSections(TableRules::sections(shown, groups));
    layoutRows();
    if (was.isValid()) {
        int row = id.isEmpty() ? -1 : m_model->rowOf(id);
        const int rows = m_model->rowCount();
        // Looks from the old place downwards, skipping headers. With header, A, B, header, C and
        // the keyboard on B, removing B leaves a header at row 2, so C at row 3 is taken. If the
        // last row was removed, the search starts at the new last row.
        for (int r = std::min(was.row(), rows - 1); row < 0 && r >= 0 && r < rows; ++r)
            if (m_model->entry(r)) row = r;
        // Reached with no row only when there are just headers from the old place down: the
        // nearest session above is taken. An empty table passes both loops and gets no current
        // row.
        for (int r = std::min(was.row(), rows) - 1; row < 0 && r >= 0; --r)
            if (m_model->entry(r)) row = r;
        if (row >= 0)
            m_view->selectionModel()->setCurrentIndex(m_model->index(row, was.column()),
                                                      QItemSelectionModel::NoUpdate);
    }
    // Comes after the current row is set, since that can scroll the view to it. The scroll bar
    // limits the value to its new range if the content became shorter.
    m_view->verticalScrollBar()->setValue(scroll);
    m_kit->header()->viewport()->update();
    // Called directly because the section at the top may have changed although the scroll value
    // did not.
    placePinned();
}

void DatabaseTable::setMarked(const QSet<QString>& marked) {
    m_model->setMarked(marked);
    m_kit->header()->viewport()->update();
}

void DatabaseTable::setCanOpenAnalysis(bool can) { m_canOpen = can; }

// Stored for the next menu: rowMenu reads the reason when it builds one, so a menu already open
// keeps its state. An empty reason means that removal is allowed.
void DatabaseTable::setRemovalBlocked(const QString& reason) { m_removalBlocked = reason; }

// Spans and heights belong to row numbers, not to content, so they are redone after each reset. If
// the headers were rows 0 and 5 and are now 0 and 3, row 5 goes back to 32 px, and rows 0 and 3
// get 28 px and a full span.
void DatabaseTable::layoutRows() {
    m_view->clearSpans();
    QHeaderView* rows = m_view->verticalHeader();
    // Rows that were headers of the previous content keep their height through a reset.
    for (int r : m_sizedRows)
        if (r < rows->count()) rows->resizeSection(r, rowHeight);
    m_sizedRows = m_model->headerRows();
    const int columns = m_model->columnCount();
    for (int r : m_model->headerRows()) {
        m_view->setSpan(r, 0, 1, columns);
        rows->resizeSection(r, headerRowHeight);
    }
}

// Gives -1 whenever the overlay is not visible, which includes the time when the table itself is
// not on screen.
int DatabaseTable::pinnedHeaderRow() const {
    return m_pinned->isVisible() ? m_model->headerRowOf(m_view->rowAt(0)) : -1;
}

// Shows the overlay only while the top section's own header row starts above the viewport. At
// position 0 or lower down, the real row is in full view and the overlay hides.
void DatabaseTable::placePinned() {
    const int top = m_view->rowAt(0);
    const int header = top < 0 ? -1 : m_model->headerRowOf(top);
    if (header < 0 || m_view->rowViewportPosition(header) >= 0) {
        m_pinned->hide();
        return;
    }
    int y = 0;
    const int next = m_model->nextHeaderRow(header);
    // The next header pushes the overlay out. With that header at y 10 the overlay goes to 10 - 28
    // = -18, so its last 10 px remain visible; from y 28 on, the overlay stays at 0.
    if (next >= 0) y = std::min(0, m_view->rowViewportPosition(next) - headerRowHeight);
    const DatabaseGroup* g = m_model->group(header);
    m_pinned->setContent(g ? g->title : QString(), g && g->key.isEmpty());
    m_pinned->setGeometry(0, y, m_view->viewport()->width(), headerRowHeight);
    m_pinned->show();
    m_pinned->raise();
}

// Header rows have no entry, so clicking them does nothing. The mark column switches the one
// session in or out of the marks, while the other columns follow the rule in TableRules::clicked.
void DatabaseTable::rowClicked(const QModelIndex& index) {
    const DatabaseEntry* e = m_model->entry(index.row());
    if (!e) return;
    if (index.column() == DatabaseTableModel::markColumn)
        emit marksRequested(TableRules::toggled(m_model->marked(), e->id()));
    else
        emit marksRequested(TableRules::clicked(m_model->marked(), e->id()));
}

// Returns null for a header row. Otherwise the menu belongs to the given parent, and the caller
// shows it and disposes of it.
QMenu* DatabaseTable::rowMenu(int row, QWidget* parent) {
    const DatabaseEntry* e = m_model->entry(row);
    if (!e) return nullptr;
    // The entry and the targets are copied into the actions because the table's content can be
    // replaced while the menu is open. The actions then still concern the sessions it was opened
    // for.
    const DatabaseEntry entry = *e;
    const TableRules::RowMenu m = TableRules::rowMenu(entry, m_shown, m_model->marked(), m_canOpen);
    auto* menu = new QMenu(parent);
    // QMenu shows no action tooltips by default, and the tooltip is where the reason for a
    // disabled removal is given.
    menu->setToolTipsVisible(true);
    if (m.open)
        connect(menu->addAction(QStringLiteral("Abrir na Análise")), &QAction::triggered, this,
                [this, entry] { emit openRequested(entry); });
    connect(menu->addAction(QStringLiteral("Mostrar no gerenciador de arquivos")),
            &QAction::triggered, this, [this, entry] { emit revealRequested(entry); });
    connect(menu->addAction(m.exportLabel), &QAction::triggered, this,
            [this, targets = m.targets] { emit exportRequested(targets); });
    QAction* remove = menu->addAction(m.removeLabel);
    remove->setEnabled(m_removalBlocked.isEmpty());
    remove->setToolTip(m_removalBlocked);
    connect(remove, &QAction::triggered, this,
            [this, targets = m.targets] { emit removeRequested(targets); });
    return menu;
}

void DatabaseTable::showRowMenu(const QPoint& pos) {
    const QModelIndex index = m_view->indexAt(pos);
    if (!index.isValid()) return;
    QMenu* menu = rowMenu(index.row(), this);
    if (!menu) return;
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(m_view->viewport()->mapToGlobal(pos));
}

// Watches the view for focus and Space, its viewport for size changes, and the header's viewport
// for tooltips. Only a Space that marks and the tooltip shown here are consumed; everything else
// goes on to its widget.
bool DatabaseTable::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_view &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // Coming in by keyboard, the first session is the current row (Space marks it).
        if (event->type() == QEvent::FocusIn && !m_model->entry(m_view->currentIndex().row())) {
            for (int r = 0; r < m_model->rowCount(); ++r)
                if (m_model->entry(r)) {
                    // This happens however the focus arrives, but only if the current row holds no
                    // session, so coming back to the table keeps the place.
                    m_view->setCurrentIndex(m_model->index(r, DatabaseTableModel::markColumn));
                    break;
                }
        }
        // The focus ring is drawn by this widget, outside the view, so the view's own repaint
        // would not add or remove it. The viewport is updated for the ring round the current row.
        update();
        m_view->viewport()->update();
    }
    if (watched == m_view && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
            if (const DatabaseEntry* e = m_model->entry(m_view->currentIndex().row())) {
                emit marksRequested(TableRules::toggled(m_model->marked(), e->id()));
                return true;
            }
        }
    } else if (watched == m_view->viewport() && event->type() == QEvent::Resize) {
        // The overlay's width is set by hand from the viewport's, so it has to be placed again
        // after each resize.
        placePinned();
    } else if (m_kit && watched == m_kit->header()->viewport() &&
               event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (m_kit->header()->logicalIndexAt(help->pos()) == DatabaseTableModel::markColumn) {
            QToolTip::showText(help->globalPos(), QStringLiteral("Selecionar todas"), this);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void DatabaseTable::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Palette pal = Palette::of(this);
    p.setPen(QPen(pal.rule(), 1));
    p.setBrush(pal.card());
    // The half pixel puts the 1 px pen on pixel centres: in a width of 100 the line runs from 0.5
    // to 99.5 and stays sharp. The view paints no background of its own, so this card also shows
    // below the last row.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    // The ring lies in the 2 px round the table, over its frame.
    if (m_view->hasFocus()) Paint::focusRing(p, QRectF(rect()).adjusted(-1, -1, 1, 1), 5, pal);
}

}  // namespace zavora
