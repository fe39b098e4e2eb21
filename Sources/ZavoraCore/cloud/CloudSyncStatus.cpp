// What the sync indicator and the notice lines read: the badge and its tooltip, whether the
// application must be updated before it may sync again, and the general notice the backend's
// administrators set. Computed on every read from the driver's fields.
#include "cloud/CloudSync.h"

namespace zavora {

namespace {

// Spaces and tabs only: a notice of line breaks alone is still shown.
QString trimHorizontal(const QString& text) {
    qsizetype a = 0, b = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (a < b && blank(text[a])) ++a;
    while (b > a && blank(text[b - 1])) --b;
    return text.mid(a, b - a);
}

std::optional<QString> remote(const std::optional<CloudProfile>& profile, const char* key) {
    if (!profile || !profile->config) return std::nullopt;
    const auto it = profile->config->constFind(QLatin1String(key));
    if (it == profile->config->constEnd()) return std::nullopt;
    return *it;
}

}  // namespace

CloudSync::Badge CloudSync::badge() const {
    switch (m_state.kind) {
        case State::Kind::offline:
            return Badge::offline;
        case State::Kind::failed:
            return Badge::error;
        case State::Kind::off:
        case State::Kind::signedOut:
            return Badge::hidden;
        case State::Kind::syncing:
            return Badge::syncing;
        case State::Kind::idle:
            if (!m_online) return Badge::offline;
            return m_pending > 0 ? Badge::pending : Badge::upToDate;
    }
    return Badge::hidden;
}

QString CloudSync::badgeTooltip() const {
    const Badge b = badge();
    QString text;
    switch (b) {
        case Badge::hidden:
            return {};
        case Badge::syncing:
            text = QStringLiteral("Sincronizando");
            break;
        case Badge::pending:
            text = m_pending == 1
                       ? QStringLiteral("1 mudança esperando envio")
                       : QString::number(m_pending) + QStringLiteral(" mudanças esperando envio");
            break;
        case Badge::offline:
            text = QStringLiteral("Sem conexão");
            break;
        case Badge::error:
            text = QStringLiteral("Erro na sincronização");
            break;
        case Badge::upToDate:
            text = QStringLiteral("Em dia");
            break;
    }
    if (m_lastSync) text += QStringLiteral(" · ") + m_lastSync->toLocalTime().toString("HH:mm");
    return text;
}

bool CloudSync::updateRequired() const {
    return AppConfig::olderThan(appVersion, remote(m_profile, "versao_minima"));
}

std::optional<GeneralNotice> CloudSync::generalNotice() const {
    const auto text = remote(m_profile, "aviso_texto");
    if (!text || trimHorizontal(*text).isEmpty()) return std::nullopt;
    return GeneralNotice{*text, remote(m_profile, "aviso_cor").value_or(QStringLiteral("laranja"))};
}

}  // namespace zavora
