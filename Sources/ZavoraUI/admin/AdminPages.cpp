// The settings, audit and invitation sections (see AdminPages.h).
#include "ZavoraUI/admin/AdminPages.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QTableView>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>

#include "ZavoraUI/admin/AdminConsole.h"
#include "ZavoraUI/kit/CellDelegate.h"
#include "ZavoraUI/kit/Focus.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/HeaderBox.h"
#include "ZavoraUI/kit/PanelPieces.h"
#include "ZavoraUI/kit/ResizableHeader.h"
#include "ZavoraUI/kit/Rule.h"
#include "cloud/AccountRecords.h"
#include "cloud/CloudSync.h"

namespace zavora {

namespace {

ToneLabel* note(const QString& text, QWidget* parent) {
    auto* l = new ToneLabel(text, Fonts::body, QFont::Normal, ToneLabel::Tone::secondary, parent);
    l->setWordWrap(true);
    return l;
}

}  // namespace

// ---- app settings

AppSettingsPage::AppSettingsPage(AdminConsole& console, QWidget* parent)
    : QWidget(parent), m_console(console) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(12);
    column->addWidget(note(
        QStringLiteral("Valem para todos os apps em até 1 minuto. Deixe vazio para tirar."), this));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    int row = 0;
    const CloudSync* cloud = console.cloud();
    // Read once, when the page is built; the placeholders made from it are not updated later.
    const std::optional<QString> version = cloud ? cloud->appVersion : std::nullopt;
    for (const auto& [key, title] : AppConfig::keys()) {
        auto* label =
            new ToneLabel(title, Fonts::body, QFont::Normal, ToneLabel::Tone::primary, this);
        label->setWordWrap(true);
        label->setMaximumWidth(280);
        // Against its field, as a form reads: the label's end beside the field it names.
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* field = PanelPieces::entry(AdminRules::settingPlaceholder(key, version), 320, this);
        field->setMinimumWidth(160);
        field->setAccessibleName(title);
        auto* save = new HeaderButton(QStringLiteral("Salvar"), QString(), this);
        save->setAccessibleName(QStringLiteral("Salvar ") + title);
        // Its room is kept while empty: the word appearing moves nothing on the line.
        auto* saved =
            new ToneLabel(QString(), Fonts::label, QFont::Normal, ToneLabel::Tone::secondary, this);
        saved->setFixedWidth(
            QFontMetrics(Fonts::sans(Fonts::label)).horizontalAdvance(AdminRules::Text::saved) + 4);
        grid->addWidget(label, row, 0);
        grid->addWidget(field, row, 1);
        grid->addWidget(save, row, 2);
        grid->addWidget(saved, row, 3);
        // The label, the field and the button of a row are kept under its setting's key, which is
        // how the refresh methods find them.
        m_savedLabels.insert(key, saved);
        // A plain copy for the lambdas: a structured binding cannot be captured in C++17, and the
        // connections outlive this turn of the loop.
        const QString k = key;
        // textEdited comes only from the user's typing. With textChanged, the setText in refresh
        // would report back to the console as an edit and take away the saved mark.
        connect(field, &QLineEdit::textEdited, this,
                [this, k](const QString& text) { m_console.setConfigValue(k, text); });
        // Enter and the button do the same thing. The value itself is not passed, because the
        // console already has it from the typing above.
        connect(field, &QLineEdit::returnPressed, this, [this, k] { m_console.saveSetting(k); });
        connect(save, &QAbstractButton::clicked, this, [this, k] { m_console.saveSetting(k); });
        m_fields.insert(key, field);
        if (!m_first) m_first = field;
        m_saves.insert(key, save);
        ++row;
    }
    grid->setColumnStretch(1, 1);
    grid->setColumnMinimumWidth(0, 180);
    column->addLayout(grid);
    column->addStretch(1);
    // The console may have loaded its values before this page existed, so the two direct calls
    // below fill in what no signal will bring.
    connect(&console, &AdminConsole::configValuesChanged, this, &AppSettingsPage::refresh);
    connect(&console, &AdminConsole::savedChanged, this, &AppSettingsPage::refreshSaved);
    refresh();
    refreshSaved();
}

// Goes over every row because one signal can mean two changes: the mark leaves one setting and
// arrives at another. The accessible name follows the text, so an empty label is not announced as
// saved.
void AppSettingsPage::refreshSaved() {
    for (auto it = m_savedLabels.begin(); it != m_savedLabels.end(); ++it) {
        const bool saved = m_console.savedSettings().contains(it.key());
        it.value()->setText(saved ? AdminRules::Text::saved : QString());
        it.value()->setAccessibleName(it.value()->text());
    }
}

void AppSettingsPage::refresh() {
    for (auto it = m_fields.begin(); it != m_fields.end(); ++it) {
        const QString value = m_console.configValues().value(it.key());
        // Each key typed comes back here through configValuesChanged. Setting the same text again
        // would send the cursor to the end, so someone typing in the middle of a value would lose
        // their place. A key the console does not hold gives an empty field.
        if (it.value()->text() != value) it.value()->setText(value);
    }
}

// ---- audit log

void AuditModel::setRows(const QList<AuditEntry>& rows) {
    // Both lists are replaced inside the reset, so the view does not read new rows against old
    // cells. m_cells runs parallel to m_rows, and building it once spares data and the column
    // measuring from formatting again.
    beginResetModel();
    m_rows = rows;
    m_cells.clear();
    for (const AuditEntry& e : rows) m_cells.append(cells(e));
    endResetModel();
}

// The order fixes the column numbers: 0 action, 1 date, 2 administrator, 3 account. The header
// titles, the tooltip, the measuring and the column priority all rely on them, so a change here
// must be made there too.
QStringList AuditModel::cells(const AuditEntry& e) {
    return {e.label(), AdminRules::day(e.when), e.adminEmail.value_or(QStringLiteral("—")),
            e.accountEmail.value_or(QStringLiteral("—"))};
}

int AuditModel::rowCount(const QModelIndex& parent) const {
    // Rows have no children, so a valid parent has none; the same holds for the columns.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int AuditModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 4; }

QVariant AuditModel::data(const QModelIndex& index, int role) const {
    // Only the row is checked, because value() gives an empty string for a column outside the list
    // while at() on a bad row would fail.
    if (!index.isValid() || index.row() >= m_rows.size()) return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return m_cells.at(index.row()).value(index.column());
    // The detail belongs to the row, so each of its cells answers with the same text.
    if (role == Qt::ToolTipRole) return AdminRules::auditDetail(m_rows.at(index.row()).detail);
    return {};
}

namespace {

// The audit's cells: a cell cut at its column's width has its whole text as tooltip, before the
// row's details.
class AuditCells : public CellDelegate {
public:
    using CellDelegate::CellDelegate;

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        // Only the tooltip of a real cell is handled here; other help events keep the base
        // behaviour.
        if (event->type() != QEvent::ToolTip || !index.isValid())
            return CellDelegate::helpEvent(event, view, option, index);
        const QString text = index.data(Qt::DisplayRole).toString();
        // The same spaces that measureColumns adds to a column's need are taken off here, so a
        // column given its full need is not reported as cut. Text exactly as wide as the room
        // counts as whole.
        const int room =
            option.rect.width() - ResizableHeader::textInset - ResizableHeader::trailingSpace;
        const bool cut = QFontMetrics(Fonts::sans(Fonts::body)).horizontalAdvance(text) > room;
        const QString detail = index.data(Qt::ToolTipRole).toString();
        // Up to three parts, in this order: the cut text, the hidden administrator, the row's
        // detail. A blank line separates them.
        QStringList parts;
        if (cut) parts << text;
        // The administrator's column gave way on a narrow window: who did it, in the row's tip.
        if (auto* table = qobject_cast<QTableView*>(view);
            table && table->horizontalHeader()->isSectionHidden(2))
            parts << QStringLiteral("Admin: ") + index.siblingAtColumn(2).data().toString();
        if (!detail.isEmpty()) parts << detail;
        // With nothing to add, a tip left from another cell is hidden. Returning true still marks
        // the event as handled, so the base class shows none of its own.
        if (parts.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        // The rectangle ties the tip to this cell: it goes away when the pointer leaves it.
        QToolTip::showText(event->globalPos(), parts.join(QStringLiteral("\n\n")), view,
                           option.rect);
        return true;
    }
};

}  // namespace

QVariant AuditModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // In the order of AuditModel::cells. A section outside the four gets an empty title.
    static const QStringList titles = {QStringLiteral("Ação"), QStringLiteral("Quando"),
                                       QStringLiteral("Admin"), QStringLiteral("Conta")};
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return titles.value(section);
    return {};
}

AuditPage::AuditPage(AdminConsole& console, QWidget* parent) : QWidget(parent), m_console(console) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(12);
    auto* filter = new QHBoxLayout;
    filter->setSpacing(8);
    m_accounts = new QComboBox(this);
    m_accounts->setFixedWidth(280);
    m_accounts->setFixedHeight(PanelPieces::controlHeight);
    m_accounts->setFont(Fonts::sans(Fonts::body));
    m_accounts->setAccessibleName(QStringLiteral("Conta"));
    filter->addWidget(m_accounts);
    filter->addStretch(1);
    m_refresh =
        new HeaderButton(QStringLiteral("Atualizar"), QStringLiteral("arrow.clockwise"), this);
    filter->addWidget(m_refresh);
    column->addLayout(filter);

    auto* card = new CardBox(this);
    auto* inside = new QVBoxLayout(card);
    inside->setContentsMargins(1, 1, 1, 1);
    m_table = new QTableView(card);
    m_model = new AuditModel(m_table);
    // Put in place before the header settings further down, which would otherwise land on the
    // header being replaced.
    m_table->setHorizontalHeader(new ResizableHeader(m_table));
    m_table->setModel(m_model);
    TableLook::apply(m_table);
    m_table->setTabKeyNavigation(false);  // Tab goes on to the next control
    m_table->setItemDelegate(new AuditCells(m_table));
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    // layoutColumns fits the columns to the viewport's width, so there is nothing to scroll
    // sideways to.
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setAccessibleName(QStringLiteral("Auditoria"));
    // The account is the last column and its width is worked out in layoutColumns; stretching
    // would override that width.
    m_table->horizontalHeader()->setStretchLastSection(false);
    // The viewport is watched, not the table, because its width also changes when the vertical
    // scroll bar comes or goes.
    m_table->viewport()->installEventFilter(this);
    inside->addWidget(m_table);
    column->addWidget(card, 1);

    connect(m_refresh, &QAbstractButton::clicked, &console, &AdminConsole::refresh);
    // activated is sent for a choice made by the user and not for setCurrentIndex, so rebuilding
    // the list does not start a read. The first entry carries an empty id, which becomes "no
    // account".
    connect(m_accounts, &QComboBox::activated, this, [this](int index) {
        const QString id = m_accounts->itemData(index).toString();
        m_console.chooseAuditAccount(id.isEmpty() ? std::nullopt : std::optional<QString>(id));
    });
    connect(&console, &AdminConsole::usersChanged, this, &AuditPage::refreshChoices);
    connect(&console, &AdminConsole::auditChanged, this, [this] {
        // The model comes first, since measureColumns reads its cells. This also runs when only
        // the account filter changed, and the choices are then rebuilt to show it.
        m_model->setRows(m_console.audit());
        measureColumns();
        refreshChoices();
    });
    // Whatever the console loaded before the page was built sends no further signal, so it is
    // taken over here.
    refreshChoices();
    m_model->setRows(console.audit());
    measureColumns();
}

void AuditPage::measureColumns() {
    // What each column needs to show its title and every row's cell whole.
    const QFontMetrics body(Fonts::sans(Fonts::body));
    // The titles are drawn in another font than the cells, so each is measured with its own.
    const QFontMetrics titles(Fonts::sans(Fonts::label, QFont::DemiBold));
    // An inset on both sides plus the trailing space, added once to the widest text of each
    // column.
    const int inset = 2 * ResizableHeader::textInset + ResizableHeader::trailingSpace;
    m_needs.clear();
    for (int c = 0; c < m_model->columnCount(); ++c) {
        int widest = titles.horizontalAdvance(m_model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
        // A date's column keeps a whole date's width while the rows have none.
        if (c == 1) widest = std::max(widest, body.horizontalAdvance(QStringLiteral("00/00/0000 00:00")));
        // Every row counts, not just those in view, so scrolling never brings up a cell wider than
        // its column was measured for.
        for (int r = 0; r < m_model->rowCount(); ++r)
            widest =
                std::max(widest, body.horizontalAdvance(m_model->index(r, c).data().toString()));
        m_needs.append(widest + inset);
    }
    layoutColumns();
}

void AuditPage::layoutColumns() {
    // The account first (it takes the room left), then the action, when, and who: on a narrow
    // window the administrator's column gives way (it is in the row's tip) before an e-mail is cut.
    if (m_needs.isEmpty()) return;
    // The list is the order in which columns get their room: the account first, the administrator
    // last. A width of 0 in the answer means the column is to be hidden.
    const QList<int> widths =
        AdminRules::columnRoom(m_needs, {3, 0, 1, 2}, m_table->viewport()->width());
    QHeaderView* header = m_table->horizontalHeader();
    for (int c = 0; c < widths.size(); ++c) {
        // Fixed sections keep the width given here until the next layout. Hiding is decided on
        // every pass, so a column that gave way comes back when the window widens.
        header->setSectionResizeMode(c, QHeaderView::Fixed);
        header->setSectionHidden(c, widths[c] == 0);
        if (widths[c] > 0) header->resizeSection(c, widths[c]);
    }
}

bool AuditPage::eventFilter(QObject* watched, QEvent* event) {
    // The widget already has its new size when the resize event arrives, so the width read in
    // layoutColumns is the current one. The event is passed on, not consumed.
    if (watched == m_table->viewport() && event->type() == QEvent::Resize) layoutColumns();
    return QWidget::eventFilter(watched, event);
}

void AuditPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Loading the audit section reads only its rows, so the accounts for the filter are asked for
    // when the page is shown. They arrive through usersChanged, which refills the list.
    m_console.readAuditChoices();
}

void AuditPage::refreshChoices() {
    // Clearing and refilling move the current index several times; the blocker keeps those passing
    // states from being signalled.
    const QSignalBlocker quiet(m_accounts);
    m_accounts->clear();
    m_accounts->addItem(QStringLiteral("Todas as contas"), QString());
    // By e-mail, so an account is found among hundreds; a long one is whole in its tooltip.
    QList<AdminUser> users = m_console.users();
    // Sorts a copy, so the console's own order is not disturbed. Addresses that differ only in
    // case keep the order they had.
    std::stable_sort(users.begin(), users.end(), [](const AdminUser& a, const AdminUser& b) {
        return QString::compare(a.email, b.email, Qt::CaseInsensitive) < 0;
    });
    for (const AdminUser& u : users) {
        m_accounts->addItem(u.email, u.id);
        m_accounts->setItemData(m_accounts->count() - 1, u.email, Qt::ToolTipRole);
    }
    // With no account chosen this is 0, the entry for all. A chosen account that is not in the
    // list gives -1 and is shown as entry 0 as well, with no tooltip; the console keeps its
    // choice, and the next usersChanged finds the entry if it has come.
    const int at = m_console.auditAccount() ? m_accounts->findData(*m_console.auditAccount()) : 0;
    m_accounts->setCurrentIndex(std::max(at, 0));
    m_accounts->setToolTip(at > 0 ? m_accounts->currentText() : QString());
}

// ---- invitations

InvitesPage::InvitesPage(AdminConsole& console, QWidget* parent)
    : QWidget(parent), m_console(console) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(12);
    m_note = note(QString(), this);
    column->addWidget(m_note);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    m_email = PanelPieces::entry(QStringLiteral("e-mail"), 320, this);
    m_email->setMinimumWidth(200);
    m_invite = new HeaderButton(QStringLiteral("Convidar"), QStringLiteral("envelope"), this);
    m_invite->setMain(true);
    row->addWidget(m_email, 1);
    row->addWidget(m_invite);
    row->addStretch(1);
    column->addLayout(row);
    m_card = new CardBox(this);
    m_list = new QVBoxLayout(m_card);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(0);
    column->addWidget(m_card);
    column->addStretch(1);

    // sendInvite takes the address from the console, not from the field, so every edit has to be
    // handed over as it is made.
    connect(m_email, &QLineEdit::textEdited, &console, &AdminConsole::setInviteEmail);
    connect(m_email, &QLineEdit::returnPressed, this, [this] {
        // Enter does not go through the button, so the button's own state is checked to hold both
        // ways of sending to the same rule.
        if (m_invite->isEnabled()) m_console.sendInvite();
    });
    connect(m_invite, &QAbstractButton::clicked, &console, &AdminConsole::sendInvite);
    connect(&console, &AdminConsole::inviteEmailChanged, this, &InvitesPage::refreshField);
    connect(&console, &AdminConsole::invitesChanged, this, &InvitesPage::refreshRows);
    // The note is built from the driver's profile, so it follows the driver's signal and not one
    // of the console's.
    if (CloudSync* cloud = console.cloud())
        connect(cloud, &CloudSync::profileChanged, this, &InvitesPage::refreshNote);
    refreshNote();
    refreshField();
    refreshRows();
}

bool InvitesPage::event(QEvent* event) {
    // Back to the front (from the mail, another program, another window): read again what may
    // have changed meanwhile, when nothing else is being read and no failure is being shown.
    if (event->type() == QEvent::WindowActivate && isVisible() && !m_console.busy() &&
        !m_console.error())
        m_console.refresh();
    // The event goes on to the base class whether or not a read was started, so the page's own
    // children still learn of the activation.
    return QWidget::event(event);
}

void InvitesPage::refreshNote() {
    const CloudSync* cloud = m_console.cloud();
    const std::optional<CloudProfile> profile = cloud ? cloud->profile() : std::nullopt;
    // Keeps "not set" apart from "set to an empty value": signUp stays none only when the key is
    // absent, and value() alone could not tell the two apart.
    std::optional<QString> signUp;
    if (profile && profile->config && profile->config->contains(QStringLiteral("cadastro")))
        signUp = profile->config->value(QStringLiteral("cadastro"));
    m_note->setText(AdminRules::invitesNote(signUp));
}

void InvitesPage::refreshField() {
    // As in the settings, text that already matches is left alone so that typing keeps its cursor.
    // After an invitation is sent the console's text is empty, and this line empties the field.
    if (m_email->text() != m_console.inviteEmail()) m_email->setText(m_console.inviteEmail());
    m_invite->setEnabled(AdminRules::canInvite(m_console.inviteEmail()));
}

void InvitesPage::refreshRows() {
    // An invitation cancelled from the keyboard takes its row away: the keyboard goes to the
    // e-mail field, never on to the next row's "Cancelar" nor, the row gone, to the rail.
    const QWidget* f = window()->focusWidget();
    const bool inRows = f && m_card->isAncestorOf(f);
    // takeAt hands over the layout item, which has to be deleted here; the widget is separate and
    // goes with deleteLater, so a row whose button is still handling an event stays whole until
    // the event loop runs again.
    while (QLayoutItem* item = m_list->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    // Both describe the rows being dropped, and m_cancels holds pointers to their buttons, so they
    // are emptied before new rows are added.
    m_shown.clear();
    m_cancels.clear();
    for (const InviteRow& invite : m_console.invites()) {
        auto* line = new QWidget(m_card);
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(12, 8, 12, 8);
        layout->setSpacing(8);
        auto* email =
            new ToneLabel(invite.email, Fonts::body, QFont::Normal, ToneLabel::Tone::primary, line);
        email->setTextInteractionFlags(Qt::TextSelectableByMouse);
        const QString state = AdminRules::inviteState(invite);
        layout->addWidget(email, 1);
        layout->addWidget(
            new ToneLabel(state, Fonts::label, QFont::Normal, ToneLabel::Tone::secondary, line));
        // An invitation already used gets no button and no entry in m_cancels; its row shows only
        // the address and the state.
        if (!invite.used) {
            auto* cancel = new HeaderButton(QStringLiteral("Cancelar"), QString(), line);
            cancel->setAccessibleName(QStringLiteral("Cancelar o convite de ") + invite.email);
            // A copy, because invite refers to an element of the console's list, which is replaced
            // when the invitations are read again while the button's connection lives on.
            const QString address = invite.email;
            connect(cancel, &QAbstractButton::clicked, this,
                    [this, address] { m_console.cancelInvite(address); });
            layout->addWidget(cancel);
            m_cancels.insert(invite.email, cancel);
        }
        m_list->addWidget(line);
        // A rule follows each row, the last one included, so three invitations make six layout
        // items; the loop above removes rows and rules alike.
        m_list->addWidget(new Rule(m_card));
        m_shown.append({invite.email, state});
    }
    // Without invitations the card is hidden, not left as an empty frame.
    m_card->setVisible(!m_console.invites().isEmpty());
    // Runs only when the keyboard was inside the rows. A rebuild caused by a refresh, with the
    // focus elsewhere, leaves it where it is.
    if (inRows) Focus::moveTo(m_email, this);
}

}  // namespace zavora
