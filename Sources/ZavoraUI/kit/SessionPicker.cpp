// The session picker (see SessionPicker.h).
#include "ZavoraUI/kit/SessionPicker.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QVBoxLayout>

#include "ZavoraUI/kit/CardLook.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Icons.h"
#include "ZavoraUI/kit/Palette.h"
#include "ZavoraUI/kit/PickerRules.h"

namespace zavora {

namespace {

constexpr int kHeaderHeight = 30;
// PickerDelegate::paint takes 7 px off the top and bottom, which leaves 32 px, or 16 for each of
// its two text lines.
constexpr int kPickerRowHeight = 46;

// The list's empty message, painted over the empty list.
class PickerList : public QListView {
public:
    PickerList(PickerModel* model, QWidget* parent) : QListView(parent), m_model(model) {}

protected:
    void paintEvent(QPaintEvent* event) override {
        QListView::paintEvent(event);
        // The base class has already painted by now, so the message lands on top of an empty
        // viewport.
        if (m_model->rowCount() > 0) return;
        QPainter p(viewport());
        p.setPen(Palette::of(this).secondaryText());
        p.setFont(Fonts::sans(Fonts::body));
        p.drawText(viewport()->rect().adjusted(16, 16, -16, -16),
                   Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_model->emptyText());
    }
    void keyPressEvent(QKeyEvent* event) override {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
            currentIndex().isValid()) {
            // Enter raises the activation here, and the early return keeps the base handler from
            // raising it again for the same key press.
            emit activated(currentIndex());
            return;
        }
        QListView::keyPressEvent(event);
    }

private:
    // Not owned; the picker that creates both objects is the model's parent.
    PickerModel* m_model;
};

}  // namespace

// The first setSearch builds the rows, so the model is usable as soon as it is constructed.
// m_readable keeps the full list, and every later search filters that again, not the previous
// result.
PickerModel::PickerModel(QList<DatabaseEntry> readable, QSet<QString> open, QObject* parent)
    : QAbstractListModel(parent), m_readable(std::move(readable)), m_open(std::move(open)) {
    setSearch(QString());
}

// Rebuilds everything inside a model reset, so indexes and pointers from entry() must not be kept
// across a search. Each group adds a header row with entry -1, then one row per session holding
// its position in m_shown. Groups of two and one sessions give the rows header, 0, 1, header, 2.
// The running count is right only while groups() keeps the order of m_shown and startTexts()
// returns one text per entry.
void PickerModel::setSearch(const QString& search) {
    beginResetModel();
    m_shown = PickerRules::result(m_readable, search);
    m_rows.clear();
    m_widestStart = QStringLiteral("00:00");
    // This has to stay the font in which PickerDelegate::paint draws the start time, or the column
    // measured from the widest start will not fit the text.
    const QFontMetrics metrics(Fonts::mono(Fonts::body, QFont::DemiBold));
    int i = 0;
    for (const PickerRules::Group& g : PickerRules::groups(m_shown)) {
        m_rows.append({g.date, -1, QString()});
        const QStringList starts = PickerRules::startTexts(g.entries);
        for (const QString& start : starts) {
            m_rows.append({QString(), i++, start});
            if (metrics.horizontalAdvance(start) > metrics.horizontalAdvance(m_widestStart))
                m_widestStart = start;
        }
    }
    endResetModel();
}

QList<DatabaseEntry> PickerModel::listed() const { return m_shown; }

bool PickerModel::isOpen(const DatabaseEntry& entry) const {
    return m_open.contains(PickerRules::rowKey(entry));
}

QString PickerModel::emptyText() const { return PickerRules::emptyText(m_readable.isEmpty()); }

// A flat list: rows have no children, so a valid parent has to report 0.
int PickerModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

// Null means an invalid index or a date header, and callers use that to tell headers from
// sessions. The pointer leads into m_shown and lasts only until the next setSearch.
const DatabaseEntry* PickerModel::entry(const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= m_rows.size()) return nullptr;
    const int e = m_rows.at(index.row()).entry;
    return e < 0 ? nullptr : &m_shown.at(e);
}

QVariant PickerModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size()) return {};
    const Row& row = m_rows.at(index.row());
    // Only header rows answer headerRole. Session rows fall to the default branch and return an
    // invalid value, and the delegate relies on that to choose both the height and the way of
    // painting.
    if (row.entry < 0) {
        if (role == headerRole || role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return row.header;
        return {};
    }
    const DatabaseEntry& e = m_shown.at(row.entry);
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole: {
            // One line carrying what the delegate paints in separate places, so that assistive
            // tools get the open mark and the best lap as well.
            QString text = row.start + QStringLiteral(" · ") +
                           PickerRules::driverText(e) + QStringLiteral(" · ") +
                           PickerRules::detailText(e);
            if (isOpen(e)) text += QStringLiteral(" · em análise");
            if (const auto best = PickerRules::bestText(e))
                text += QStringLiteral(" · melhor volta ") + *best;
            return text;
        }
        case entryRole:
            return row.entry;
        case startRole:
            return row.start;
        default:
            return {};
    }
}

Qt::ItemFlags PickerModel::flags(const QModelIndex& index) const {
    // Without flags a date header can be neither selected nor activated as an item.
    if (!entry(index)) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QSize PickerDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const bool header = index.data(PickerModel::headerRole).isValid();
    return {option.rect.width(), header ? kHeaderHeight : kPickerRowHeight};
}

void PickerDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const {
    // The cast is unchecked: indexes must come straight from a PickerModel. A proxy model between
    // it and the view would make this undefined behaviour.
    const auto* model = static_cast<const PickerModel*>(index.model());
    const Palette pal = Palette::of(option.widget);
    const QRect r = option.rect;
    painter->save();
    if (const QVariant header = index.data(PickerModel::headerRole); header.isValid()) {
        painter->setFont(Fonts::sans(Fonts::small, QFont::DemiBold));
        painter->setPen(pal.secondaryText());
        painter->drawText(r.adjusted(12, 10, -12, -4), Qt::AlignLeft | Qt::AlignBottom,
                          header.toString());
        painter->restore();
        return;
    }
    const DatabaseEntry* e = model->entry(index);
    if (!e) {
        painter->restore();
        return;
    }
    const bool hovered = option.state & QStyle::State_MouseOver;
    const bool current =
        (option.state & QStyle::State_HasFocus) || (option.state & QStyle::State_Selected);
    if (hovered || current) {
        QColor fill = Palette::orange();
        fill.setAlphaF(0.14f);
        painter->fillRect(r, fill);
    }
    // The tint marks the current row even when the keyboard is elsewhere; the focus frame is added
    // only while the list itself has focus.
    if (current && option.widget && option.widget->hasFocus())
        CardLook::paintFocus(*painter, QRectF(r).adjusted(1, 1, -1, -1), 2);

    const QRect inner = r.adjusted(12, 7, -12, -7);
    // Start time.
    painter->setFont(Fonts::mono(Fonts::body, QFont::DemiBold));
    painter->setPen(pal.primaryText());
    const QString start = index.data(PickerModel::startRole).toString();
    // Measured from the widest start in the whole list and not from this row's, so the driver
    // names begin at the same x in every row and do not shift while scrolling.
    const int startWidth = painter->fontMetrics().horizontalAdvance(model->widestStart());
    painter->drawText(QRect(inner.left(), inner.top(), startWidth, inner.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, start);
    int left = inner.left() + startWidth + 10;

    // Best lap, at the right.
    int right = inner.right();
    if (const auto best = PickerRules::bestText(*e)) {
        painter->setFont(Fonts::mono(Fonts::label));
        const int bw = painter->fontMetrics().horizontalAdvance(*best);
        painter->setFont(Fonts::sans(10));
        const int lw = painter->fontMetrics().horizontalAdvance(QStringLiteral("melhor volta"));
        const int w = std::max(bw, lw);
        // QRect::right() is left + width - 1, hence the + 1. With right = 367 and w = 60 the
        // column runs from 308 to 367, and the driver's area then ends at 302.
        const QRect column(right - w + 1, inner.top(), w, inner.height());
        painter->setPen(pal.secondaryText());
        painter->setFont(Fonts::mono(Fonts::label));
        painter->drawText(column.adjusted(0, 0, 0, -column.height() / 2),
                          Qt::AlignRight | Qt::AlignBottom, *best);
        painter->setFont(Fonts::sans(10));
        painter->drawText(column.adjusted(0, column.height() / 2 + 1, 0, 0),
                          Qt::AlignRight | Qt::AlignTop, QStringLiteral("melhor volta"));
        right = column.left() - 6;
    }

    // Driver (and "em análise"), then the details.
    const int width = std::max(0, right - left);
    const QRect top(left, inner.top(), width, inner.height() / 2);
    const QRect bottom(left, inner.top() + inner.height() / 2 + 1, width, inner.height() / 2);
    painter->setFont(Fonts::sans(Fonts::body));
    QString mark;
    int markWidth = 0;
    QFont markFont = Fonts::sans(10, QFont::DemiBold);
    if (model->isOpen(*e)) {
        mark = QStringLiteral("em análise");
        // The mark's width and its 6 px gap are set aside before the driver is elided. With 200 px
        // available and a mark of 60, the driver gets 134 and the mark still fits behind it.
        markWidth = QFontMetrics(markFont).horizontalAdvance(mark) + 6;
    }
    const QString driver = painter->fontMetrics().elidedText(
        PickerRules::driverText(*e), Qt::ElideRight, std::max(0, width - markWidth));
    painter->setPen(pal.primaryText());
    painter->drawText(top, Qt::AlignLeft | Qt::AlignBottom, driver);
    if (!mark.isEmpty()) {
        // Measured while the driver's font is still set; after the switch to markFont below, the
        // mark would land in the wrong place.
        const int x = left + painter->fontMetrics().horizontalAdvance(driver) + 6;
        painter->setFont(markFont);
        painter->setPen(pal.link());
        painter->drawText(QRect(x, top.top(), markWidth, top.height()),
                          Qt::AlignLeft | Qt::AlignBottom, mark);
    }
    painter->setFont(Fonts::sans(Fonts::small));
    painter->setPen(pal.secondaryText());
    // Cutting in the middle keeps both the beginning and the end of the details visible.
    painter->drawText(
        bottom, Qt::AlignLeft | Qt::AlignTop,
        painter->fontMetrics().elidedText(PickerRules::detailText(*e), Qt::ElideMiddle, width));
    painter->restore();
}

// Wires the data path: typing resets the model through setSearch, and a click or an activation
// goes through pick, which emits picked with the session. The entries are filtered by
// PickerRules::readable before the model sees them, so unreadable ones cannot appear in any
// search.
SessionPicker::SessionPicker(const QList<DatabaseEntry>& entries, QSet<QString> open,
                             QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_search = new QLineEdit(this);
    m_search->setPlaceholderText(placeholder);
    m_search->setAccessibleName(QStringLiteral("Buscar sessão"));
    m_search->setClearButtonEnabled(true);
    m_search->addAction(Icons::icon(QStringLiteral("magnifyingglass")), QLineEdit::LeadingPosition);
    m_search->setFont(Fonts::sans(Fonts::body));
    auto* searchBox = new QVBoxLayout;
    searchBox->setContentsMargins(10, 10, 10, 10);
    searchBox->addWidget(m_search);
    column->addLayout(searchBox);
    auto* rule = new QWidget(this);
    rule->setFixedHeight(1);
    // paintEvent finds this widget by its object name and paints the line at its geometry, so the
    // two strings must stay equal.
    rule->setObjectName(QStringLiteral("regra"));
    column->addWidget(rule);

    m_model = new PickerModel(PickerRules::readable(entries), std::move(open), this);
    m_list = new PickerList(m_model, this);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new PickerDelegate(m_list));
    m_list->setMouseTracking(true);
    m_list->setFrameShape(QFrame::NoFrame);
    // Headers and sessions differ in height; with uniform sizes the view would apply the first
    // row's height to all of them.
    m_list->setUniformItemSizes(false);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setAccessibleName(QStringLiteral("Sessões"));
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    column->addWidget(m_list, 1);

    connect(m_search, &QLineEdit::textChanged, m_model, &PickerModel::setSearch);
    connect(m_list, &QListView::clicked, this, &SessionPicker::pick);
    connect(m_list, &QListView::activated, this, &SessionPicker::pick);
    // Down from the field goes into the list.
    m_search->installEventFilter(this);
    // Focus given to the picker goes to the search field, so typing filters at once.
    setFocusProxy(m_search);
}

void SessionPicker::paintEvent(QPaintEvent*) {
    if (auto* rule = findChild<QWidget*>(QStringLiteral("regra")))
        QPainter(this).fillRect(rule->geometry(), Palette::of(this).rule());
}

bool SessionPicker::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_search && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Down) {
            for (int row = 0; row < m_model->rowCount(); ++row) {
                const QModelIndex index = m_model->index(row);
                // Headers are skipped, so Down lands on the first session, normally row 1 beneath
                // its date. When the search leaves no session, the key goes on to the field as
                // usual.
                if (!m_model->entry(index)) continue;
                m_list->setFocus();
                m_list->setCurrentIndex(index);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SessionPicker::pick(const QModelIndex& index) {
    // A click on a date header gives no entry and is ignored.
    if (const DatabaseEntry* e = m_model->entry(index)) emit picked(*e);
}

SessionPickerPopover::SessionPickerPopover(const QList<DatabaseEntry>& entries, QSet<QString> open,
                                           QWidget* parent)
    : Popover(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(1, 1, 1, 1);
    m_picker = new SessionPicker(entries, std::move(open), this);
    column->addWidget(m_picker);
    // The size is fixed, so the popover does not jump as a search shortens the list. Less the 1 px
    // margins, the picker gets 378 by 438.
    setFixedSize(380, 440);
    setAccessibleName(QStringLiteral("Escolher sessão"));
}

}  // namespace zavora
