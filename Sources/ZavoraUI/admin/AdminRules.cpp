// The console's decisions (see AdminRules.h).
#include "ZavoraUI/admin/AdminRules.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <cmath>
#include <numeric>

#include "cloud/AccountRecords.h"
#include "cloud/CloudLogin.h"

namespace zavora {

// Turns accounts, audit rows, settings and invitations into the Portuguese texts and yes-or-no
// answers that the console shows, keeping nothing between calls but constant tables. Dates pass
// through day(), which relies on parseInstant() and falls back to the text received; account
// cells, facts and invitation states build on it. Audit details go through auditDetail(), which
// names fields with detailField() and words values with detailValue(). Button titles and questions
// test the same account fields, so both must be given the same account to agree.
const QList<AdminSection>& AdminSections::all() {
    static const QList<AdminSection> sections = {AdminSection::users, AdminSection::config,
                                                 AdminSection::audit, AdminSection::invites};
    return sections;
}

QString AdminSections::rawValue(AdminSection s) {
    switch (s) {
        case AdminSection::users:
            return QStringLiteral("users");
        case AdminSection::config:
            return QStringLiteral("config");
        case AdminSection::audit:
            return QStringLiteral("audit");
        case AdminSection::invites:
            return QStringLiteral("invites");
    }
    // Reached only by a value outside the four cases, which a cast from int can produce; the
    // result is then a null string.
    return {};
}

// Searches all() by rawValue(), so reading and writing share one spelling. A section left out of
// all() would not be found here, even with a raw value of its own.
std::optional<AdminSection> AdminSections::fromRaw(const QString& raw) {
    for (const AdminSection s : all()) {
        if (rawValue(s) == raw) return s;
    }
    return std::nullopt;
}

QString AdminSections::title(AdminSection s) {
    switch (s) {
        case AdminSection::users:
            return QStringLiteral("Usuários");
        case AdminSection::config:
            return QStringLiteral("Configurações do app");
        case AdminSection::audit:
            return QStringLiteral("Auditoria");
        case AdminSection::invites:
            return QStringLiteral("Convites");
    }
    return {};
}

QString AdminSections::icon(AdminSection s) {
    switch (s) {
        case AdminSection::users:
            return QStringLiteral("person.2");
        case AdminSection::config:
            return QStringLiteral("slider.horizontal.3");
        case AdminSection::audit:
            return QStringLiteral("clock.arrow.circlepath");
        case AdminSection::invites:
            return QStringLiteral("envelope");
    }
    return {};
}

namespace AdminRules {

namespace {

// An ISO 8601 date with a time and a zone; the fraction of a second may have any length.
std::optional<QDateTime> parseInstant(const QString& text) {
    // Groups 1 to 6 are the date and time, 7 the fraction, 8 a "Z", and 9 to 11 the offset's sign,
    // hours and minutes. Seconds and a zone are required; \z, unlike $, also refuses a trailing
    // line break.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^([0-9]{4})-([0-9]{2})-([0-9]{2})[Tt])") +
        QStringLiteral(R"(([0-9]{2}):([0-9]{2}):([0-9]{2})(?:\.([0-9]+))?)") +
        QStringLiteral(R"((?:([Zz])|([+-])([0-9]{2}):([0-9]{2}))\z)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const auto n = [&m](int i) { return m.captured(i).toInt(); };
    const QDate date(n(1), n(2), n(3));
    // Padding before the cut makes milliseconds from any length: no fraction gives 0, "5" becomes
    // "5000" and then 500, "123456" is cut to 123.
    const QString fraction = m.captured(7) + QStringLiteral("000");
    const int ms = fraction.left(3).toInt();
    const QTime time(n(4), n(5), n(6), ms);
    // The pattern checks only digit counts, so a 30 February or an hour 24 is stopped here.
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    int offset = 0;
    // The pattern demands either "Z" or an offset, so an empty group 8 means an offset was
    // matched. "-03:00" gives (3 * 3600 + 0) * -1 = -10800 seconds; "Z" leaves 0.
    if (m.captured(8).isEmpty()) {
        if (n(10) > 23 || n(11) > 59) return std::nullopt;
        offset = (n(10) * 3600 + n(11) * 60) * (m.captured(9) == QLatin1String("-") ? -1 : 1);
    }
    const QDateTime at(date, time, QTimeZone(offset));
    // An offset such as "+23:59" passes the check above but lies beyond what QTimeZone accepts,
    // which makes the date-time invalid.
    if (!at.isValid()) return std::nullopt;
    return at;
}

QString digits(qint64 n) { return QString::number(n); }

// The server's "sessoes" counts the account's open sign-in sessions (not its kart sessions, which
// are among the records): the fact names them, so nobody reads them as laps driven.
QString logins(qint64 n) {
    return digits(n) + (n == 1 ? QStringLiteral(" sessão de login aberta")
                               : QStringLiteral(" sessões de login abertas"));
}

}  // namespace

// A profile not loaded yet and one that lacks the second-factor answer both count as not passed.
bool gatePassed(const std::optional<CloudProfile>& profile) {
    return profile && profile->secondFactor.value_or(false);
}

// The gate is tested first, so no account's e-mail is the title while it is closed. A selection
// kept from the accounts section is ignored in the others.
QString title(bool gate, AdminSection section, const std::optional<AdminUser>& selected) {
    if (!gate) return Text::gateTitle;
    if (section == AdminSection::users && selected) return selected->email;
    return AdminSections::title(section);
}

// For example, "2024-05-01T12:34:56Z" in a zone three hours behind UTC gives "01/05/2024 09:34":
// the day may change with the zone, and the seconds are dropped.
QString day(const std::optional<QString>& text, const std::optional<QTimeZone>& zone) {
    if (!text || text->isEmpty()) return QStringLiteral("—");
    const std::optional<QDateTime> at = parseInstant(*text);
    if (!at) return *text;  // shown as the server sent it
    const QDateTime local = zone ? at->toTimeZone(*zone) : at->toLocalTime();
    return local.toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

// Each tag starts with the two spaces and dot that splitTags() searches for, so the separator must
// change in both. Tags add up: a disabled administrator gets "  · admin  · desativada".
QString emailWithTags(const AdminUser& user) {
    QString out = user.email;
    if (user.isAdmin()) out += QStringLiteral("  · admin");
    if (user.disabled) out += QStringLiteral("  · desativada");
    if (!user.confirmed) out += QStringLiteral("  · não confirmada");
    return out;
}

// Cuts at the first separator and leaves it with the tags, so joining the two parts restores the
// text.
QPair<QString, QString> splitTags(const QString& text) {
    const qsizetype at = text.indexOf(QStringLiteral("  · "));
    if (at < 0) return {text, QString()};
    return {text.left(at), text.mid(at)};
}

// Needs {200, 50, 60} with importance {0, 2, 1} in 230 pixels: the total of 310 is too much,
// column 1 drops to 0, and column 0 gets 230 - 60 = 170, giving {170, 0, 60}. The entries of
// importance must be valid indexes into needs.
QList<int> columnRoom(const QList<int>& needs, const QList<int>& importance, int available) {
    QList<int> widths = needs;
    const auto used = [&widths] { return std::accumulate(widths.begin(), widths.end(), 0); };
    // The total is summed again at each step, so hiding stops as soon as the rest fits. The bound
    // of 2 protects the two most important columns.
    for (qsizetype i = importance.size() - 1; i >= 2 && used() > available; --i)
        widths[importance[i]] = 0;
    // Without an order there is no column to stretch, and first() must not be called on an empty
    // list.
    if (importance.isEmpty()) return widths;
    const int first = importance.first();
    // Takes whatever the other columns leave, whether more or less than its own need; the floor of
    // 0 matters when the others alone exceed the space.
    widths[first] = std::max(0, available - (used() - widths[first]));
    return widths;
}

QStringList headers() {
    return {QStringLiteral("E-mail"), QStringLiteral("Plano"), QStringLiteral("Registros"),
            QStringLiteral("Espaço"), QStringLiteral("Último login")};
}

// Must keep the order of headers(), since the two lists are matched by position.
QStringList cells(const AdminUser& user) {
    return {emailWithTags(user), user.planLabel(), digits(user.records),
            CloudSize::text(user.bytes), day(user.lastLogin)};
}

QString roleLabel(const AdminUser& user) {
    return user.isAdmin() ? QStringLiteral("Admin") : QStringLiteral("Usuário");
}

// Disabled wins over unconfirmed: an account that is both reads "Desativada" here, while
// emailWithTags() shows both tags.
QString situation(const AdminUser& user) {
    if (user.disabled) return QStringLiteral("Desativada");
    return user.confirmed ? QStringLiteral("Ativa") : QStringLiteral("E-mail não confirmado");
}

QString secondStep(const AdminUser& user) {
    return user.secondFactor ? QStringLiteral("Sim") : QStringLiteral("Não");
}

QList<QPair<QString, QString>> facts(const AdminUser& u) {
    QString plan = u.planLabel();
    if (u.planUntil) plan += QStringLiteral(" até ") + day(u.planUntil);
    QString files = digits(u.files) + QStringLiteral(" · ") + CloudSize::text(u.bytes);
    // With a limit below 1 the line ends at the space used, with no " de " part.
    if (u.limitBytes >= 1) files += QStringLiteral(" de ") + CloudSize::text(u.limitBytes);
    return {
        {QStringLiteral("Nome"), u.name.value_or(QStringLiteral("—"))},
        {QStringLiteral("Plano"), plan},
        {QStringLiteral("Papel"), roleLabel(u)},
        {QStringLiteral("Situação"), situation(u)},
        {QStringLiteral("Segunda etapa"), secondStep(u)},
        {QStringLiteral("Criada em"), day(u.created)},
        {QStringLiteral("Último login"), day(u.lastLogin)},
        {QStringLiteral("Última sincronização"), day(u.lastSync)},
        {QStringLiteral("Registros"),
         digits(u.records) + QStringLiteral(" · ") + logins(u.sessions)},
        {QStringLiteral("Arquivos"), files},
    };
}

// Names what the click will do, the reverse of the present state. Any plan other than exactly
// "pro" counts as free and offers "Tornar Pro".
QString buttonTitle(Change change, const AdminUser& u) {
    switch (change) {
        case Change::plan:
            return u.plan == QLatin1String("pro") ? QStringLiteral("Voltar para Grátis")
                                                  : QStringLiteral("Tornar Pro");
        case Change::role:
            return u.isAdmin() ? QStringLiteral("Tirar admin") : QStringLiteral("Tornar admin");
        case Change::login:
            return u.disabled ? QStringLiteral("Reativar") : QStringLiteral("Desativar");
    }
    return {};
}

// Branches on the same tests as buttonTitle(); changing one alone would make the question
// contradict the button.
QString question(Change change, const AdminUser& u) {
    const QString& email = u.email;
    switch (change) {
        case Change::plan:
            return u.plan == QLatin1String("pro")
                       ? QStringLiteral("Voltar ") + email + QStringLiteral(" para o plano Grátis?")
                       : QStringLiteral("Tornar ") + email + QStringLiteral(" Pro?");
        case Change::role:
            return u.isAdmin() ? QStringLiteral("Tirar o acesso de admin de ") + email + u'?'
                               : QStringLiteral("Dar acesso de admin a ") + email + u'?';
        case Change::login:
            return u.disabled ? QStringLiteral("Reativar ") + email + u'?'
                              : QStringLiteral("Desativar ") + email +
                                    QStringLiteral("? O login fica bloqueado; os dados continuam.");
    }
    return {};
}

// Compares ids, not e-mails; with no session user the answer is false.
bool ownAccount(const AdminUser& user, const std::optional<QString>& sessionUser) {
    return sessionUser && user.id == *sessionUser;
}

// The empty check keeps a missing id from matching an account whose id is also empty.
bool readBack(const QString& asked, const AdminUser& got) {
    return !asked.isEmpty() && got.id == asked;
}

QString codeDigits(const QString& typed) { return CloudLogin::code(typed); }

// Counts digits instead of measuring the text, so "123 456" is ready while seven digits are not.
// Digits of other scripts do not count.
bool codeReady(const QString& typed) {
    int ascii = 0;
    for (const QChar c : typed) {
        if (c >= u'0' && c <= u'9') ++ascii;
    }
    return ascii == 6;
}

// A search takes precedence over the plan filter in the message; one made only of spaces counts as
// no search.
QString noAccounts(const QString& search, const QString& plan) {
    const QString query = search.trimmed();
    if (!query.isEmpty())
        return QStringLiteral("Nenhuma conta encontrada para “") + query + QStringLiteral("”.");
    if (plan == QLatin1String("pro")) return QStringLiteral("Nenhuma conta no plano Pro.");
    if (plan == QLatin1String("gratis")) return QStringLiteral("Nenhuma conta no plano Grátis.");
    return QStringLiteral("Nenhuma conta.");
}

namespace {

QString detailField(const QString& key) {
    static const QMap<QString, QString> names = {
        {QStringLiteral("plano"), QStringLiteral("Plano")},
        {QStringLiteral("ate"), QStringLiteral("Até")},
        {QStringLiteral("papel"), QStringLiteral("Papel")},
        {QStringLiteral("chave"), QStringLiteral("Configuração")},
        {QStringLiteral("valor"), QStringLiteral("Valor")},
        {QStringLiteral("email"), QStringLiteral("E-mail")},
        {QStringLiteral("sha"), QStringLiteral("Arquivo")},
        {QStringLiteral("desde"), QStringLiteral("A partir do registro")},
    };
    // A field without a label here is shown under its own key instead of being dropped.
    return names.value(key, key);
}

// The key matters only for text values; the other types are worded by type alone.
QString detailValue(const QString& key, const QJsonValue& v) {
    switch (v.type()) {
        case QJsonValue::Null:
        case QJsonValue::Undefined:
            return QStringLiteral("—");
        case QJsonValue::Bool:
            return v.toBool() ? QStringLiteral("sim") : QStringLiteral("não");
        case QJsonValue::Double: {
            const double d = v.toDouble();
            // Whole numbers are printed in full: the default format for doubles keeps six
            // significant digits and would show 1048576 as 1.04858e+06. The range is tested before
            // the cast, which is undefined for values qint64 cannot hold; below 9e15 a double
            // still holds each integer exactly.
            if (std::abs(d) < 9e15 && d == std::trunc(d)) return QString::number(qint64(d));
            return QString::number(d);
        }
        case QJsonValue::String: {
            const QString text = v.toString();
            // Worded so that an empty text can be told from a null, which shows a dash.
            if (text.isEmpty()) return QStringLiteral("(vazio)");
            if (key == QLatin1String("plano"))
                return text == QLatin1String("pro") ? QStringLiteral("Pro")
                                                    : QStringLiteral("Grátis");
            if (key == QLatin1String("papel"))
                return text == QLatin1String("admin") ? QStringLiteral("Admin")
                                                      : QStringLiteral("Usuário");
            if (key == QLatin1String("chave")) {
                // A setting absent from the list falls through to the return below and shows its
                // raw key.
                for (const auto& [k, label] : AppConfig::keys())
                    if (k == text) return label;
            }
            return text;
        }
        case QJsonValue::Array:
            // The compact form has no line breaks, which keeps a nested value on its field's
            // single line.
            return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
        case QJsonValue::Object:
            return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    }
    return {};
}

}  // namespace

// For example, {"plano":"pro","ate":null} gives "Até: —" and then "Plano: Pro": QJsonObject
// iterates by sorted key, not in the order received.
QString auditDetail(const QString& json) {
    // A bare value comes wrapped so the reader takes it; an object gives one line per field.
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + json.toUtf8() + ']');
    // Text that does not parse comes back unchanged. The size test covers an empty text, which
    // wraps to "[]", and a list such as "1,2", which wraps to two values.
    if (!doc.isArray() || doc.array().size() != 1) return json;
    const QJsonValue value = doc.array().first();
    // A bare null means no details and gives an empty text, unlike a null inside an object, which
    // keeps its line with a dash.
    if (!value.isObject()) return value.isNull() ? QString() : detailValue(QString(), value);
    QStringList lines;
    const QJsonObject o = value.toObject();
    for (auto it = o.begin(); it != o.end(); ++it)
        lines << detailField(it.key()) + QStringLiteral(": ") + detailValue(it.key(), it.value());
    return lines.join(u'\n');
}

// A key not handled here gets no placeholder. The minimum version's example gains this app's
// version only when that is known, as in "Ex.: 1.4.2 (este app: 1.5.0)".
QString settingPlaceholder(const QString& key, const std::optional<QString>& appVersion) {
    if (key == QLatin1String("aviso_texto"))
        return QStringLiteral("Ex.: Manutenção do servidor sábado às 22h");
    if (key == QLatin1String("aviso_cor")) return QStringLiteral("laranja, vermelho ou cinza");
    if (key == QLatin1String("versao_minima")) {
        QString text = QStringLiteral("Ex.: 1.4.2");
        if (appVersion && !appVersion->isEmpty())
            text += QStringLiteral(" (este app: ") + *appVersion + u')';
        return text;
    }
    if (key == QLatin1String("cadastro")) return QStringLiteral("convite ou aberto");
    if (key == QLatin1String("limite_gratis_mb")) return QStringLiteral("Em MB, ex.: 1024");
    if (key == QLatin1String("limite_pro_mb")) return QStringLiteral("Em MB, ex.: 51200");
    return {};
}

// The key is tested first, so the value of another setting is not compared as a version.
bool stopsThisCopy(const QString& key, const QString& value,
                   const std::optional<QString>& appVersion) {
    return key == QLatin1String("versao_minima") && AppConfig::olderThan(appVersion, value);
}

// The trimming affects only the question's wording; the caller's value is left as it was.
QString minimumVersionQuestion(const QString& value, const QString& appVersion) {
    return QStringLiteral("Salvar a versão mínima ") + value.trimmed() +
           QStringLiteral("? Este app está na versão ") + appVersion +
           QStringLiteral(
               ": ele e todas as cópias mais antigas param de sincronizar até serem "
               "atualizados.");
}

bool canInvite(const QString& text) { return text.contains(u'@'); }

// An absent setting compares unequal to "convite", so it gets the open sign-up note, as does any
// other value.
QString invitesNote(const std::optional<QString>& signUp) {
    if (signUp == QLatin1String("convite"))
        return QStringLiteral(
            "O cadastro é só por convite: a pessoa cria a conta com o e-mail convidado.");
    return QStringLiteral(
        "O cadastro está aberto: qualquer pessoa cria uma conta. O convite manda um e-mail "
        "chamando a pessoa para o Velmora.");
}

// The date of use replaces the sending date once there is one; both are formatted by day() in the
// given zone.
QString inviteState(const InviteRow& row, const std::optional<QTimeZone>& zone) {
    if (row.used) return QStringLiteral("usado em ") + day(row.used, zone);
    return QStringLiteral("enviado em ") + day(row.created, zone);
}

}  // namespace AdminRules

}  // namespace zavora
