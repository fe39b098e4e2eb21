// The accounts list of the console: four boxes of totals over every loaded account (accounts,
// Pro, disabled, space in the cloud; the search never changes them), the search by e-mail or
// name with the plan filter and "Atualizar", and the table of the accounts that pass, in the
// backend's order. A click (or Return) on a row opens that account's detail.
#pragma once

#include <QList>
#include <QWidget>

class QActionGroup;

namespace zavora {

class AccountsTable;
class AdminConsole;
class HeaderButton;
class HeaderSearch;
class ToneLabel;

class UsersPage : public QWidget {
    Q_OBJECT
public:
    explicit UsersPage(AdminConsole& console, QWidget* parent = nullptr);

    HeaderSearch* search() const { return m_search; }
    HeaderButton* planButton() const { return m_plan; }
    HeaderButton* refreshButton() const { return m_refresh; }
    AccountsTable* table() const { return m_table; }
    // The four boxes' values, in order.
    QStringList boxValues() const;
    // Picks the plan filter as its menu does ("" every plan, "gratis", "pro").
    void choosePlan(const QString& plan);

private:
    void refreshUsers();
    void refreshFilter();

    AdminConsole& m_console;
    QList<ToneLabel*> m_values;
    HeaderSearch* m_search;
    HeaderButton* m_plan;
    QActionGroup* m_plans;
    HeaderButton* m_refresh;
    AccountsTable* m_table;
};

}  // namespace zavora
