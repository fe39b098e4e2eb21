// One account in the console: the way back to the list, the account's facts on a card (each value
// selectable for copying), and the administrator's actions: "Abrir na Análise" (a read-only copy
// of the account's data, opened in the analysis tab; disabled while an operation runs), the plan,
// and, on any account but the administrator's own, the role and the login ("Desativar" in red).
// Each change is asked first and, once made, the account is read again, so the buttons flip.
#pragma once

#include <QWidget>

class QGridLayout;

namespace zavora {

class AdminConsole;
class HeaderButton;
class LinkButton;
class ToneLabel;

class AccountDetail : public QWidget {
    Q_OBJECT
public:
    explicit AccountDetail(AdminConsole& console, QWidget* parent = nullptr);

    LinkButton* backButton() const { return m_back; }
    HeaderButton* openButton() const { return m_open; }
    HeaderButton* planButton() const { return m_plan; }
    HeaderButton* roleButton() const { return m_role; }
    HeaderButton* loginButton() const { return m_login; }
    // The facts as shown: (label, value).
    QList<QPair<QString, QString>> facts() const;

private:
    void refresh();

    AdminConsole& m_console;
    LinkButton* m_back;
    QGridLayout* m_facts;
    QList<QPair<ToneLabel*, ToneLabel*>> m_factLabels;
    HeaderButton* m_open;
    HeaderButton* m_plan;
    HeaderButton* m_role;
    HeaderButton* m_login;
};

}  // namespace zavora
