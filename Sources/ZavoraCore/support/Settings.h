// The user's preferences: a typed store of keyed values over a QSettings file (INI format) that
// says which key changed. Every screen and model that keeps a preference reads and writes it here
// under its Portuguese key ("aparencia", "abaSelecionada", "analiseViews", …); a view bound to a
// key listens to `changed` and re-reads, so a change made in one window shows in every other.
//
// The program uses `Settings::standard()`, the file "velmora.conf" in the user's configuration
// folder ($XDG_CONFIG_HOME/velmora, normally ~/.config/velmora). Tests make their own instance on
// a temporary file, or point the standard one at it with `useStandardFile`.
//
// Values are written at once (each set is stored before it returns, no batching). A value read
// with the wrong type reads as the fallback; structured values (views, saved analyses, column
// widths) are kept as JSON text and decoded by their owners, which fall back to their defaults on
// anything that does not decode. Only the GUI thread uses a Settings object.
#pragma once

#include <QObject>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

namespace zavora {

class Settings : public QObject {
    Q_OBJECT
public:
    explicit Settings(const QString& filePath, QObject* parent = nullptr);
    ~Settings() override;

    // The program's own preferences file.
    static Settings& standard();
    // Points `standard()` at another file (tests, and the demo mode's own settings if it has any).
    static void useStandardFile(const QString& filePath);
    static QString defaultFilePath();

    QString filePath() const;

    bool contains(const QString& key) const;
    QVariant value(const QString& key) const;
    // Stores `value`; emits `changed(key)` only when the stored value differs.
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);

    // Typed reads: the fallback when the key is absent or its value is not of that type.
    QString text(const QString& key, const QString& fallback = {}) const;
    std::optional<bool> flag(const QString& key) const;
    bool flag(const QString& key, bool fallback) const { return flag(key).value_or(fallback); }
    std::optional<double> number(const QString& key) const;
    double number(const QString& key, double fallback) const {
        return number(key).value_or(fallback);
    }
    std::optional<qint64> integer(const QString& key) const;
    qint64 integer(const QString& key, qint64 fallback) const {
        return integer(key).value_or(fallback);
    }

signals:
    void changed(const QString& key);

private:
    std::unique_ptr<QSettings> m_settings;
};

}  // namespace zavora
