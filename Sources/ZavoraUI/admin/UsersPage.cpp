// The accounts list (see UsersPage.h).
#include "ZavoraUI/admin/UsersPage.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QMenu>
#include <QVBoxLayout>

#include "ZavoraUI/admin/AccountsTable.h"
#include "ZavoraUI/admin/AdminConsole.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/HeaderBox.h"
#include "ZavoraUI/kit/PanelPieces.h"
#include "cloud/AccountRecords.h"

namespace zavora {

namespace {

// Each pair holds the filter value and its title, in menu order. The entry with the empty value
// must stay first, since `planTitle` falls back to the first title.
const QList<QPair<QString, QString>>& plans() {
    static const QList<QPair<QString, QString>> all = {
        {QString(), QStringLiteral("Todos os planos")},
        {QStringLiteral("gratis"), QStringLiteral("Grátis")},
        {QStringLiteral("pro"), QStringLiteral("Pro")},
    };
    return all;
}

QString planTitle(const QString& plan) {
    for (const auto& [value, title] : plans()) {
        if (value == plan) return title;
    }
    return plans().first().second;
}

}  // namespace

UsersPage::UsersPage(AdminConsole& console, QWidget* parent) : QWidget(parent), m_console(console) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(12);

    auto* boxes = new QHBoxLayout;
    boxes->setSpacing(12);
    // The order of these titles fixes the places in `m_values`: `refreshUsers` writes accounts,
    // Pro, disabled and storage to indexes 0 to 3. A box added or moved here needs the same change
    // there.
    for (const QString& title :
         {QStringLiteral("Contas"), QStringLiteral("Pro"), QStringLiteral("Desativadas"),
          QStringLiteral("Espaço na nuvem")}) {
        auto* box = new CardBox(this);
        box->setMinimumWidth(130);
        auto* lines = new QVBoxLayout(box);
        lines->setContentsMargins(12, 12, 12, 12);
        lines->setSpacing(4);
        lines->addWidget(
            new ToneLabel(title, Fonts::label, QFont::Normal, ToneLabel::Tone::secondary, box));
        auto* value = new ToneLabel(QString(), Fonts::heading2, QFont::DemiBold,
                                    ToneLabel::Tone::primary, box);
        value->setFont(Fonts::mono(Fonts::heading2, QFont::DemiBold));
        lines->addWidget(value);
        m_values << value;
        boxes->addWidget(box);
    }
    boxes->addStretch(1);
    column->addLayout(boxes);

    auto* searchRow = new QHBoxLayout;
    searchRow->setSpacing(8);
    m_search = new HeaderSearch(QStringLiteral("Buscar por e-mail ou nome"), this);
    m_search->setMaximumWidth(320);
    searchRow->addWidget(m_search, 1);
    m_plan = new HeaderButton(planTitle(QString()), QString(), this);
    m_plan->setTrailingSymbol(QStringLiteral("chevron.up.chevron.down"));
    m_plan->setHelp(QStringLiteral("Plano"));
    m_plan->setFixedWidth(160);
    auto* menu = new QMenu(m_plan);
    // An action group is exclusive by default, so choosing one plan unchecks the one before.
    m_plans = new QActionGroup(menu);
    for (const auto& [value, title] : plans()) {
        QAction* a = menu->addAction(title);
        a->setCheckable(true);
        // The value travels with the action so that `refreshFilter` can find the one to check
        // without comparing titles.
        a->setData(value);
        m_plans->addAction(a);
        // A plain copy for the lambda to capture, as C++17 does not allow capturing a structured
        // binding. Each action keeps its own value after the loop.
        const QString chosen = value;
        // `triggered` comes from a user's choice and not from `setChecked`, so the checks set in
        // `refreshFilter` do not call back into `choosePlan`.
        connect(a, &QAction::triggered, this, [this, chosen] { choosePlan(chosen); });
    }
    m_plan->setMenu(menu);
    searchRow->addWidget(m_plan);
    searchRow->addStretch(1);
    m_refresh =
        new HeaderButton(QStringLiteral("Atualizar"), QStringLiteral("arrow.clockwise"), this);
    searchRow->addWidget(m_refresh);
    column->addLayout(searchRow);

    auto* card = new CardBox(this);
    auto* inside = new QVBoxLayout(card);
    inside->setContentsMargins(1, 1, 1, 1);
    m_table = new AccountsTable(card);
    inside->addWidget(m_table);
    column->addWidget(card, 1);

    // `textChanged` also fires when code sets the text, so `refreshFilter` writes to the field
    // only when the text differs.
    connect(m_search->edit(), &QLineEdit::textChanged, &console, &AdminConsole::setSearch);
    connect(m_refresh, &QAbstractButton::clicked, &console, &AdminConsole::refresh);
    // Choosing a row only sets the console's selection; the view around this page follows that and
    // shows the account's detail.
    connect(m_table, &AccountsTable::chosen, &console,
            [this](const AdminUser& user) { m_console.setSelected(user); });
    connect(&console, &AdminConsole::usersChanged, this, &UsersPage::refreshUsers);
    connect(&console, &AdminConsole::filterChanged, this, &UsersPage::refreshFilter);
    // Both run once by hand to fill the boxes, the table and the plan button from what the console
    // already holds.
    refreshUsers();
    refreshFilter();
}

// Only the console is changed here. The button's text, the checked action and the table's filter
// follow in `refreshFilter` on `filterChanged`.
void UsersPage::choosePlan(const QString& plan) { m_console.setPlanFilter(plan); }

QStringList UsersPage::boxValues() const {
    QStringList out;
    for (const ToneLabel* l : m_values) out << l->text();
    return out;
}

void UsersPage::refreshUsers() {
    // The totals come from the console's account list, not from the table's filtered rows, so a
    // search does not change the boxes.
    const AdminSummary totals(m_console.users());
    m_values[0]->setText(QString::number(totals.accounts));
    m_values[1]->setText(QString::number(totals.pro));
    m_values[2]->setText(QString::number(totals.disabled));
    m_values[3]->setText(CloudSize::text(totals.bytes));
    // The accounts read again (after a change, "Atualizar") keep the current row on its account.
    const std::optional<QString> current = m_table->currentAccount();
    m_table->accounts()->setUsers(m_console.users());
    if (current) m_table->setCurrentAccount(*current);
}

void UsersPage::refreshFilter() {
    // While someone types, the field and the console already agree and nothing is written. Setting
    // the text anyway would send the cursor to the end and drop the undo history in the middle of
    // an edit.
    if (m_search->edit()->text() != m_console.search())
        m_search->edit()->setText(m_console.search());
    m_plan->setText(planTitle(m_console.planFilter()));
    for (QAction* a : m_plans->actions())
        a->setChecked(a->data().toString() == m_console.planFilter());
    // Search and plan are handed over together, so the table is filtered by both whichever of them
    // changed.
    m_table->filter()->setFilter(m_console.search(), m_console.planFilter());
}

}  // namespace zavora
