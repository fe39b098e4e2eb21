// The console's decisions (see AdminRules.h).
#include "ZavoraUI/admin/AdminRules.h"

#include <QDateTime>
#include <QRegularExpression>

#include "cloud/AccountRecords.h"
#include "cloud/CloudLogin.h"

namespace zavora {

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
    return {};
}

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
    static const QRegularExpression pattern(
        QStringLiteral(R"(^([0-9]{4})-([0-9]{2})-([0-9]{2})[Tt])") +
        QStringLiteral(R"(([0-9]{2}):([0-9]{2}):([0-9]{2})(?:\.([0-9]+))?)") +
        QStringLiteral(R"((?:([Zz])|([+-])([0-9]{2}):([0-9]{2}))\z)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const auto n = [&m](int i) { return m.captured(i).toInt(); };
    const QDate date(n(1), n(2), n(3));
    const QString fraction = m.captured(7) + QStringLiteral("000");
    const int ms = fraction.left(3).toInt();
    const QTime time(n(4), n(5), n(6), ms);
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    int offset = 0;
    if (m.captured(8).isEmpty()) {
        if (n(10) > 23 || n(11) > 59) return std::nullopt;
        offset = (n(10) * 3600 + n(11) * 60) * (m.captured(9) == QLatin1String("-") ? -1 : 1);
    }
    const QDateTime at(date, time, QTimeZone(offset));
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

bool gatePassed(const std::optional<CloudProfile>& profile) {
    return profile && profile->secondFactor.value_or(false);
}

QString title(bool gate, AdminSection section, const std::optional<AdminUser>& selected) {
    if (!gate) return Text::gateTitle;
    if (section == AdminSection::users && selected) return selected->email;
    return AdminSections::title(section);
}

QString day(const std::optional<QString>& text, const std::optional<QTimeZone>& zone) {
    if (!text || text->isEmpty()) return QStringLiteral("—");
    const std::optional<QDateTime> at = parseInstant(*text);
    if (!at) return *text;  // shown as the server sent it
    const QDateTime local = zone ? at->toTimeZone(*zone) : at->toLocalTime();
    return local.toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

QString emailWithTags(const AdminUser& user) {
    QString out = user.email;
    if (user.isAdmin()) out += QStringLiteral("  · admin");
    if (user.disabled) out += QStringLiteral("  · desativada");
    return out;
}

QStringList headers() {
    return {QStringLiteral("E-mail"), QStringLiteral("Plano"), QStringLiteral("Registros"),
            QStringLiteral("Espaço"), QStringLiteral("Último login")};
}

QStringList cells(const AdminUser& user) {
    return {emailWithTags(user), user.planLabel(), digits(user.records),
            CloudSize::text(user.bytes), day(user.lastLogin)};
}

QString roleLabel(const AdminUser& user) {
    return user.isAdmin() ? QStringLiteral("Admin") : QStringLiteral("Usuário");
}

QString situation(const AdminUser& user) {
    return user.disabled ? QStringLiteral("Desativada") : QStringLiteral("Ativa");
}

QString secondStep(const AdminUser& user) {
    return user.secondFactor ? QStringLiteral("Sim") : QStringLiteral("Não");
}

QList<QPair<QString, QString>> facts(const AdminUser& u) {
    QString plan = u.planLabel();
    if (u.planUntil) plan += QStringLiteral(" até ") + day(u.planUntil);
    QString files = digits(u.files) + QStringLiteral(" · ") + CloudSize::text(u.bytes);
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

bool ownAccount(const AdminUser& user, const std::optional<QString>& sessionUser) {
    return sessionUser && user.id == *sessionUser;
}

bool readBack(const QString& asked, const AdminUser& got) {
    return !asked.isEmpty() && got.id == asked;
}

QString codeDigits(const QString& typed) { return CloudLogin::code(typed); }

bool codeReady(const QString& typed) {
    int ascii = 0;
    for (const QChar c : typed) {
        if (c >= u'0' && c <= u'9') ++ascii;
    }
    return ascii == 6;
}

bool canInvite(const QString& text) { return text.contains(u'@'); }

QString inviteState(const InviteRow& row, const std::optional<QTimeZone>& zone) {
    if (row.used) return QStringLiteral("usado em ") + day(row.used, zone);
    return QStringLiteral("enviado em ") + day(row.created, zone);
}

}  // namespace AdminRules

}  // namespace zavora
