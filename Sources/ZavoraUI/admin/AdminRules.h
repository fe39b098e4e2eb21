// What the administration console decides, as free functions: its sections (raw values, titles,
// icons), the gate of the second login step, the console's title, the date text of every table,
// the cells of an account row, the facts and buttons of an account's detail, the questions asked
// before a change, whether an account read back is the one that was changed, the second step's
// code, and the invitations' texts. The console's widgets draw what these return.
//
// Dates come from the backend as ISO 8601 texts. Only a date with a time and a zone is read
// ("2024-05-01T12:34:56Z", with or without a fraction, or with an offset such as "-03:00");
// anything else, and an absent date, reads "—": a text that is not a date is never shown as one.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <optional>

#include "ZavoraUI/nav/Sections.h"
#include "cloud/AdminApi.h"
#include "cloud/CloudSyncTypes.h"

namespace zavora {

namespace AdminSections {
const QList<AdminSection>& all();
QString rawValue(AdminSection s);
// Exactly the four raw values; any other text (another letter case too) is none.
std::optional<AdminSection> fromRaw(const QString& raw);
QString title(AdminSection s);  // the sidebar's and the console's
QString icon(AdminSection s);
}  // namespace AdminSections

namespace AdminRules {

// Passed when the profile is loaded and says the login passed the second step.
bool gatePassed(const std::optional<CloudProfile>& profile);
// "Segunda etapa de login" behind the gate; the selected account's e-mail in the accounts
// section; else the section's title.
QString title(bool gate, AdminSection section, const std::optional<AdminUser>& selected);

// "dd/MM/yyyy HH:mm" in `zone` (the computer's own when none is given); "—" for an absent or
// empty text; a text that is not an ISO 8601 date with a time and a zone as it came.
QString day(const std::optional<QString>& text, const std::optional<QTimeZone>& zone = {});

// An account row: the e-mail with its tags, the plan, the records, the space, the last login.
QString emailWithTags(const AdminUser& user);
QStringList cells(const AdminUser& user);
QStringList headers();
// The e-mail of a row's first cell and its tags ("  · admin…"), apart: the tags are drawn whole
// and only the e-mail gives way when the column is short.
QPair<QString, QString> splitTags(const QString& emailWithTags);

// The widths of a table's columns in `available` pixels, given what each needs to show its title
// and every cell whole (`needs`) and their order of importance (`importance`, column indexes, the
// most important first): every column its need and the most important one the room left over.
// While the needs do not fit, the least important columns give way (width 0: hidden), down to the
// two most important; the most important then takes what the other leaves.
QList<int> columnRoom(const QList<int>& needs, const QList<int>& importance, int available);

QString roleLabel(const AdminUser& user);
// "Desativada", "E-mail não confirmado" (an account that never typed its sign-up code) or "Ativa".
QString situation(const AdminUser& user);
QString secondStep(const AdminUser& user);
// The detail's facts, in order: (label, value).
QList<QPair<QString, QString>> facts(const AdminUser& user);

// The changes an administrator makes to an account, each behind a question.
enum class Change { plan, role, login };
QString buttonTitle(Change change, const AdminUser& user);
QString question(Change change, const AdminUser& user);
// The account's own id, as the signed-in session knows it: the role and login buttons go.
bool ownAccount(const AdminUser& user, const std::optional<QString>& sessionUser);
// An account read back after a change is shown only when it is the account that was changed.
bool readBack(const QString& asked, const AdminUser& got);

// The second step's code: the ASCII digits of what was typed; it is sent only with six.
QString codeDigits(const QString& typed);
bool codeReady(const QString& typed);

// The accounts table when no account passes the search and the plan filter.
QString noAccounts(const QString& search, const QString& plan);

// An audit row's details (compact JSON from the server) as lines "Campo: valor"; empty when
// there are none.
QString auditDetail(const QString& json);

// A setting's placeholder: what the field takes (for the minimum version, this app's version).
QString settingPlaceholder(const QString& key, const std::optional<QString>& appVersion);
// Saving `value` as the minimum version stops this copy of the program (and every older one):
// asked first.
bool stopsThisCopy(const QString& key, const QString& value,
                   const std::optional<QString>& appVersion);
QString minimumVersionQuestion(const QString& value, const QString& appVersion);

// "Convidar" needs an "@" somewhere in the text.
bool canInvite(const QString& text);
// The invitations page's note, by the "cadastro" setting (absent: sign-up is open).
QString invitesNote(const std::optional<QString>& signUp);
// "usado em <day>" once used, else "enviado em <day>".
QString inviteState(const InviteRow& row, const std::optional<QTimeZone>& zone = {});

// The texts of the console.
namespace Text {
inline const QString gateTitle = QStringLiteral("Segunda etapa de login");
inline const QString readingAccounts = QStringLiteral("Lendo as contas…");
inline const QString readingAudit = QStringLiteral("Lendo a auditoria…");
inline const QString readingInvites = QStringLiteral("Lendo os convites…");
inline const QString saving = QStringLiteral("Salvando…");
inline const QString preparing = QStringLiteral("Preparando o cadastro…");
inline const QString checking = QStringLiteral("Conferindo o código…");
inline const QString inviting = QStringLiteral("Convidando…");
inline const QString cancelling = QStringLiteral("Cancelando…");
inline const QString enrolFirst = QStringLiteral("Cadastre o app autenticador primeiro.");
inline const QString notReadBack = QStringLiteral(
    "A mudança foi feita, mas não consegui ler a conta de novo. Volte às contas e clique em "
    "Atualizar.");
inline const QString factorName = QStringLiteral("Velmora");
inline const QString saved = QStringLiteral("Salvo");
}  // namespace Text

}  // namespace AdminRules

}  // namespace zavora
