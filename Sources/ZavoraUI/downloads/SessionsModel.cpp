// The downloads table's model (see SessionsModel.h).
#include "ZavoraUI/downloads/SessionsModel.h"

#include "ZavoraUI/kit/Elide.h"
#include "ZavoraUI/kit/SessionColumns.h"
#include "downloads/DownloadsStore.h"

namespace zavora {

// Supplies the downloads table with its column layout and, cell by cell, with texts, tooltips and
// row state. Rows come in through setRows, while the run and the marks are copied from the store
// into m_run, m_downloading and m_selected whenever it signals a change. A row's phase is not
// stored: phase works it out on each request from the row and those copies. m_rows, m_ids and
// m_cells are parallel lists, so one row number must mean the same session in all three. Changes
// go out as dataChanged or a model reset, which also lets SessionsTable refresh its header box.
const QList<TableColumn>& Col::all() {
    // A narrow table squeezes every column to a width that still reads ("a_0004.xrz", a middle-cut
    // track name, "20"), then leaves columns out from the least telling one (the last number):
    // driver, laps, file, best lap, time. The date, the track and the status always stay.
    static const QList<TableColumn> columns = {
        {QStringLiteral("date"), QStringLiteral("Data"), 94, 44, false, false, 94},
        {QStringLiteral("time"), QStringLiteral("Horário"), 58, 44, false, true, 58, 1},
        {QStringLiteral("file"), QStringLiteral("Arquivo"), 98, 44, false, true, 84, 3},
        {QStringLiteral("driver"), QStringLiteral("Piloto"), 74, 44, false, true, 70, 5},
        {QStringLiteral("track"), QStringLiteral("Pista"), 104, 44, false, true, 84},
        {QStringLiteral("best"), QStringLiteral("Melhor volta"), 92, 44, false, true, 88, 2},
        {QStringLiteral("laps"), QStringLiteral("Quantidade de voltas"), 120, 44, false, true, 52,
         4},
        {QStringLiteral("status"), QStringLiteral("Status"), 116, 90, true, false, 110},
    };
    return columns;
}

int Col::position(const QString& id) {
    const QList<TableColumn>& columns = all();
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].id == id) return i;
    return -1;
}

SessionsModel::SessionsModel(DownloadsStore& store, QObject* parent)
    : QAbstractTableModel(parent), m_store(&store) {
    // The signals report only later changes, so the constructor also reads the run and the
    // selection once itself.
    connect(&store, &DownloadsStore::isDownloadingChanged, this, &SessionsModel::runChanged);
    connect(&store, &DownloadsStore::runRowIDsChanged, this, &SessionsModel::runChanged);
    connect(&store, &DownloadsStore::selectedSessionIDsChanged, this,
            &SessionsModel::selectionChanged);
    m_downloading = store.isDownloading();
    const QStringList run = store.runRowIDs();
    m_run = QSet<QString>(run.cbegin(), run.cend());
    const QStringList selected = store.selectedSessionIDs();
    m_selected = QSet<QString>(selected.cbegin(), selected.cend());
}

// An unknown id has to be caught before the offset is added: -1 + 1 would give 0, the check box
// column. "status" is at position 7, so its model column is 8.
int SessionsModel::column(const QString& id) {
    const int p = Col::position(id);
    return p < 0 ? -1 : firstColumn + p;
}

// The lookup by id runs once and is then kept, because data asks for this column on nearly every
// call.
int SessionsModel::statusColumn() {
    static const int c = column(QStringLiteral("status"));
    return c;
}

void SessionsModel::setRows(const QList<SessionRow>& rows) {
    // The same sessions in the same order (the usual case: a progress step, a status change)
    // keep the model and its ids; only the rows that changed are announced.
    bool same = rows.size() == m_rows.size();
    // The size test comes first and stops the loop at once when it fails, so m_rows[i] is never
    // read past its end. Progress and status are left out of this comparison on purpose, as a
    // change in them must not count as a new list.
    for (qsizetype i = 0; same && i < rows.size(); ++i)
        same = rows[i].deviceID == m_rows[i].deviceID && rows[i].session == m_rows[i].session;
    if (same) {
        for (int i = 0; i < rows.size(); ++i) {
            // m_cells and m_shared can stay as they are here: they are built from the session
            // alone, which was just found equal.
            if (rows[i] == m_rows[i]) continue;
            m_rows[i] = rows[i];
            emit dataChanged(index(i, 0), index(i, columnCount() - 1));
        }
        // Leaving without a reset lets the view keep its current row, which keyboard use depends
        // on.
        return;
    }
    // The lists disagree with each other until all are refilled, so the whole rebuild stays
    // between the begin and end calls.
    beginResetModel();
    m_rows = rows;
    m_ids.clear();
    m_ids.reserve(rows.size());
    m_cells.clear();
    m_cells.reserve(rows.size());
    for (const SessionRow& r : rows) {
        m_ids.append(r.id());
        m_cells.append(SessionColumns::cells(r.session));
    }
    // Per column, what each text shares with the others, so a cut keeps what tells them apart.
    m_shared.clear();
    // Every column gets an entry, even one without a cell text, where value(c) yields an empty
    // string. This keeps m_shared indexed by column position.
    for (int c = 0; c < Col::all().size(); ++c) {
        QStringList texts;
        texts.reserve(m_cells.size());
        for (const QStringList& cells : m_cells) texts.append(cells.value(c));
        m_shared.append(Elide::sharedPrefixes(texts));
    }
    endResetModel();
}

SelectAllState SessionsModel::selectAll() const {
    return selectAllState(m_rows, m_ids, m_selected);
}

int SessionsModel::rowOf(const QString& id) const { return int(m_ids.indexOf(id)); }

// A row number outside the list counts as new instead of failing.
RowPhase SessionsModel::phase(int row) const {
    if (row < 0 || row >= m_rows.size()) return RowPhase::new_;
    return rowPhase(m_rows[row], m_downloading, m_run.contains(m_ids[row]));
}

bool SessionsModel::isSelected(int row) const {
    return row >= 0 && row < m_ids.size() && m_selected.contains(m_ids[row]);
}

bool SessionsModel::canRetry() const { return !m_downloading; }

// The table is flat: a valid parent is a cell, and cells have no children.
int SessionsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

int SessionsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : firstColumn + int(Col::all().size());
}

QVariant SessionsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size()) return {};
    const int row = index.row();
    const int col = index.column();
    const SessionRow& r = m_rows[row];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole: {
            if (col == checkColumn) {
                // The check column has no text to draw, but its state is still put into words for
                // screen readers.
                if (role == Qt::DisplayRole) return {};
                return isSelected(row) ? QStringLiteral("marcada") : QStringLiteral("não marcada");
            }
            if (col == statusColumn()) {
                const RowPhase p = phase(row);
                // An unreadable record replaces the phase's text only once the row is done; in
                // other phases the usual text is kept.
                if (p == RowPhase::done && r.unreadableRecord)
                    return role == Qt::AccessibleTextRole
                               ? unreadableRecordText() + QStringLiteral(": ") +
                                     unreadableRecordHelp()
                               : unreadableRecordText();
                const QString text = phaseText(p, r.progress);
                if (role == Qt::AccessibleTextRole && p == RowPhase::failed)
                    return text + QStringLiteral(": ") + failureHelp(r.error);
                return text;
            }
            const int position = col - firstColumn;
            const QStringList& cells = m_cells[row];
            return position >= 0 && position < cells.size() ? cells[position] : cells.value(0);
        }
        case Qt::ToolTipRole:
            if (col == statusColumn() && phase(row) == RowPhase::failed)
                return plainTip(failureHelp(r.error));
            if (col == statusColumn() && phase(row) == RowPhase::done && r.unreadableRecord)
                return plainTip(unreadableRecordHelp());
            return {};
        case PhaseRole:
            return int(phase(row));
        case RowIDRole:
            return m_ids[row];
        case SelectedRole:
            return isSelected(row);
        case ProgressRole:
            // Without progress the value is invalid rather than 0, so a bar at 0 can be told from
            // no bar.
            return r.progress ? QVariant(*r.progress) : QVariant();
        case ErrorRole:
            return phase(row) == RowPhase::failed ? failureHelp(r.error) : QVariant();
        case ReasonRole:
            return phase(row) == RowPhase::failed ? failureReason(r.error) : QVariant();
        case SharedPrefixRole: {
            const int position = col - firstColumn;
            // The check column arrives here as position -1 and shares nothing.
            if (position < 0 || position >= m_shared.size()) return 0;
            // The hash is keyed by the text itself, so rows with the same text get the same
            // length.
            return m_shared[position].value(m_cells[row].value(position));
        }
        case CanRetryRole:
            return canRetry();
        default:
            return {};
    }
}

QVariant SessionsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
    if (section == checkColumn)
        return role == Qt::AccessibleTextRole ? QStringLiteral("Selecionar todas") : QVariant();
    const int position = section - firstColumn;
    if (position < 0 || position >= Col::all().size()) return {};
    return Col::all()[position].title;
}

Qt::ItemFlags SessionsModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Cells are enabled but not selectable, since marks live in the store and not in the view's
    // selection.
    return Qt::ItemIsEnabled;
}

// Both run signals lead here and both values are read again, so the order in which the store emits
// them does not matter in the end.
void SessionsModel::runChanged() {
    if (!m_store) return;
    const QStringList run = m_store->runRowIDs();
    m_run = QSet<QString>(run.cbegin(), run.cend());
    m_downloading = m_store->isDownloading();
    // Each phase is computed with m_downloading, and so is the retry state, so a change can affect
    // rows outside the run too.
    allRowsChanged();
}

void SessionsModel::selectionChanged() {
    if (!m_store) return;
    const QStringList selected = m_store->selectedSessionIDs();
    m_selected = QSet<QString>(selected.cbegin(), selected.cend());
    allRowsChanged();
}

void SessionsModel::allRowsChanged() {
    // With no rows, index(0, 0) would be invalid and there is no range to announce.
    if (m_rows.isEmpty()) return;
    emit dataChanged(index(0, 0), index(int(m_rows.size()) - 1, columnCount() - 1));
}

}  // namespace zavora
