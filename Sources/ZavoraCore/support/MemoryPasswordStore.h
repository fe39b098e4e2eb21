// Secrets kept in memory, for demo mode and tests. Usable from any thread: every operation holds
// the lock for its whole length.
#pragma once

#include <QHash>
#include <QString>
#include <mutex>

#include "support/WiFiPasswordStore.h"

namespace zavora {

class MemoryPasswordStore final : public WiFiPasswordStore {
public:
    explicit MemoryPasswordStore(QHash<QString, QString> items = {});

    std::optional<QString> get(const QString& account) override;
    void set(const QString& secret, const QString& account) override;
    void remove(const QString& account) override;

private:
    std::mutex m_lock;
    QHash<QString, QString> m_items;
};

}  // namespace zavora
