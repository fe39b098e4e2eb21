// INI files keep every value as text, so the typed reads accept a value stored as its type (set
// in this run) or as the text form QSettings writes for it ("true", "12.5").
#include "support/Settings.h"

#include <QDir>
#include <QStandardPaths>
#include <cmath>

namespace zavora {

namespace {

// Wraps one QSettings file and gives typed access to it. Writes go through setValue() and
// remove(), which skip changes without effect, sync the file and then emit changed(). The typed
// reads look at the type of the stored variant and return nothing, or the fallback, when it does
// not fit. This holder owns the single shared instance, which standard() creates on first use and
// useStandardFile() replaces.
std::unique_ptr<Settings>& standardInstance() {
    static std::unique_ptr<Settings> instance;
    return instance;
}

}  // namespace

Settings::Settings(const QString& filePath, QObject* parent)
    : QObject(parent), m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat)) {}

Settings::~Settings() = default;

QString Settings::defaultFilePath() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A variable that is set but empty counts as unset.
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/velmora/velmora.conf");
}

Settings& Settings::standard() {
    auto& instance = standardInstance();
    if (!instance) instance = std::make_unique<Settings>(defaultFilePath());
    return *instance;
}

// The previous instance is destroyed here, along with its signal connections, so call this before
// anything keeps a reference from standard().
void Settings::useStandardFile(const QString& filePath) {
    standardInstance() = std::make_unique<Settings>(filePath);
}

QString Settings::filePath() const { return m_settings->fileName(); }

bool Settings::contains(const QString& key) const { return m_settings->contains(key); }

QVariant Settings::value(const QString& key) const { return m_settings->value(key); }

void Settings::setValue(const QString& key, const QVariant& value) {
    // The contains() test matters for an absent key: it reads as an invalid variant, which would
    // equal an invalid `value` and be skipped.
    if (m_settings->contains(key) && m_settings->value(key) == value) return;
    m_settings->setValue(key, value);
    m_settings->sync();
    // Emitted last, so a listener that reads the key again gets the new value.
    emit changed(key);
}

void Settings::remove(const QString& key) {
    if (!m_settings->contains(key)) return;
    m_settings->remove(key);
    m_settings->sync();
    emit changed(key);
}

QString Settings::text(const QString& key, const QString& fallback) const {
    const QVariant v = m_settings->value(key);
    if (v.typeId() == QMetaType::QString) return v.toString();
    if (v.typeId() == QMetaType::QByteArray) return QString::fromUtf8(v.toByteArray());
    return fallback;
}

std::optional<bool> Settings::flag(const QString& key) const {
    const QVariant v = m_settings->value(key);
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    if (v.typeId() == QMetaType::QString) {
        // The match is exact: "True" or "1" gives nullopt.
        const QString s = v.toString();
        if (s == QLatin1String("true")) return true;
        if (s == QLatin1String("false")) return false;
    }
    return std::nullopt;
}

std::optional<double> Settings::number(const QString& key) const {
    const QVariant v = m_settings->value(key);
    bool ok = false;
    double d = 0;
    switch (v.typeId()) {
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            d = v.toDouble(&ok);
            break;
        case QMetaType::QString:
            d = v.toString().toDouble(&ok);  // QString::toDouble is locale-independent
            break;
        default:
            break;
    }
    // Text such as "nan" or "inf" converts successfully, so finiteness is checked separately.
    if (!ok || !std::isfinite(d)) return std::nullopt;
    return d;
}

// Reals are not rounded: a stored 12.5 gives nullopt, both as a double and as the text "12.5".
std::optional<qint64> Settings::integer(const QString& key) const {
    const QVariant v = m_settings->value(key);
    bool ok = false;
    qint64 n = 0;
    switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
            n = v.toLongLong(&ok);
            break;
        case QMetaType::QString:
            n = v.toString().toLongLong(&ok);
            break;
        default:
            break;
    }
    if (!ok) return std::nullopt;
    return n;
}

}  // namespace zavora
