// The sign-in card's steps and the decisions that need no widget: what each step is called and
// says, which button and links it has, whether the typed e-mail looks like an address, and when
// the main button may start the step's operation. The card (EntryCard) only shows what these
// say; the tables are tested on their own.
#pragma once

#include <QList>
#include <QString>
#include <array>
#include <optional>

namespace zavora {

enum class EntryStep {
    signIn,           // e-mail and password; the hub every other step returns to
    codeEmail,        // the address a sign-in code is sent to
    codeDigits,       // the six digits of the sign-in code
    create,           // an invited person's new account
    confirmSignUp,    // the code that confirms a new account's address
    recoverEmail,     // recovery 1 of 3: the account's address
    recoverCode,      // recovery 2 of 3: the code
    recoverPassword,  // recovery 3 of 3: the new password
};

namespace EntrySteps {

const QList<EntryStep>& all();
// A short ASCII name, for file names of pictures and test names.
QString slug(EntryStep step);

QString title(EntryStep step);
// The explanation under the title; the code steps name the address as typed.
QString subtitle(EntryStep step, const QString& email);
QString buttonTitle(EntryStep step);
// 1, 2 or 3 on the recovery steps (shown as "N · 3"), none elsewhere.
std::optional<int> recoveryNumber(EntryStep step);

bool isCodeStep(EntryStep step);
bool hasEmail(EntryStep step);
bool hasPassword(EntryStep step);
bool hasName(EntryStep step);
// The password field of this step asks for a new password (rules shown, "Senha nova").
bool asksNewPassword(EntryStep step);

// A link under the main button: its text and where it leads; `clearsCode` empties the code.
struct Link {
    QString title;
    EntryStep to;
    bool clearsCode = false;
    bool operator==(const Link&) const = default;
};
QList<Link> links(EntryStep step);

// Spaces and tabs trimmed at both ends (line breaks stay), the rest must hold "@" and "." and no
// space.
bool emailOK(const QString& email);

struct Input {
    QString email;
    QString password;
    QString code;
    bool terms = false;
    bool busy = false;
};
// The three password rules (8 or more characters, a letter, a number) of the sign-in model.
std::array<bool, 3> passwordRules(const QString& password);
// May the step's operation start with this input.
bool canGo(EntryStep step, const Input& input);

inline const QString offlineText =
    QStringLiteral("Sem internet. Para entrar, conecte-se; depois o app funciona offline.");
inline const QString confirmedByLink = QStringLiteral("Já confirmei pelo link");
inline const QString confirmedInfo = QStringLiteral("Entre com seu e-mail e senha.");
inline const QString resentInfo = QStringLiteral("Código reenviado.");
inline const QString resendTitle = QStringLiteral("Reenviar código");
// "Reenviar código em N s".
QString resendCountdown(qint64 seconds);

}  // namespace EntrySteps

}  // namespace zavora
