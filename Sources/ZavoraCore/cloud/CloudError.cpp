// Mapping failures to the cloud failure's cases.
#include "cloud/CloudError.h"

#include "bridge/Nucleo.h"
#include "bridge/WireReader.h"
#include "downloads/ErrorText.h"

namespace zavora {

namespace {
constexpr quint32 kAccountDomain = 7;
}

// Members are initialised in declaration order, so m_message must stay declared before m_what,
// which is encoded from it and not from the moved-from parameter. what() points into m_what and is
// valid only while this object lives.
CloudError::CloudError(Kind kind, QString message)
    : m_kind(kind), m_message(std::move(message)), m_what(m_message.toUtf8()) {}

CloudError::Kind CloudError::kindOfCode(quint32 code) {
    switch (code) {
        case 1:
            return Kind::offline;
        case 2:
            return Kind::unauthorized;
        case 3:
            return Kind::badLogin;
        case 4:
            return Kind::badCode;
        case 5:
            return Kind::notConfirmed;
        case 6:
            return Kind::accountExists;
        case 7:
            return Kind::wait;
        case 8:
            return Kind::refused;
        case 9:
            return Kind::server;
        default:
            return Kind::badResponse;
    }
}

CloudError CloudError::from(const std::exception& error) {
    if (const auto* cloud = dynamic_cast<const CloudError*>(&error)) return *cloud;
    if (const auto* core = dynamic_cast<const Nucleo::Failure*>(&error)) {
        // A code has its meaning only within the account domain: code 2 there is unauthorized,
        // while code 2 from another domain becomes badResponse. The core's message is kept either
        // way.
        const Kind kind =
            core->domain == kAccountDomain ? kindOfCode(core->code) : Kind::badResponse;
        return CloudError(kind, userText(core->message));
    }
    if (dynamic_cast<const WireReader::Malformed*>(&error))
        return badResponse(QStringLiteral("resposta ilegível do núcleo"));
    return badResponse(QString::fromUtf8(error.what()));
}

// A null pointer skips the rethrow, and a thrown value not derived from std::exception is
// swallowed; both end at the generic text below.
CloudError CloudError::from(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return from(e);
    } catch (...) {
    }
    return badResponse(QStringLiteral("erro desconhecido"));
}

}  // namespace zavora
