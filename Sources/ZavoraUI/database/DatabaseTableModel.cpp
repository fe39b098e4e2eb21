// The session table's rows (see DatabaseTableModel.h). Cell texts are worked out when a cell is
// drawn, so a library of thousands of sessions costs only its visible rows; once per content the
// texts of each column are gone through to know what they share (for cutting long texts).
#include "ZavoraUI/database/DatabaseTableModel.h"

#include <algorithm>
#include <cmath>

#include "ZavoraUI/kit/Elide.h"
#include "ZavoraUI/kit/Fmt.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/ResizableHeader.h"
#include "ZavoraUI/kit/TextWidths.h"

namespace zavora {

// Turns the grouped sessions into a flat list of table rows and answers the view's questions about
// them. setSections rebuilds the row list, the header positions and the per-column text figures in
// one model reset, and the other methods only read them. A row stores just two indexes, section
// and entry, and entry() and group() resolve them into m_sections, so rows and sections must be
// replaced together. The marked set is kept apart from the rows: it survives a new set of sections
// and is looked up by session id when a cell is asked for.
DatabaseTableModel::DatabaseTableModel(QObject* parent) : QAbstractTableModel(parent) {}

// Pointers handed out earlier by entry() and group() point into the old sections and must not be
// kept across this call. The marks are left as they are.
void DatabaseTableModel::setSections(QList<TableRules::Section> sections) {
    beginResetModel();
    m_sections = std::move(sections);
    m_rows.clear();
    m_headerRows.clear();
    // Counts the rows first, to reserve once: two grouped sections of 3 and 4 sessions give (3 +
    // 1) + (4 + 1) = 9 rows, with headers at rows 0 and 4.
    qsizetype n = 0;
    for (const auto& s : m_sections) n += s.entries.size() + (s.group ? 1 : 0);
    m_rows.reserve(n);
    for (int si = 0; si < m_sections.size(); ++si) {
        const auto& s = m_sections[si];
        if (s.group) {
            m_headerRows.append(int(m_rows.size()));
            m_rows.append(Row{si, -1});
        }
        for (int ei = 0; ei < s.entries.size(); ++ei) m_rows.append(Row{si, ei});
    }
    // Per column, what each text shares with the column's other texts, and the width of its
    // widest text in the cells' font (each distinct text once, measured once for the program).
    m_shared.clear();
    // Emptied because a column without any measurable text adds no entry below, and would
    // otherwise keep the width of the previous content.
    m_needs.clear();
    TextWidths& figures = TextWidths::of(Fonts::mono(Fonts::body));
    TextWidths& words = TextWidths::of(Fonts::sans(Fonts::body));
    for (DBColumn c : DBColumns::all()) {
        QStringList texts;
        texts.reserve(n);
        for (const auto& s : m_sections)
            for (const DatabaseEntry& e : s.entries) texts.append(DBColumns::text(c, e));
        // Appended in the order of DBColumns::all(), since data() finds the hash again by column
        // number minus firstColumn.
        m_shared.append(Elide::sharedPrefixes(texts));
        TextWidths& widths = DBColumns::isFigure(c) ? figures : words;
        double widest = 0;
        for (auto t = m_shared.constLast().keyBegin(); t != m_shared.constLast().keyEnd(); ++t)
            widest = std::max(widest, widths.width(*t));
        // The text width is rounded up before the insets are added, so a fraction of a pixel
        // cannot cause a text to be cut.
        if (widest > 0)
            m_needs.insert(DBColumns::column(c).id, std::ceil(widest) + ResizableHeader::textInset +
                                                        ResizableHeader::trailingSpace + 1);
    }
    endResetModel();
}

void DatabaseTableModel::setMarked(const QSet<QString>& marked) {
    // An unchanged set emits nothing, so refreshing the screen repeatedly with the same marks
    // costs no repaint.
    if (marked == m_marked) return;
    m_marked = marked;
    if (!m_rows.isEmpty())
        emit dataChanged(index(0, 0), index(int(m_rows.size()) - 1, columnCount() - 1),
                         {MarkedRole});
}

bool DatabaseTableModel::isHeader(int row) const {
    return row >= 0 && row < m_rows.size() && m_rows[row].entry < 0;
}

const DatabaseEntry* DatabaseTableModel::entry(int row) const {
    // Null stands for a header row as well as for a row out of range, so a null result alone does
    // not prove a header.
    if (row < 0 || row >= m_rows.size() || m_rows[row].entry < 0) return nullptr;
    return &m_sections[m_rows[row].section].entries[m_rows[row].entry];
}

const DatabaseGroup* DatabaseTableModel::group(int row) const {
    if (!isHeader(row)) return nullptr;
    const auto& g = m_sections[m_rows[row].section].group;
    return g ? &*g : nullptr;
}

int DatabaseTableModel::headerRowOf(int row) const {
    // upper_bound finds the first header after the row, and the one before it is the answer. With
    // headers at 0 and 4, row 3 gives 0 and row 4 gives 4 itself; -1 comes back when no header
    // stands at or above the row.
    const auto it = std::upper_bound(m_headerRows.cbegin(), m_headerRows.cend(), row);
    if (it == m_headerRows.cbegin()) return -1;
    return *(it - 1);
}

int DatabaseTableModel::nextHeaderRow(int row) const {
    // The same search without the step back, so a header never returns itself: with headers at 0
    // and 4, row 3 gives 4 and row 4 gives -1.
    const auto it = std::upper_bound(m_headerRows.cbegin(), m_headerRows.cend(), row);
    return it == m_headerRows.cend() ? -1 : *it;
}

int DatabaseTableModel::rowOf(const QString& id) const {
    // A walk over the rows, its cost growing with the library; header rows have no entry and are
    // passed over.
    for (int r = 0; r < m_rows.size(); ++r)
        if (const DatabaseEntry* e = entry(r); e && e->id() == id) return r;
    return -1;
}

int DatabaseTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

int DatabaseTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : firstColumn + int(DBColumns::all().size());
}

QVariant DatabaseTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size()) return {};
    const int row = index.row();
    if (role == HeaderRole) return isHeader(row);
    // Header rows are answered completely here, so the code below deals only with sessions. The
    // title is given for column 0 alone.
    if (const DatabaseGroup* g = group(row)) {
        if (role == Qt::DisplayRole && index.column() == 0) return g->title;
        if (role == MutedRole) return g->key.isEmpty();
        return {};
    }
    const DatabaseEntry* e = entry(row);
    if (!e) return {};
    switch (role) {
        case MarkedRole:
            return m_marked.contains(e->id());
        case IdRole:
            return e->id();
        case FileMissingRole:
            return !e->fileExists;
        case Qt::DisplayRole:
            // columnAt subtracts firstColumn, so the check box column would index the list at -1;
            // each role that reads a column's text has to rule it out first.
            if (index.column() < firstColumn) return {};
            return DBColumns::text(columnAt(index.column()), *e);
        case MissingRole:
            if (index.column() < firstColumn) return {};
            return DBColumns::text(columnAt(index.column()), *e) == Fmt::missing;
        case SharedPrefixRole: {
            if (index.column() < firstColumn) return 0;
            const int c = index.column() - firstColumn;
            if (c >= m_shared.size()) return 0;
            return m_shared[c].value(DBColumns::text(columnAt(index.column()), *e));
        }
        case Qt::ToolTipRole:
            if (index.column() == markColumn)
                return m_marked.contains(e->id()) ? QStringLiteral("Desmarcar")
                                                  : QStringLiteral("Marcar");
            if (index.column() >= firstColumn && columnAt(index.column()) == DBColumn::date &&
                !e->fileExists)
                return QStringLiteral("Arquivo não encontrado no disco");
            return {};
        case Qt::AccessibleTextRole:
            if (index.column() == markColumn)
                return m_marked.contains(e->id()) ? QStringLiteral("marcada")
                                                  : QStringLiteral("não marcada");
            return DBColumns::text(columnAt(index.column()), *e);
        default:
            return {};
    }
}

QVariant DatabaseTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    if (section == markColumn) {
        if (role == Qt::ToolTipRole || role == Qt::AccessibleTextRole)
            return QStringLiteral("Selecionar todas");
        return {};
    }
    if (role == Qt::DisplayRole && section >= firstColumn && section < columnCount())
        return DBColumns::column(columnAt(section)).title;
    return {};
}

Qt::ItemFlags DatabaseTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Header rows get the same flags as sessions, so code acting on a current or selected row must
    // ask isHeader or test entry() for null.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

}  // namespace zavora
