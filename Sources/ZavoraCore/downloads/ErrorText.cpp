// Texts of thrown failures (see ErrorText.h).
#include "downloads/ErrorText.h"

#include "database/LocalDatabase.h"

namespace zavora {

QString errorText(const std::exception& error) {
    if (const auto* f = dynamic_cast<const LocalDatabase::Failure*>(&error))
        return f->description();
    return QString::fromUtf8(error.what());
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
