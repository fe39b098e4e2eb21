// Administrator calls and the readers of their answers. Each public call hands copies to a free
// coroutine, so an AdminApi made for one call may go away while it runs.
#include "cloud/AdminApi.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <cmath>
#include <limits>

#include "cloud/CloudError.h"
#include "cloud/CloudSync.h"
#include "library/DatabaseEntry.h"

namespace zavora {

namespace {

// The fallback replaces a missing key, null or any other type. An empty string sent by the backend
// is text and is kept.
QString textOr(const QJsonObject& o, const char* key, const QString& fallback) {
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : fallback;
}

// Absent and null both become none, while an empty string stays a present value, so callers can
// tell the two apart.
std::optional<QString> optText(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString()) return std::nullopt;
    return v.toString();
}

// Only a real JSON true counts; 1 or "true" gives false.
bool flag(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isBool() && v.toBool();
}

// Any number, its integer part (saturated); 0 for anything else.
qint64 integer(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble()) return 0;
    // Truncation goes toward zero, so 2.9 gives 2 and -2.9 gives -2.
    const double d = std::trunc(v.toDouble());
    // NaN would fail both range tests below and reach the cast, whose result is then undefined.
    if (std::isnan(d)) return 0;
    // The bound is 2^63, the first double above the qint64 range. The largest qint64 has no exact
    // double, so the test must be >=, since casting 2^63 itself is undefined.
    if (d >= 9.2233720368547758e18) return std::numeric_limits<qint64>::max();
    if (d <= -9.2233720368547758e18) return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(d);
}

// Any JSON value as compact text (objects with sorted keys; bare scalars as themselves).
QString compact(const QJsonValue& v) {
    // QJsonDocument takes only an array or an object at its top level, so the value is wrapped in
    // an array and the two brackets are cut off: [5] becomes 5 and [{"a":1}] becomes {"a":1}.
    const QByteArray wrapped = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

// The objects of an array answer; empty for anything else.
QList<QJsonObject> objects(const QByteArray& answer) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(answer, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) return {};
    QList<QJsonObject> out;
    for (const QJsonValue& v : doc.array()) {
        // A single element of another type empties the whole answer, so callers get either the
        // complete list or nothing.
        if (!v.isObject()) return {};
        out.append(v.toObject());
    }
    return out;
}

// The guarded pointer turns null when the driver is destroyed. Callers take the reference right
// before using it and must not hold it across a co_await, after which the driver may be gone.
CloudSync& driver(const QPointer<CloudSync>& cloud) {
    if (!cloud) throw CloudError::unauthorized(CloudText::signInFirst);
    return *cloud;
}

// Parameters are taken by value so they live in the coroutine frame; a reference to a caller's
// temporary would dangle once the call suspends. A throw from driver() reaches whoever awaits the
// task.
QCoro::Task<QByteArray> callRpc(QPointer<CloudSync> cloud, QString name, QString body) {
    QByteArray answer = co_await driver(cloud).rpc(std::move(name), std::move(body));
    co_return answer;
}

QCoro::Task<QByteArray> callFunction(QPointer<CloudSync> cloud, QString name, QString body) {
    QByteArray answer = co_await driver(cloud).cloudFunction(std::move(name), std::move(body));
    co_return answer;
}

QCoro::Task<QList<AdminUser>> usersOf(QPointer<CloudSync> cloud) {
    const QString name = QStringLiteral("admin_usuarios");
    const QString body = QStringLiteral("{}");
    const QByteArray answer = co_await callRpc(cloud, name, body);
    QList<AdminUser> out;
    for (const QJsonObject& o : objects(answer)) out.append(AdminUser(o));
    co_return out;
}

// A failed call throws through co_await. An answer that arrives but is not a JSON object gives a
// default AdminUser with an empty id, so the caller can recognise it by that id.
QCoro::Task<AdminUser> userOf(QPointer<CloudSync> cloud, QString id) {
    const QString name = QStringLiteral("admin_usuario");
    const QString body = AdminApi::body({{QStringLiteral("conta"), id}});
    const QByteArray answer = co_await callRpc(cloud, name, body);
    const QJsonDocument doc = QJsonDocument::fromJson(answer);
    co_return doc.isObject() ? AdminUser(doc.object()) : AdminUser();
}

QCoro::Task<void> saveConfigOf(QPointer<CloudSync> cloud, QString key, QString value) {
    const QString name = QStringLiteral("admin_config_salvar");
    const QString body =
        AdminApi::body({{QStringLiteral("chave"), key}, {QStringLiteral("valor"), value}});
    co_await callRpc(cloud, name, body);
    // The driver may be destroyed while the save is pending, so the pointer is tested again. In
    // that case the save still counts as done and only the reload is skipped. A failed save throws
    // above and never gets here.
    if (cloud) co_await cloud->loadProfile();
}

QCoro::Task<QList<AuditEntry>> auditOf(QPointer<CloudSync> cloud, std::optional<QString> account,
                                       qint64 limit) {
    // Left empty when no account is given, which body() writes as null under "conta"; the key
    // itself is sent either way.
    AdminApi::Value who;
    if (account) who = *account;
    const QString name = QStringLiteral("admin_auditoria_ler");
    const QString body =
        AdminApi::body({{QStringLiteral("conta"), who}, {QStringLiteral("limite"), limit}});
    const QByteArray answer = co_await callRpc(cloud, name, body);
    QList<AuditEntry> out;
    for (const QJsonObject& o : objects(answer)) out.append(AuditEntry(o));
    co_return out;
}

QCoro::Task<QList<InviteRow>> invitesOf(QPointer<CloudSync> cloud) {
    const QString name = QStringLiteral("admin_convites");
    const QString body = QStringLiteral("{}");
    const QByteArray answer = co_await callRpc(cloud, name, body);
    QList<InviteRow> out;
    for (const QJsonObject& o : objects(answer))
        out.append({textOr(o, "email", {}), optText(o, "criado"), optText(o, "usado")});
    co_return out;
}

// Owns the inner task until it finishes and drops its bytes. An error of the call is still
// rethrown to the awaiter, so success and failure remain visible.
QCoro::Task<void> ignoreAnswer(QCoro::Task<QByteArray> call) { co_await call; }

QCoro::Task<void> setPlanOf(QPointer<CloudSync> cloud, QString id, QString plan,
                            std::optional<QString> until) {
    AdminApi::Value end;
    // planEnd runs inside the coroutine, so its refusal is stored in the task and appears on
    // co_await, not at the call to setPlan. A blank text skips it and leaves the end date null.
    if (until && !until->trimmed().isEmpty())
        end = AdminApi::planEnd(*until, QDate::currentDate());
    const QString name = QStringLiteral("admin_definir_plano");
    const QString body = AdminApi::body({{QStringLiteral("ate"), end},
                                         {QStringLiteral("conta"), id},
                                         {QStringLiteral("plano"), plan}});
    co_await callRpc(cloud, name, body);
}

}  // namespace

// Every field has a value whatever the answer holds: a missing role or plan falls back to the
// ordinary ones, counts to 0 and flags to false. The confirmed flag goes the other way: only an
// explicit false makes it false, and null or a non-boolean counts as confirmed.
AdminUser::AdminUser(const QJsonObject& o)
    : id(textOr(o, "usuario", {})),
      email(textOr(o, "email", {})),
      name(optText(o, "nome")),
      role(textOr(o, "papel", QStringLiteral("usuario"))),
      plan(textOr(o, "plano", QStringLiteral("gratis"))),
      planUntil(optText(o, "plano_ate")),
      created(optText(o, "criado")),
      lastLogin(optText(o, "ultimo_login")),
      disabled(flag(o, "desativado")),
      secondFactor(flag(o, "segunda_etapa")),
      confirmed(!o.value(QLatin1String("confirmado")).isBool() ||
                o.value(QLatin1String("confirmado")).toBool()),
      sessions(integer(o, "sessoes")),
      records(integer(o, "registros")),
      lastSync(optText(o, "ultimo_sync")),
      files(integer(o, "arquivos")),
      bytes(integer(o, "bytes")),
      limitBytes(integer(o, "limite_bytes")) {}

// Any plan other than "pro", including one this code does not know, is shown as "Grátis".
QString AdminUser::planLabel() const {
    return plan == QLatin1String("pro") ? QStringLiteral("Pro") : QStringLiteral("Grátis");
}

bool AdminUser::matches(const QString& query, const QString& planFilter) const {
    qsizetype a = 0, b = query.size();
    while (a < b && (query[a] == u' ' || query[a] == u'\t')) ++a;
    while (b > a && (query[b - 1] == u' ' || query[b - 1] == u'\t')) --b;
    const QString q = query.mid(a, b - a);
    // The plan filter is an exact comparison and comes first, so a blank query with a filter lists
    // every account of that plan.
    if (!planFilter.isEmpty() && planFilter != plan) return false;
    if (q.isEmpty()) return true;
    // The query and the fields must go through the same folding, or the plain substring test would
    // miss matches.
    const QString folded = Browse::fold(q);
    return Browse::fold(email).contains(folded) ||
           Browse::fold(name.value_or(QString())).contains(folded);
}

AuditEntry::AuditEntry(const QJsonObject& o)
    : id(integer(o, "id")),
      when(textOr(o, "em", {})),
      adminEmail(optText(o, "admin_email")),
      action(textOr(o, "acao", {})),
      account(optText(o, "conta")),
      accountEmail(optText(o, "conta_email")) {
    const QJsonValue d = o.value(QLatin1String("detalhe"));
    // An absent key keeps the default "{}" of the member, while an explicit null is recorded as
    // the text "null".
    if (!d.isUndefined()) detail = compact(d);
}

QString AuditEntry::label() const {
    static const QMap<QString, QString> labels = {
        {QStringLiteral("listar_usuarios"), QStringLiteral("Viu a lista de contas")},
        {QStringLiteral("ver_usuario"), QStringLiteral("Abriu uma conta")},
        {QStringLiteral("ler_registros"), QStringLiteral("Leu os registros")},
        {QStringLiteral("listar_arquivos"), QStringLiteral("Viu os arquivos")},
        {QStringLiteral("baixar_arquivo"), QStringLiteral("Baixou um arquivo")},
        {QStringLiteral("definir_papel"), QStringLiteral("Mudou o papel")},
        {QStringLiteral("definir_plano"), QStringLiteral("Mudou o plano")},
        {QStringLiteral("config_salvar"), QStringLiteral("Mudou a configuração")},
        {QStringLiteral("convidar"), QStringLiteral("Convidou")},
        {QStringLiteral("convite_cancelar"), QStringLiteral("Cancelou um convite")},
        {QStringLiteral("desativar"), QStringLiteral("Desativou a conta")},
        {QStringLiteral("reativar"), QStringLiteral("Reativou a conta")},
        {QStringLiteral("ler_auditoria"), QStringLiteral("Leu a auditoria")},
        {QStringLiteral("listar_convites"), QStringLiteral("Viu os convites")},
    };
    // An action without an entry is shown by its raw code, so new backend actions still appear in
    // the list.
    return labels.value(action, action);
}

// The counts overlap: a disabled account on the pro plan adds one to accounts, pro and disabled,
// and its bytes are part of the total too.
AdminSummary::AdminSummary(const QList<AdminUser>& users) {
    for (const AdminUser& u : users) {
        ++accounts;
        if (u.plan == QLatin1String("pro")) ++pro;
        if (u.disabled) ++disabled;
        bytes += u.bytes;
    }
}

AdminApi::AdminApi(CloudSync* cloud) : m_cloud(cloud) {}

// Null once the driver has been destroyed, so callers test it each time.
CloudSync* AdminApi::cloud() const { return m_cloud.data(); }

QString AdminApi::planEnd(const QString& typed, QDate today) {
    // Day and month of one or two digits, the year of four; ASCII digits only.
    static const QRegularExpression shown(
        QStringLiteral("^([0-9]{1,2})/([0-9]{1,2})/([0-9]{4})$"));
    // The stored form needs two-digit months and days, unlike the typed form.
    static const QRegularExpression stored(QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})$"));
    const QString text = typed.trimmed();
    QDate day;
    if (const auto m = shown.match(text); m.hasMatch())
        day = QDate(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
    else if (const auto m = stored.match(text); m.hasMatch())
        day = QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // The patterns check only the shape. "31/02/2030" matches but makes an invalid QDate, and a
    // text matching neither pattern leaves the day null; both are refused here. "5/3/2030" becomes
    // 5 March and returns "2030-03-05".
    if (!day.isValid()) throw CloudError::refused(CloudText::planEndInvalid);
    // Today itself is accepted, as the plan's last day.
    if (day < today) throw CloudError::refused(CloudText::planEndPast);
    return day.toString(Qt::ISODate);
}

QString AdminApi::body(const QMap<QString, Value>& values) {
    QJsonObject o;
    for (auto it = values.begin(); it != values.end(); ++it) {
        const Value& v = it.value();
        // The empty optional must be handled before the variant is opened. After the text and
        // integer cases, bool is the only alternative left, so the final std::get cannot throw.
        if (!v) {
            o.insert(it.key(), QJsonValue::Null);
        } else if (const auto* s = std::get_if<QString>(&*v)) {
            o.insert(it.key(), *s);
        } else if (const auto* n = std::get_if<qint64>(&*v)) {
            o.insert(it.key(), *n);
        } else {
            o.insert(it.key(), std::get<bool>(*v));
        }
    }
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QCoro::Task<QList<AdminUser>> AdminApi::users() const { return usersOf(m_cloud); }

QCoro::Task<AdminUser> AdminApi::user(QString id) const { return userOf(m_cloud, std::move(id)); }

QCoro::Task<void> AdminApi::setPlan(QString id, QString plan, std::optional<QString> until) const {
    return setPlanOf(m_cloud, std::move(id), std::move(plan), std::move(until));
}

QCoro::Task<void> AdminApi::setRole(QString id, QString role) const {
    return ignoreAnswer(
        callRpc(m_cloud, QStringLiteral("admin_definir_papel"),
                body({{QStringLiteral("conta"), id}, {QStringLiteral("papel"), role}})));
}

QCoro::Task<void> AdminApi::setDisabled(QString id, bool disabled) const {
    // One cloud function serves both directions, and the action text selects which. Unlike the
    // other administrator calls, this one goes through cloudFunction and not rpc.
    const QString action = disabled ? QStringLiteral("desativar") : QStringLiteral("reativar");
    return ignoreAnswer(
        callFunction(m_cloud, QStringLiteral("admin-conta"),
                     body({{QStringLiteral("acao"), action}, {QStringLiteral("conta"), id}})));
}

QCoro::Task<void> AdminApi::saveConfig(QString key, QString value) const {
    return saveConfigOf(m_cloud, std::move(key), std::move(value));
}

QCoro::Task<QList<AuditEntry>> AdminApi::audit(std::optional<QString> account, qint64 limit) const {
    return auditOf(m_cloud, std::move(account), limit);
}

QCoro::Task<QList<InviteRow>> AdminApi::invites() const { return invitesOf(m_cloud); }

QCoro::Task<void> AdminApi::invite(QString email) const {
    qsizetype a = 0, b = email.size();
    while (a < b && (email[a] == u' ' || email[a] == u'\t')) ++a;
    while (b > a && (email[b - 1] == u' ' || email[b - 1] == u'\t')) --b;
    // The address is sent trimmed and in lower case, so differences in typing do not produce
    // different invitations.
    const QString address = email.mid(a, b - a).toLower();
    return ignoreAnswer(callRpc(m_cloud, QStringLiteral("admin_convidar"),
                                body({{QStringLiteral("email"), address}})));
}

// The e-mail goes out exactly as given, without the trimming and lower-casing of invite(). A
// caller holding typed text must normalise it first to name the same address.
QCoro::Task<void> AdminApi::cancelInvite(QString email) const {
    return ignoreAnswer(callRpc(m_cloud, QStringLiteral("admin_convite_cancelar"),
                                body({{QStringLiteral("email"), email}})));
}

}  // namespace zavora
