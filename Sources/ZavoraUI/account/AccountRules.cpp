// The account section's decisions (see AccountRules.h).
#include "ZavoraUI/account/AccountRules.h"

#include <algorithm>
#include <cmath>

#include "ZavoraUI/kit/Fmt.h"
#include "cloud/AccountRecords.h"
#include "cloud/CloudError.h"

namespace zavora::AccountRules {

namespace {

// Turns the sync driver's values into what the account section shows: the kind of rows, the
// Portuguese texts, the bar's geometry and colour, and the check on a typed e-mail. The functions
// keep no state, so a widget can call them again on every refresh. A missing profile is a normal
// input that yields a placeholder, false or none.
QString trimmedBlanks(const QString& text) {
    qsizetype a = 0, b = text.size();
    while (a < b && (text[a] == u' ' || text[a] == u'\t')) ++a;
    while (b > a && (text[b - 1] == u' ' || text[b - 1] == u'\t')) --b;
    // When the text is all blanks the first loop ends with a equal to b, and the result is empty.
    // For two spaces, "a" and a tab, a is 2 and b is 3, which leaves "a".
    return text.mid(a, b - a);
}

QString planWord(const CloudProfile& p) {
    return p.plan == QLatin1String("pro") ? QStringLiteral("Pro") : QStringLiteral("Grátis");
}

}  // namespace

// The order matters: a missing driver hides the other two answers, and a missing backend hides the
// login.
Rows rowsFor(bool hasDriver, bool configured, bool signedIn) {
    if (!hasDriver) return Rows::demo;
    if (!configured) return Rows::noCloud;
    if (!signedIn) return Rows::signedOut;
    return Rows::signedIn;
}

QString planPill(const std::optional<CloudProfile>& profile) {
    if (!profile) return QStringLiteral("…");
    return planWord(*profile);
}

bool adminPill(const std::optional<CloudProfile>& profile) {
    return profile && profile->role == QLatin1String("admin");
}

QString name(const std::optional<CloudProfile>& profile) {
    if (!profile || !profile->name) return QStringLiteral("—");
    return *profile->name;
}

QString usage(const std::optional<CloudProfile>& profile) {
    if (!profile) return QStringLiteral("Lendo…");
    const CloudProfile& p = *profile;
    const QString counts =
        QString::number(p.records) + QStringLiteral(" registros e ") + QString::number(p.files);
    // An absent, zero or negative limit counts as no limit, so the text gives only the size in
    // use.
    if (!p.limitBytes || *p.limitBytes <= 0) {
        return counts + QStringLiteral(" arquivos na nuvem (") + CloudSize::text(p.bytes) +
               QStringLiteral(").");
    }
    return counts + QStringLiteral(" arquivos: ") + CloudSize::text(p.bytes) +
           QStringLiteral(" de ") + CloudSize::text(*p.limitBytes) + QStringLiteral(" do plano ") +
           planWord(p) + u'.';
}

std::optional<double> usageFraction(const std::optional<CloudProfile>& profile) {
    if (!profile) return std::nullopt;
    return profile->usedFraction();
}

double Bar::fill(double fraction) {
    // The negated comparison also catches NaN, for which every ordering test is false. A share of
    // 0.01 gives 2.8 px, 0.5 gives 70 and 1.3 gives 140.
    if (!(fraction > 0.02)) return width * 0.02;  // NaN too
    return width * std::min(fraction, 1.0);
}

bool Bar::red(double fraction) { return fraction >= 0.9; }

QString Bar::tooltip(double fraction) {
    // A fraction of 0.125 becomes 12.5 and then 13. An infinite or NaN value leaves the digits
    // out.
    const double percent = std::round(fraction * 100);  // halves away from zero
    const QString digits = std::isfinite(percent) ? QString::number(percent, 'f', 0) : QString();
    return digits + QStringLiteral("% do espaço do plano");
}

QString secondStepDetail(SecondStep state) {
    switch (state) {
        case SecondStep::unknown:
            return QStringLiteral("Lendo…");
        case SecondStep::on:
            return QStringLiteral(
                "Ligada: um código do app autenticador confirma a troca de senha e a exclusão da "
                "conta.");
        case SecondStep::off:
            return QStringLiteral("Desligada: a senha basta para entrar e mudar a conta.");
        case SecondStep::unreadable:
            return QStringLiteral("Não deu para ler agora.");
    }
    return {};
}

bool emailMatches(const QString& typed, const std::optional<QString>& email) {
    const QString t = trimmedBlanks(typed).toLower();
    // The test for empty text comes first, so that an empty field can't match an account whose
    // e-mail is absent.
    return !t.isEmpty() && t == email.value_or(QString()).toLower();
}

QString leaveQuestion(qint64 pending) {
    // One pending change needs the singular wording; other counts take the plural.
    if (pending == 1) return QStringLiteral("Há 1 mudança que ainda não subiu. Sair mesmo assim?");
    return QStringLiteral("Há ") + QString::number(pending) +
           QStringLiteral(" mudanças que ainda não subiram. Sair mesmo assim?");
}

QString failureText(const std::exception& error) {
    return Fmt::sentence(CloudError::from(error).message());
}

QString failureText(std::exception_ptr error) {
    return Fmt::sentence(CloudError::from(error).message());
}

}  // namespace zavora::AccountRules
