// The step table.
#include "ZavoraUI/entry/EntrySteps.h"

#include "cloud/CloudLogin.h"

namespace zavora::EntrySteps {

namespace {
// Shared by the three code steps in subtitle(). The address goes in exactly as passed, with no
// trimming, and the full stop follows it directly.
QString codeStepText(const QString& email) {
    return QStringLiteral("Digite o código de 6 dígitos que chegou em ") + email + u'.';
}
// Used by two branches of links(), so the way back to the password reads the same on each step
// that offers it.
const QString backToPassword = QStringLiteral("Voltar para entrar com senha");
}  // namespace

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference. It repeats the enum by hand in flow order: a new EntryStep has to be added here too,
// as nothing checks that the list is complete.
const QList<EntryStep>& all() {
    static const QList<EntryStep> list{EntryStep::signIn,        EntryStep::codeEmail,
                                       EntryStep::codeDigits,    EntryStep::create,
                                       EntryStep::confirmSignUp, EntryStep::recoverEmail,
                                       EntryStep::recoverCode,   EntryStep::recoverPassword};
    return list;
}

// There is no default case, so a compiler that warns about unhandled enum values can point out a
// new step. The digits in the recovery names match recoveryNumber() and make those names sort in
// flow order.
QString slug(EntryStep step) {
    switch (step) {
        case EntryStep::signIn:
            return QStringLiteral("entrar");
        case EntryStep::codeEmail:
            return QStringLiteral("codigo-email");
        case EntryStep::codeDigits:
            return QStringLiteral("codigo-digitos");
        case EntryStep::create:
            return QStringLiteral("criar-conta");
        case EntryStep::confirmSignUp:
            return QStringLiteral("confirmar-email");
        case EntryStep::recoverEmail:
            return QStringLiteral("recuperar-1-email");
        case EntryStep::recoverCode:
            return QStringLiteral("recuperar-2-codigo");
        case EntryStep::recoverPassword:
            return QStringLiteral("recuperar-3-senha");
    }
    // Reached only by a value outside the enum; the result is then a null string.
    return {};
}

// Steps of one flow share a title: both halves of the code sign-in, and all three recovery steps,
// which recoveryNumber() tells apart.
QString title(EntryStep step) {
    switch (step) {
        case EntryStep::signIn:
            return QStringLiteral("Entrar");
        case EntryStep::codeEmail:
        case EntryStep::codeDigits:
            return QStringLiteral("Entrar com código");
        case EntryStep::create:
            return QStringLiteral("Criar conta");
        case EntryStep::confirmSignUp:
            return QStringLiteral("Confirme seu e-mail");
        case EntryStep::recoverEmail:
        case EntryStep::recoverCode:
        case EntryStep::recoverPassword:
            return QStringLiteral("Recuperar a senha");
    }
    return {};
}

// Only the three code steps use the address; for the others the argument has no effect.
QString subtitle(EntryStep step, const QString& email) {
    switch (step) {
        case EntryStep::signIn:
            return QStringLiteral(
                "Use a conta do Velmora. Depois do primeiro login, o app funciona sem internet.");
        case EntryStep::codeEmail:
            return QStringLiteral("Vamos mandar um código de 6 dígitos para o seu e-mail.");
        case EntryStep::create:
            // True whether sign-up is open or by invitation (the card cannot know before the
            // login); an address that was not invited is refused with its own text.
            return QStringLiteral(
                "Crie a conta com o seu e-mail. Se o cadastro estiver só por convite, use o "
                "e-mail que recebeu o convite.");
        case EntryStep::recoverEmail:
            return QStringLiteral("Informe o e-mail da conta para receber um código.");
        case EntryStep::recoverPassword:
            return QStringLiteral("Escolha a senha nova.");
        case EntryStep::codeDigits:
        case EntryStep::confirmSignUp:
        case EntryStep::recoverCode:
            return codeStepText(email);
    }
    return {};
}

QString buttonTitle(EntryStep step) {
    switch (step) {
        case EntryStep::signIn:
            return QStringLiteral("Entrar");
        case EntryStep::codeEmail:
        case EntryStep::recoverEmail:
            return QStringLiteral("Enviar código");
        case EntryStep::codeDigits:
        case EntryStep::confirmSignUp:
        case EntryStep::recoverCode:
            return QStringLiteral("Confirmar");
        case EntryStep::create:
            return QStringLiteral("Criar conta");
        case EntryStep::recoverPassword:
            // The text promises both actions because runStep() emits signedIn as soon as
            // setPassword() returns: the session already came from confirming the recovery code.
            return QStringLiteral("Salvar senha e entrar");
    }
    return {};
}

// Unlike the text tables this switch has a default, so a new step silently gets no number.
std::optional<int> recoveryNumber(EntryStep step) {
    switch (step) {
        case EntryStep::recoverEmail:
            return 1;
        case EntryStep::recoverCode:
            return 2;
        case EntryStep::recoverPassword:
            return 3;
        default:
            return std::nullopt;
    }
}

// The same three steps take codeStepText() in subtitle() and the six-character test in canGo(); a
// new code step must join all three places.
bool isCodeStep(EntryStep step) {
    return step == EntryStep::codeDigits || step == EntryStep::confirmSignUp ||
           step == EntryStep::recoverCode;
}

// The code steps have no address field, yet runStep() still sends the address along with the code,
// so the value typed on the earlier step has to be kept until then.
bool hasEmail(EntryStep step) {
    return step == EntryStep::signIn || step == EntryStep::codeEmail || step == EntryStep::create ||
           step == EntryStep::recoverEmail;
}

bool hasPassword(EntryStep step) {
    return step == EntryStep::signIn || step == EntryStep::create ||
           step == EntryStep::recoverPassword;
}

// The name is optional: Input does not carry it and canGo() never asks for it.
bool hasName(EntryStep step) { return step == EntryStep::create; }

// These are the hasPassword() steps without signIn, and the same two where canGo() applies the
// password rules. An existing password is not measured against them.
bool asksNewPassword(EntryStep step) {
    return step == EntryStep::create || step == EntryStep::recoverPassword;
}

// signIn needs its own case, since the default would give it a link to itself.
QList<Link> links(EntryStep step) {
    switch (step) {
        case EntryStep::signIn:
            return {{QStringLiteral("Entrar com código por e-mail"), EntryStep::codeEmail},
                    {QStringLiteral("Esqueci a senha"), EntryStep::recoverEmail},
                    {QStringLiteral("Criar conta"), EntryStep::create}};
        case EntryStep::codeDigits:
            // The third value sets clearsCode: digits sent to the old address are no use once
            // another one is entered.
            return {{QStringLiteral("Usar outro e-mail"), EntryStep::codeEmail, true},
                    {backToPassword, EntryStep::signIn}};
        default:
            return {{backToPassword, EntryStep::signIn}};
    }
}

bool emailOK(const QString& email) {
    qsizetype start = 0;
    qsizetype end = email.size();
    // The tab is named apart because Unicode classes it as a control character, not as a space
    // separator; the category also covers the no-break space.
    const auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    while (start < end && blank(email[start])) ++start;
    while (end > start && blank(email[end - 1])) --end;
    // A view into the caller's string, so nothing is copied; it must not outlive this call.
    const QStringView trimmed = QStringView(email).mid(start, end - start);
    return trimmed.contains(u'@') && trimmed.contains(u'.') && !trimmed.contains(u' ');
}

// The order is fixed as length, letters, digits, and callers read the result by position. canGo()
// asks the same CloudLogin check, so the rules shown and the button cannot disagree.
std::array<bool, 3> passwordRules(const QString& password) {
    const CloudLogin::PasswordFlags c = CloudLogin::passwordChecks(password);
    return {c.length, c.letters, c.digits};
}

// Busy is tested before anything else, so a second operation cannot start while one is pending;
// runStep() and runResend() clear it when they end, after a failure as well.
bool canGo(EntryStep step, const Input& in) {
    if (in.busy) return false;
    const auto newPasswordOK = [&] {
        const CloudLogin::PasswordFlags c = CloudLogin::passwordChecks(in.password);
        return c.length && c.letters && c.digits;
    };
    switch (step) {
        case EntryStep::signIn:
            // Any non-empty password will do here, because the rules apply only to new ones.
            return emailOK(in.email) && !in.password.isEmpty();
        case EntryStep::codeEmail:
        case EntryStep::recoverEmail:
            return emailOK(in.email);
        case EntryStep::create:
            return emailOK(in.email) && newPasswordOK() && in.terms;
        case EntryStep::recoverPassword:
            return newPasswordOK();
        case EntryStep::codeDigits:
        case EntryStep::confirmSignUp:
        case EntryStep::recoverCode:
            // Only the length counts: five characters keep the button off and six turn it on,
            // whatever they are.
            return in.code.size() == 6;
    }
    return false;
}

// Formats the number as given, with no lower limit; the counting itself is left to the caller.
QString resendCountdown(qint64 seconds) {
    return QStringLiteral("Reenviar código em ") + QString::number(seconds) + QStringLiteral(" s");
}

}  // namespace zavora::EntrySteps
