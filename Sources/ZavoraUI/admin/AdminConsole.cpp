// The console's state and operations (see AdminConsole.h). Each operation is a lambda written
// inside a member function, so it may set the console's private fields; it holds the console and
// the driver through QPointers and checks them after every wait.
#include "ZavoraUI/admin/AdminConsole.h"

#include "cloud/AdminMirror.h"
#include "cloud/CloudError.h"
#include "cloud/CloudSync.h"
#include "support/Detach.h"

namespace zavora {

namespace {

// The driver for a call; a driver that is gone is a failure of the call.
CloudSync& driver(const QPointer<CloudSync>& cloud) {
    // Called inside the operations' own coroutines, so the throw is caught by attempt and becomes
    // the error text; it does not reach whoever started the operation.
    if (!cloud) throw CloudError::unauthorized(CloudText::signInFirst);
    return *cloud;
}

}  // namespace

AdminConsole::AdminConsole(CloudSync& cloud, AdminSection section, OnView onView, QObject* parent)
    : QObject(parent), m_cloud(&cloud), m_onView(std::move(onView)), m_section(section) {
    // Set before the connection and before the first keyChanged: the load key is built from
    // m_gate, so a stale value here would load under the wrong key.
    m_gate = AdminRules::gatePassed(cloud.profile());
    connect(&cloud, &CloudSync::profileChanged, this, [this] {
        // The profile may change for reasons that have nothing to do with the gate; those stop
        // here. When the gate did move, m_gate is stored first because both title and keyChanged
        // read it.
        const bool gate = gatePassed();
        if (gate == m_gate) return;
        m_gate = gate;
        emit gateChanged();
        keyChanged();
    });
    // m_loadKey is still empty and a key always holds at least the bar, so this first call always
    // starts a load.
    keyChanged();
}

CloudSync* AdminConsole::cloud() const { return m_cloud.data(); }

// Asks the driver at the moment of the call, while m_gate is the answer last seen by the profile
// handler. A driver that is gone counts as a closed gate.
bool AdminConsole::gatePassed() const {
    return m_cloud && AdminRules::gatePassed(m_cloud->profile());
}

QString AdminConsole::title() const { return AdminRules::title(m_gate, m_section, m_selected); }

// ---- fields

void AdminConsole::setSection(AdminSection section) {
    // The section is stored before any signal goes out, so a listener that reads it from
    // selectedChanged or errorChanged already sees the new one. The error is cleared here because
    // load leaves it alone when the gate is closed. keyChanged comes last and starts the read.
    if (section == m_section) return;
    m_section = section;
    setSelected(std::nullopt);
    setError(std::nullopt);
    emit sectionChanged();
    keyChanged();
}

void AdminConsole::setSearch(const QString& text) {
    if (text == m_search) return;
    m_search = text;
    emit filterChanged();
}

void AdminConsole::setPlanFilter(const QString& plan) {
    if (plan == m_planFilter) return;
    m_planFilter = plan;
    emit filterChanged();
}

void AdminConsole::setSelected(const std::optional<AdminUser>& user) {
    if (user == m_selected) return;
    m_selected = user;
    emit selectedChanged();
}

void AdminConsole::setInviteEmail(const QString& text) {
    if (text == m_inviteEmail) return;
    m_inviteEmail = text;
    emit inviteEmailChanged();
}

void AdminConsole::setConfigValue(const QString& key, const QString& value) {
    // value() gives an empty string for an absent key, so comparing values alone would take "key
    // absent" and "key set to empty" for the same thing. With contains, an empty value for a new
    // key is still inserted.
    if (m_configValues.contains(key) && m_configValues.value(key) == value) return;
    m_configValues.insert(key, value);
    setSaved(key, false);
    emit configValuesChanged();
}

void AdminConsole::setSaved(const QString& key, bool saved) {
    // One "Salvo" at a time: the last save's. Two marks after two saves left the first one
    // saying so long after, beside a field that may have changed elsewhere since.
    const QSet<QString> now = saved ? QSet<QString>{key} : QSet<QString>(m_saved) - QSet{key};
    // With {a} marked, saving b gives {b}; editing a after that removes nothing, the set stays {b}
    // and no signal goes out.
    if (now == m_saved) return;
    m_saved = now;
    emit savedChanged();
}

void AdminConsole::setCode(const QString& code) {
    if (code == m_code) return;
    m_code = code;
    emit codeChanged();
}

void AdminConsole::setUsers(const QList<AdminUser>& users) {
    if (users == m_users) return;
    m_users = users;
    emit usersChanged();
}

// Works on a copy so that setUsers can compare it with the old list and signal only a real change.
// An id that is not in the list leaves the list as it was.
void AdminConsole::replaceUser(const AdminUser& user) {
    QList<AdminUser> rows = m_users;
    for (AdminUser& row : rows) {
        if (row.id == user.id) row = user;
    }
    setUsers(rows);
}

void AdminConsole::setAudit(const QList<AuditEntry>& rows) {
    if (rows == m_audit) return;
    m_audit = rows;
    emit auditChanged();
}

// Shares auditChanged with the rows: a listener may be called when only the filter has moved and
// the rows are still those of the previous account.
void AdminConsole::setAuditAccount(const std::optional<QString>& account) {
    if (account == m_auditAccount) return;
    m_auditAccount = account;
    emit auditChanged();
}

void AdminConsole::setInvites(const QList<InviteRow>& rows) {
    if (rows == m_invites) return;
    m_invites = rows;
    emit invitesChanged();
}

// The saved mark is dropped before the values are compared, so loading the section again clears it
// even when every value came back the same.
void AdminConsole::setConfigValues(const QMap<QString, QString>& values) {
    if (!m_saved.isEmpty()) {
        m_saved.clear();
        emit savedChanged();
    }
    if (values == m_configValues) return;
    m_configValues = values;
    emit configValuesChanged();
}

void AdminConsole::setEnrollment(const std::optional<TotpEnrollment>& enrollment) {
    if (enrollment == m_enrollment) return;
    m_enrollment = enrollment;
    emit enrollmentChanged();
}

void AdminConsole::setBusy(const std::optional<QString>& text) {
    if (text == m_busy) return;
    m_busy = text;
    emit busyChanged();
}

void AdminConsole::setError(const std::optional<QString>& text) {
    if (text == m_error) return;
    m_error = text;
    emit errorChanged();
}

// An operation cannot be compared, so only "none over none" is quiet; a new question signals even
// if its title is the one already shown.
void AdminConsole::setConfirmation(std::optional<Confirmation> confirmation) {
    if (!confirmation && !m_confirm) return;
    m_confirm = std::move(confirmation);
    emit confirmationChanged();
}

// The owner's cacheRoot is tried first, then the mirror's default. An empty string means neither
// gave a folder, and openMirror turns it back into "none".
QString AdminConsole::mirrorRoot() const {
    if (cacheRoot) {
        if (const std::optional<QString> root = cacheRoot()) return *root;
    }
    return AdminMirror::cacheRoot().value_or(QString());
}

// ---- loading

void AdminConsole::keyChanged() {
    // The key joins section and gate, as in "<section>|false" turning into "<section>|true" when
    // the second step passes. The same pair twice loads once. A gate that closes also changes the
    // key, and that load then stops at its own gate check.
    const QString key = AdminSections::rawValue(m_section) + u'|' +
                        (m_gate ? QStringLiteral("true") : QStringLiteral("false"));
    if (key == m_loadKey) return;
    m_loadKey = key;
    detach(load());
}

// Goes round the key on purpose: the same section with the same gate is read again.
void AdminConsole::refresh() { detach(load()); }

QCoro::Task<void> AdminConsole::load() {
    const QPointer<AdminConsole> self(this);
    // Raised before the gate check, so even a load that stops there overtakes one in flight. If
    // load 4 is waiting when load 5 starts, load 4 resumes, finds 5 in m_generation and drops its
    // rows.
    const quint64 generation = ++m_generation;
    if (!gatePassed()) co_return;
    setError(std::nullopt);
    const QPointer<CloudSync> cloud = m_cloud;
    // The operation is a named local: GCC 12 destroys a lambda temporary inside a co_await
    // expression twice. A load overtaken by a newer one stores nothing.
    QString busy;
    Operation operation;
    switch (m_section) {
        case AdminSection::config: {
            // gatePassed has just found the driver and nothing has been awaited since, so it is
            // used directly. The settings come from the profile already held: no request, no busy
            // text, and attempt is skipped.
            const std::optional<CloudProfile>& profile = cloud->profile();
            setConfigValues(profile && profile->config ? *profile->config
                                                       : QMap<QString, QString>());
            co_return;
        }
        case AdminSection::audit: {
            // Copied before the wait, so the request keeps the account that was chosen when this
            // load began.
            const std::optional<QString> account = m_auditAccount;
            busy = AdminRules::Text::readingAudit;
            operation = [self, cloud, account, generation]() -> QCoro::Task<void> {
                const QList<AuditEntry> rows =
                    co_await AdminApi(&driver(cloud)).audit(account, 200);
                if (self && self->m_generation == generation) self->setAudit(rows);
            };
            break;
        }
        case AdminSection::invites:
            busy = AdminRules::Text::readingInvites;
            operation = [self, cloud, generation]() -> QCoro::Task<void> {
                const QList<InviteRow> rows = co_await AdminApi(&driver(cloud)).invites();
                if (self && self->m_generation == generation) self->setInvites(rows);
            };
            break;
        case AdminSection::users:
            busy = AdminRules::Text::readingAccounts;
            operation = [self, cloud, generation]() -> QCoro::Task<void> {
                const QList<AdminUser> rows = co_await AdminApi(&driver(cloud)).users();
                if (self && self->m_generation == generation) self->setUsers(rows);
            };
            break;
    }
    // Both are moved into attempt's parameters, which live in its coroutine frame for as long as
    // the operation runs.
    co_await attempt(std::move(busy), std::move(operation));
}

// ---- one operation

QCoro::Task<void> AdminConsole::attempt(QString busy, Operation operation) {
    // The operation is taken by value for a reason: a lambda coroutine's captures stay in the
    // function object, not in the coroutine's frame. Held here, they last until the wait below
    // ends; a reference would dangle once run had returned.
    const QPointer<AdminConsole> self(this);
    setBusy(busy);
    std::optional<QString> failure;
    try {
        co_await operation();
    } catch (const std::exception& e) {
        failure = CloudError::from(e).message();
    } catch (...) {
        failure = CloudError::from(std::current_exception()).message();
    }
    // The console may have been destroyed during the wait, so no member is touched before this
    // check.
    if (!self) co_return;
    // Set before the busy slot is cleared, so a listener to busyChanged that looks at the error
    // finds the outcome already there. After a success the value is none, which empties the slot.
    self->setError(failure);
    self->setBusy(std::nullopt);
}

// Comes back at the operation's first real wait. A failure does not reach the caller, since
// attempt turns it into the error text.
void AdminConsole::run(QString busy, Operation operation) {
    detach(attempt(std::move(busy), std::move(operation)));
}

// ---- second step

void AdminConsole::enrol() {
    const QPointer<AdminConsole> self(this);
    const QPointer<CloudSync> cloud = m_cloud;
    run(AdminRules::Text::preparing, [self, cloud]() -> QCoro::Task<void> {
        const TotpEnrollment enrollment =
            co_await driver(cloud).enrollTotp(AdminRules::Text::factorName);
        // Stored only once the answer has come; if the request throws, the enrolment shown before
        // stays.
        if (self) self->setEnrollment(enrollment);
    });
}

void AdminConsole::verify() {
    if (!AdminRules::codeReady(m_code)) return;
    const QString digits = AdminRules::codeDigits(m_code);
    // Holds back only the same digits while their check is running; a different code goes through
    // and becomes the one being checked.
    if (m_checking == digits) return;
    m_checking = digits;
    const QPointer<AdminConsole> self(this);
    const QPointer<CloudSync> cloud = m_cloud;
    // Copied now, so the check uses the enrolment that was on screen when the code was sent.
    const std::optional<TotpEnrollment> enrollment = m_enrollment;
    run(AdminRules::Text::checking, [self, cloud, digits, enrollment]() -> QCoro::Task<void> {
        // A destructor covers every way out: the normal end, a throw and the early return. Without
        // the reset, a code that was refused once would be ignored when sent again.
        struct Done {  // the code may be checked again, whatever the outcome
            QPointer<AdminConsole> self;
            ~Done() {
                if (self) self->m_checking.reset();
            }
        } done{self};
        QString factor;
        // An enrolment in progress is confirmed with its own factor. Otherwise the first verified
        // factor in the list is used, and with none the operation ends in an error before any code
        // is sent.
        if (enrollment) {
            factor = enrollment->factorID;
        } else {
            const QList<CloudFactor> factors = co_await driver(cloud).factors();
            for (const CloudFactor& f : factors) {
                if (f.verified()) {
                    factor = f.id;
                    break;
                }
            }
            if (factor.isEmpty()) throw CloudError::refused(AdminRules::Text::enrolFirst);
        }
        co_await driver(cloud).verifyTotp(factor, digits);
        if (!self) co_return;
        // Reached only when the code was accepted, so a refused one leaves the code and the
        // enrolment in place. The gate is not touched here; it follows the driver's
        // profileChanged.
        self->setCode(QString());
        self->setEnrollment(std::nullopt);
    });
}

// ---- changes to an account

void AdminConsole::ask(AdminRules::Change change, const AdminUser& user) {
    const QPointer<AdminConsole> self(this);
    const QPointer<CloudSync> cloud = m_cloud;
    // The account is captured as it was when the question was put, and the new value is worked out
    // from that copy. Plan "pro" becomes "gratis" and any other plan becomes "pro"; a disabled
    // login is sent as not disabled. What is sent is therefore the change the question described,
    // whatever the lists hold by then.
    Operation action = [self, cloud, change, user]() -> QCoro::Task<void> {
        const AdminApi api(&driver(cloud));
        switch (change) {
            case AdminRules::Change::plan:
                co_await api.setPlan(user.id,
                                     user.plan == QLatin1String("pro") ? QStringLiteral("gratis")
                                                                       : QStringLiteral("pro"),
                                     std::nullopt);
                break;
            case AdminRules::Change::role:
                co_await api.setRole(
                    user.id, user.isAdmin() ? QStringLiteral("usuario") : QStringLiteral("admin"));
                break;
            case AdminRules::Change::login:
                co_await api.setDisabled(user.id, !user.disabled);
                break;
        }
        // The driver is asked for again instead of reusing api, because it may have gone while the
        // change was being sent.
        const AdminUser read = co_await AdminApi(&driver(cloud)).user(user.id);
        // Throwing before the two setters below is what keeps the old selection and the old row.
        if (!AdminRules::readBack(user.id, read))
            throw CloudError::badResponse(AdminRules::Text::notReadBack);
        if (!self) co_return;
        self->setSelected(read);
        self->replaceUser(read);
    };
    setConfirmation(Confirmation{AdminRules::question(change, user), std::move(action)});
}

void AdminConsole::confirm() {
    if (!m_confirm) return;
    // Moved out first, because the reset destroys the confirmation that holds it. The slot is
    // emptied before the operation starts, so a second confirm finds nothing to run.
    Operation action = std::move(m_confirm->action);
    m_confirm.reset();
    emit confirmationChanged();
    if (action) run(AdminRules::Text::saving, std::move(action));
}

void AdminConsole::dismiss() {
    if (!m_confirm) return;
    m_confirm.reset();
    emit confirmationChanged();
}

// ---- the read-only copy

void AdminConsole::openMirror(const AdminUser& user) {
    const QPointer<AdminConsole> self(this);
    const QPointer<CloudSync> cloud = m_cloud;
    const QString id = user.id;
    const QString email = user.email;
    const QString root = mirrorRoot();
    run(QStringLiteral("Baixando os dados de ") + email + QStringLiteral("…"),
        [self, cloud, id, email, root]() -> QCoro::Task<void> {
            // Replaces the busy text as the copy advances. It is a named local, so it lives in
            // this operation's frame until open has finished.
            const auto progress = [self](const QString& text) {
                if (self) self->setBusy(text);
            };
            const std::optional<QString> where =
                root.isEmpty() ? std::nullopt : std::optional<QString>(root);
            const AdminMirror::Copy copy =
                co_await AdminMirror::open(AdminApi(&driver(cloud)), where, id, progress);
            // The receiver is called only after the copy is complete, and only if one was given; a
            // failed download leaves by the throw.
            if (self && self->m_onView) self->m_onView(id, email, copy.folder);
        });
}

// ---- settings, invitations, audit filter

void AdminConsole::saveSetting(const QString& key) {
    const QPointer<AdminConsole> self(this);
    const QPointer<CloudSync> cloud = m_cloud;
    // Taken before the wait, since typing may go on while the value travels. If "a" is sent and
    // the field holds "ab" when the answer comes, the comparison after the save fails and no mark
    // is set.
    const QString value = m_configValues.value(key);
    Operation save = [self, cloud, key, value]() -> QCoro::Task<void> {
        try {
            co_await AdminApi(&driver(cloud)).saveConfig(key, value);
        } catch (...) {
            // A refused value does not stay in its field, where it would later pass for stored:
            // the field shows again what the server keeps, beside the refusal.
            if (self) self->setConfigValue(key, self->storedSetting(key));
            // Thrown on so that attempt puts the failure's text in the error slot; swallowed here,
            // the save would look like a success.
            throw;
        }
        // Said only while the field still holds what was saved.
        if (self && self->m_configValues.value(key) == value) self->setSaved(key, true);
    };
    const std::optional<QString> version = m_cloud ? m_cloud->appVersion : std::nullopt;
    // The question is built from *version, so stopsThisCopy must answer false when the version is
    // none.
    if (AdminRules::stopsThisCopy(key, value, version)) {
        setConfirmation(
            Confirmation{AdminRules::minimumVersionQuestion(value, *version), std::move(save)});
        return;
    }
    run(AdminRules::Text::saving, std::move(save));
}

QString AdminConsole::storedSetting(const QString& key) const {
    // The conditional yields a temporary optional, a copy of the profile, and the reference keeps
    // it alive to the end of the function.
    const std::optional<CloudProfile>& profile = m_cloud ? m_cloud->profile() : std::nullopt;
    return profile && profile->config ? profile->config->value(key) : QString();
}

void AdminConsole::sendInvite() {
    const QPointer<AdminConsole> self(this);
    const QPointer<CloudSync> cloud = m_cloud;
    const QString text = m_inviteEmail;
    run(AdminRules::Text::inviting, [self, cloud, text]() -> QCoro::Task<void> {
        co_await AdminApi(&driver(cloud)).invite(text);
        // Cleared as soon as the invitation is accepted and before the list is read: if that read
        // fails, the address already invited does not stay in the field as though unsent.
        if (self) self->setInviteEmail(QString());
        const QList<InviteRow> rows = co_await AdminApi(&driver(cloud)).invites();
        if (self) self->setInvites(rows);
    });
}

void AdminConsole::cancelInvite(const QString& email) {
    const QPointer<AdminConsole> self(this);
    const QPointer<CloudSync> cloud = m_cloud;
    run(AdminRules::Text::cancelling, [self, cloud, email]() -> QCoro::Task<void> {
        co_await AdminApi(&driver(cloud)).cancelInvite(email);
        // The list is read again instead of dropping the row here, so what is shown is what the
        // server holds.
        const QList<InviteRow> rows = co_await AdminApi(&driver(cloud)).invites();
        if (self) self->setInvites(rows);
    });
}

void AdminConsole::chooseAuditAccount(const std::optional<QString>& account) {
    // Must come before refresh, since load copies the account as it starts. Choosing the same
    // account again signals nothing but still reads the rows anew.
    setAuditAccount(account);
    refresh();
}

void AdminConsole::readAuditChoices() {
    // Accounts already held are good enough for the filter, so they are not read twice.
    if (!m_users.isEmpty() || !gatePassed()) return;
    const QPointer<AdminConsole> self(this);
    const QPointer<CloudSync> cloud = m_cloud;
    // The pointers are parameters, not captures: the lambda is a temporary that dies with this
    // statement, while parameters are copied into the coroutine's frame and outlast it. It also
    // bypasses attempt, so neither the busy text nor the error slot is touched.
    detach([](QPointer<AdminConsole> self, QPointer<CloudSync> cloud) -> QCoro::Task<void> {
        try {
            const QList<AdminUser> rows = co_await AdminApi(&driver(cloud)).users();
            // Checked again after the wait: a list that another operation stored meanwhile is
            // kept.
            if (self && self->m_users.isEmpty()) self->setUsers(rows);
        } catch (const std::exception&) {
            // The filter then offers only "Todas as contas".
        }
    }(self, cloud));
}

}  // namespace zavora
