// The administrator's read-only copy of another account: a record database filled from that
// account's records on the backend, and the session files those records name, kept in the user's
// caches folder ("~/.cache/Velmora/admin/<account id>/"). The core checks and writes the copy
// (operations 148-151) and marks it read-only; this side fetches the pages through the
// administrator procedure "admin_registros" and the files through the function "admin-arquivo"
// and a signed download.
//
// Safety of the copy on disk: the cache root is never the shared temporary folder (without a
// caches folder there is no copy); "Velmora" and "admin" are made 0700 and must be real folders
// (not links) owned by this user; account ids must be UUIDs, so each copy is a direct child of
// the root; removal looks at the entry itself (lstat) and removes a link as a link, never what it
// points at. `purge` removes every copy; the program calls it at start and at sign-out.
//
// Pages: a server that says more pages follow while its cursor does not move on ends the copy
// with `badResponse`. Files that cannot be fetched or written are reported through `progress`
// and skipped; the result says how many files are still missing.
#pragma once

#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>
#include <stop_token>

namespace zavora {

class AdminApi;

namespace AdminMirror {

struct Copy {
    QString folder;      // the account folder, to open with the ordinary library clients
    qint64 missing = 0;  // session files still missing in the copy
    bool operator==(const Copy&) const = default;
};

// "<caches folder>/Velmora/admin"; none when the user has no caches folder.
std::optional<QString> cacheRoot();
// The account folder; fails with CloudError::badResponse("conta inválida") for an id that is
// not a UUID.
QString folder(const QString& cacheRoot, const QString& account);
// Builds or continues the copy. Fails with CloudError (a cancellation too: "cópia do admin:
// cancelada"); `progress` receives "Registros: página N", "Arquivos: i de n (name)" and
// "name: reason" texts on the GUI thread.
QCoro::Task<Copy> open(AdminApi api, std::optional<QString> cacheRoot, QString account,
                       std::function<void(const QString&)> progress = {},
                       std::stop_token stop = {});
// Closes the copy's database and removes the account folder; never fails.
void close(const QString& cacheRoot, const QString& account);
// Closes and removes every copy under the root; never fails.
void purge(const std::optional<QString>& cacheRoot);

}  // namespace AdminMirror

}  // namespace zavora
