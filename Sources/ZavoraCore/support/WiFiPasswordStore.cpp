// Default awaitable forms: the synchronous operation, done at once.
#include "support/WiFiPasswordStore.h"

namespace zavora {

QCoro::Task<std::optional<QString>> WiFiPasswordStore::getAsync(QString account) {
    co_return get(account);
}

QCoro::Task<bool> WiFiPasswordStore::setAsync(QString secret, QString account) {
    set(secret, account);
    co_return true;
}

QCoro::Task<bool> WiFiPasswordStore::removeAsync(QString account) {
    remove(account);
    co_return true;
}

}  // namespace zavora
