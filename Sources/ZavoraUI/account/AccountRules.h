// What the account section of the settings page decides, as free functions over the sync
// driver's values: which rows it shows, the plan pill, the usage line and its bar, the name shown,
// whether a typed e-mail confirms the deletion, the sign-out question, and the text of a failure.
// The widgets (AccountRows, SignedInRows, UsageBar) only draw what these return.
//
// Every text that names the platform says "computador": the system runs on any Linux computer,
// and the account is the same on all of the user's computers.
#pragma once

#include <QString>
#include <exception>
#include <optional>

#include "cloud/CloudSyncTypes.h"

namespace zavora::AccountRules {

// The section's content: no sync driver (demo mode), no backend set up, no login, signed in.
enum class Rows { demo, noCloud, signedOut, signedIn };
Rows rowsFor(bool hasDriver, bool configured, bool signedIn);

// "…" without a profile, "Pro" for the plan "pro", "Grátis" for any other.
QString planPill(const std::optional<CloudProfile>& profile);
// The "Admin" pill: only for the role "admin", exactly.
bool adminPill(const std::optional<CloudProfile>& profile);
// The profile's name, "—" without one.
QString name(const std::optional<CloudProfile>& profile);

// "Lendo…" without a profile; "N registros e M arquivos na nuvem (SIZE)." without a positive
// limit; "N registros e M arquivos: SIZE de LIMIT do plano Pro|Grátis." with one.
QString usage(const std::optional<CloudProfile>& profile);
// The share of the plan's space in use; none (no bar) without a profile or a positive limit.
std::optional<double> usageFraction(const std::optional<CloudProfile>& profile);

namespace Bar {
constexpr double width = 140;
constexpr double height = 6;
// The fill's width: the share of the bar (at most all of it), never less than 2 % of it.
double fill(double fraction);
// Red from 90 % on.
bool red(double fraction);
// "N% do espaço do plano", the percentage rounded half away from zero.
QString tooltip(double fraction);
}  // namespace Bar

// Whether the account has an authenticator app enrolled (a verified second factor): not read yet,
// on, off, or not readable now.
enum class SecondStep { unknown, on, off, unreadable };
QString secondStepDetail(SecondStep state);

// The typed e-mail, spaces and tabs trimmed at both ends and lower-cased, is not empty and equals
// the account's e-mail lower-cased (an absent e-mail counts as empty). Nothing else is removed.
bool emailMatches(const QString& typed, const std::optional<QString>& email);

// The sign-out question while changes are still waiting after the sync.
QString leaveQuestion(qint64 pending);

// A failure as the user reads it: a cloud failure's own text, any other error's description, as a
// sentence (capital first letter, full stop).
QString failureText(const std::exception& error);
QString failureText(std::exception_ptr error);

// The section's texts.
namespace Text {
inline const QString demo = QStringLiteral("Indisponível no modo demonstração.");
inline const QString noCloud =
    QStringLiteral("Ainda não ligada. Tudo fica neste computador e o app funciona sem internet.");
inline const QString onlyHere = QStringLiteral("só neste computador");
inline const QString signedOut = QStringLiteral("Sem login. Feche esta janela e entre de novo.");
inline const QString accountDetail = QStringLiteral("Conta Velmora deste computador.");
inline const QString nameDetail =
    QStringLiteral("Aparece para você em todos os seus computadores.");
inline const QString passwordDetail = QStringLiteral("Para entrar em todos os seus computadores.");
inline const QString secondStepTitle = QStringLiteral("Segunda etapa de login");
inline const QString passwordChanged =
    QStringLiteral("Senha trocada. Use a nova da próxima vez que entrar.");
inline const QString leaveDetail = QStringLiteral(
    "Os dados continuam neste computador. Ao entrar de novo, a sincronização continua de onde "
    "parou.");
inline const QString leaveMessage =
    QStringLiteral("Elas continuam guardadas neste computador e sobem quando você entrar de novo.");
inline const QString deleteDetail =
    QStringLiteral("Apaga a conta e tudo dela na nuvem. Não dá para desfazer.");
inline const QString deleteExplanation = QStringLiteral(
    "Apaga para sempre, na nuvem, as sessões, os arquivos e o login desta conta. Os dados que "
    "estão neste computador continuam aqui. Para confirmar, digite o e-mail da conta.");
}  // namespace Text

}  // namespace zavora::AccountRules
