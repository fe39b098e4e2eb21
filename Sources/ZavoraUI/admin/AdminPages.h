// Three sections of the console. `AppSettingsPage`: one line per setting that every installed
// app reads from the backend (its label, its value with a placeholder saying what it takes, its
// own "Salvar", and room kept for the "Salvo" that follows a save, so nothing moves); the backend
// checks the value and its refusal shows in the console's error line. `AuditPage`: the account
// filter ("Todas as contas" or one account, by e-mail), "Atualizar", and the table of the
// administrators' recorded actions (the action, when, who, on which account; the row's details as
// "Campo: valor" lines in its tooltip, after the whole text of a cell that is cut), at most 200
// rows as the backend orders them. Its columns are as wide as their texts, the account's taking
// the room left; on a narrow window the administrator's column gives way, and the row's tooltip
// says who. `InvitesPage`: a note that follows the sign-up setting
// (invitation only, or open), an e-mail field with "Convidar" (it needs an "@"), and every
// invitation sent with its state and, while unused, "Cancelar". The list is read again whenever
// its window comes back to the front: an invitation used, or sent by another administrator,
// meanwhile shows at once.
//
// Everything from the server (values, e-mails, audit details) is shown as plain text.
#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QMap>
#include <QWidget>

#include "cloud/AdminApi.h"

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QTableView;
class QVBoxLayout;

namespace zavora {

class AdminConsole;
class HeaderButton;

class AppSettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit AppSettingsPage(AdminConsole& console, QWidget* parent = nullptr);

    QLineEdit* field(const QString& key) const { return m_fields.value(key); }
    // The first setting's field, in the order shown.
    QLineEdit* firstField() const { return m_first; }
    HeaderButton* saveButton(const QString& key) const { return m_saves.value(key); }
    // The "Salvo" beside a setting (its text is empty until a save).
    QLabel* savedLabel(const QString& key) const { return m_savedLabels.value(key); }

private:
    void refresh();
    void refreshSaved();

    AdminConsole& m_console;
    QMap<QString, QLineEdit*> m_fields;
    QLineEdit* m_first = nullptr;
    QMap<QString, HeaderButton*> m_saves;
    QMap<QString, QLabel*> m_savedLabels;
};

class AuditModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    void setRows(const QList<AuditEntry>& rows);
    // The four cells of a row: the action, when, the administrator, the account.
    static QStringList cells(const AuditEntry& entry);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<AuditEntry> m_rows;
    QList<QStringList> m_cells;
};

class AuditPage : public QWidget {
    Q_OBJECT
public:
    explicit AuditPage(AdminConsole& console, QWidget* parent = nullptr);

    QComboBox* accountPicker() const { return m_accounts; }
    HeaderButton* refreshButton() const { return m_refresh; }
    QTableView* table() const { return m_table; }
    AuditModel* model() const { return m_model; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshChoices();
    void measureColumns();
    void layoutColumns();

    AdminConsole& m_console;
    QComboBox* m_accounts;
    HeaderButton* m_refresh;
    QTableView* m_table;
    AuditModel* m_model;
    QList<int> m_needs;  // each column's width to show its title and cells whole
};

class InvitesPage : public QWidget {
    Q_OBJECT
public:
    explicit InvitesPage(AdminConsole& console, QWidget* parent = nullptr);

    QLabel* noteLabel() const { return m_note; }
    QLineEdit* emailField() const { return m_email; }
    HeaderButton* inviteButton() const { return m_invite; }
    // The rows as shown: the e-mail and the state; the cancel buttons by e-mail.
    QList<QPair<QString, QString>> rows() const { return m_shown; }
    HeaderButton* cancelButton(const QString& email) const { return m_cancels.value(email); }

protected:
    bool event(QEvent* event) override;

private:
    void refreshRows();
    void refreshField();
    void refreshNote();

    AdminConsole& m_console;
    QLabel* m_note;
    QLineEdit* m_email;
    HeaderButton* m_invite;
    QWidget* m_card;
    QVBoxLayout* m_list;
    QList<QPair<QString, QString>> m_shown;
    QMap<QString, HeaderButton*> m_cancels;
};

}  // namespace zavora
