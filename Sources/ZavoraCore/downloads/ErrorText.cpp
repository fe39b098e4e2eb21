// Texts of thrown failures (see ErrorText.h).
#include "downloads/ErrorText.h"

#include "database/LocalDatabase.h"

namespace zavora {

namespace {
// The core's own text for a write refused because another process holds the library's lock.
const QString inUseByAnother = QStringLiteral("banco em uso por outro processo");
}  // namespace

QString userText(const QString& coreText) {
    return coreText.contains(inUseByAnother) ? libraryInUseText : coreText;
}

QString errorText(const std::exception& error) {
    if (const auto* f = dynamic_cast<const LocalDatabase::Failure*>(&error)) {
        const QString text = userText(f->message);
        return text == f->message ? f->description() : text;
    }
    return userText(QString::fromUtf8(error.what()));
}

QString errorText(const std::exception_ptr& error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return errorText(e);
    } catch (...) {
        return QStringLiteral("erro desconhecido");
    }
}

bool isCancellation(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const Cancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace zavora
