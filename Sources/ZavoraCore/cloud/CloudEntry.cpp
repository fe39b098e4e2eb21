// The entry decision through the core's operation 146.
#include "cloud/CloudEntry.h"

#include <QDir>

#include "bridge/Nucleo.h"
#include "cloud/CloudError.h"

namespace zavora {

CloudEntry CloudEntry::decide(const QString& base, const std::optional<QString>& session) {
    try {
        return Nucleo::call(
            Nucleo::Op::contaEntrada,
            [&](WireWriter& w) {
                // cleanPath only rewrites the text, so "/a//b/../c" reaches the core as "/a/c".
                w.str(QDir::cleanPath(base));
                w.optStr(session);
            },
            [](WireReader& r) {
                // Any tag but 1 means signing in, and nothing after it is read. The fields go into
                // locals first because C++ leaves the evaluation order of call arguments open,
                // while the reply must be read in sequence.
                if (r.u8() != 1) return CloudEntry::signIn();
                QString root = r.str();
                const bool isNew = r.boolean();
                QString user = r.str();
                std::optional<QString> email = r.optStr();
                return CloudEntry::app(std::move(root), isNew, std::move(user), std::move(email));
            });
    } catch (const std::exception& e) {
        throw CloudError::from(e);
    }
}

}  // namespace zavora
