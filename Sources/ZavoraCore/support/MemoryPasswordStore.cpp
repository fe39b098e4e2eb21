// In-memory secrets behind one mutex.
#include "support/MemoryPasswordStore.h"

namespace zavora {

// Keeps secrets in a hash that starts with the given items; the awaitable forms are inherited and
// call these methods directly.
MemoryPasswordStore::MemoryPasswordStore(QHash<QString, QString> items)
    : m_items(std::move(items)) {}

std::optional<QString> MemoryPasswordStore::get(const QString& account) {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto it = m_items.constFind(account);
    // Absence gives nullopt, while a stored empty text comes back as an empty secret.
    if (it == m_items.constEnd()) return std::nullopt;
    return *it;
}

void MemoryPasswordStore::set(const QString& secret, const QString& account) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_items.insert(account, secret);
}

void MemoryPasswordStore::remove(const QString& account) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_items.remove(account);
}

}  // namespace zavora
