// Readers of the factor and enrolment answers, the size text and the version comparison. Number
// text is written digit by digit, the same under every locale (no grouping, "," before a tenth).
#include "cloud/AccountRecords.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <cmath>
#include <limits>

#include "conta/conta.h"

namespace zavora {

namespace {

// A missing key reads as an undefined value, so absent, null, numeric and nested values all come
// back as an empty string; nothing is converted to text.
QString textOf(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

// A dotted version as integers; none when any piece is not a whole decimal number.
std::optional<QList<qint64>> parts(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    QString t = *text;
    // Tabs and Unicode space separators are trimmed, line breaks are not: "1.2" followed by a
    // newline keeps it and fails the digit check below.
    auto horizontal = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype a = 0, b = t.size();
    while (a < b && horizontal(t[a])) ++a;
    while (b > a && horizontal(t[b - 1])) --b;
    t = t.mid(a, b - a);
    if (t.isEmpty()) return std::nullopt;
    QList<qint64> out;
    // Empty pieces are kept so that "1..2" and "1.2." are refused as unreadable instead of passing
    // as "1.2".
    for (const QString& piece : t.split(u'.', Qt::KeepEmptyParts)) {
        qsizetype i = 0;
        if (!piece.isEmpty() && (piece[0] == u'+' || piece[0] == u'-')) i = 1;
        // Catches both an empty piece and a lone sign, where i is already 1 and the size is 1.
        if (i >= piece.size()) return std::nullopt;
        // toLongLong ignores surrounding spaces, so without this check "1. 2" would read as 1 and
        // 2.
        for (qsizetype k = i; k < piece.size(); ++k) {
            if (piece[k] < u'0' || piece[k] > u'9') return std::nullopt;
        }
        bool ok = false;
        const qint64 n = piece.toLongLong(&ok);
        // Only overflow is left to fail here: a piece of digits too large for 64 bits makes the
        // whole version unreadable.
        if (!ok) return std::nullopt;
        out.append(n);
    }
    return out;
}

}  // namespace

bool CloudId::valid(const QString& s) { return nucleo::conta::e_uuid(s.toStdString()); }

QList<CloudFactor> CloudFactor::list(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) return {};
    QList<CloudFactor> out;
    for (const QJsonValue& v : doc.array()) {
        // One element that is not an object discards the entire list, including factors already
        // read.
        if (!v.isObject()) return {};
        const QJsonObject o = v.toObject();
        out.append({textOf(o, "id"), textOf(o, "nome"), textOf(o, "status"), textOf(o, "tipo")});
    }
    return out;
}

std::optional<TotpEnrollment> TotpEnrollment::fromJson(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    const QJsonValue id = o.value(QLatin1String("id"));
    // The id must be text, while a missing secret or uri still gives a record, with that field
    // empty.
    if (!id.isString()) return std::nullopt;
    const QJsonValue totp = o.value(QLatin1String("totp"));
    if (!totp.isObject()) return std::nullopt;
    return TotpEnrollment{id.toString(), textOf(totp.toObject(), "secret"),
                          textOf(totp.toObject(), "uri")};
}

QString CloudSize::text(qint64 bytes) {
    // Rounded by hand: printf's decimal point follows the process's locale, which the
    // application sets from the user's (a comma under pt_BR), so "%.1f" would give "1,0 GB".
    constexpr qint64 kMB = 1048576, kGB = 1073741824;
    // Zero and negative counts share this text.
    if (bytes < 1) return QStringLiteral("0 MB");
    if (bytes < kMB) return QStringLiteral("< 1 MB");
    // Rounding can reach the next unit without changing the label: 1073741823 bytes are 1023.999
    // MB and show as "1024 MB".
    if (bytes < kGB)
        return QString::number(std::llround(static_cast<double>(bytes) / kMB)) +
               QStringLiteral(" MB");
    // Working in whole tenths keeps the rounding in one place: 1610612736 bytes give 15, split
    // into 1 and 5 for "1,5 GB", while 10 gives "1 GB".
    const long long tenths = std::llround(static_cast<double>(bytes) * 10 / kGB);
    QString t = QString::number(tenths / 10);
    if (tenths % 10 != 0) t += u',' + QString::number(tenths % 10);
    return t + QStringLiteral(" GB");
}

const QList<QPair<QString, QString>>& AppConfig::keys() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const QList<QPair<QString, QString>> k = {
        {QStringLiteral("aviso_texto"), QStringLiteral("Aviso geral")},
        {QStringLiteral("aviso_cor"), QStringLiteral("Cor do aviso (laranja, vermelho ou cinza)")},
        {QStringLiteral("versao_minima"), QStringLiteral("Versão mínima do app")},
        {QStringLiteral("cadastro"), QStringLiteral("Cadastro (convite ou aberto)")},
        {QStringLiteral("limite_gratis_mb"), QStringLiteral("Espaço do plano Grátis (MB)")},
        {QStringLiteral("limite_pro_mb"), QStringLiteral("Espaço do plano Pro (MB)")},
    };
    return k;
}

bool AppConfig::olderThan(const std::optional<QString>& version,
                          const std::optional<QString>& minimum) {
    const auto a = parts(version), b = parts(minimum);
    if (!a || !b) return false;
    const qsizetype n = std::max(a->size(), b->size());
    // Pieces compare as numbers, and the first difference decides: "1.9" is older than "1.10"
    // because 9 < 10. "1.2" against "1.2.1" compares 0 with 1 and is older, but against "1.2.0" it
    // is equal and gives false.
    for (qsizetype i = 0; i < n; ++i) {
        const qint64 x = i < a->size() ? (*a)[i] : 0;
        const qint64 y = i < b->size() ? (*b)[i] : 0;
        if (x != y) return x < y;
    }
    return false;
}

}  // namespace zavora
