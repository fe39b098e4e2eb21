// Building, continuing and removing the administrator's copy of an account.
#include "cloud/AdminMirror.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <filesystem>
#include <span>

#include "bridge/Nucleo.h"
#include "cloud/AccountRecords.h"
#include "cloud/AdminApi.h"
#include "cloud/CloudError.h"
#include "cloud/CloudSync.h"
#include "database/LocalDatabase.h"

namespace zavora::AdminMirror {

namespace {

// Records asked for per page; the core receives it with every page request.
constexpr std::uint32_t kPageSize = 500;

CloudError mirrorError(const QString& reason) {
    return CloudError::badResponse(QStringLiteral("cópia do admin: ") + reason);
}

// A real folder (not a link) owned by this user.
bool ownFolder(const QString& path) {
    // lstat examines the entry itself, so a link to a folder fails the S_ISDIR test even when its
    // target is owned by this user. A path that cannot be examined counts as not owned.
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// Creates the root (0700) when missing and checks it; fails when it is not safe to write under.
void prepareRoot(const QString& root) {
    const QByteArray path = QFile::encodeName(root);
    // Only the parents are made here, with default permissions; the root itself is left to mkdir
    // so that it is private from the moment it exists.
    QDir().mkpath(QFileInfo(root).absolutePath());
    // EEXIST is the normal case after the first copy. It is also what a file or a link at that
    // path gives, which is why ownFolder checks the entry next.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        throw mirrorError(QStringLiteral("não consegui criar a pasta das cópias"));
    if (!ownFolder(root)) throw mirrorError(QStringLiteral("a pasta das cópias não é segura"));
    struct stat st {};
    // Narrows an older root that group or others can enter: 0755 & 077 is 055, not zero, so the
    // mode becomes 0700.
    if (::lstat(path.constData(), &st) == 0 && (st.st_mode & 077)) ::chmod(path.constData(), 0700);
}

// Removes an entry without ever following it: a link goes as a link.
void removeEntry(const QString& path) {
    const std::filesystem::path p(QFile::encodeName(path).toStdString());
    // The error_code overloads keep removal from throwing; an entry that is already gone is simply
    // skipped.
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(p, ec);
    if (ec || status.type() == std::filesystem::file_type::not_found) return;
    if (status.type() == std::filesystem::file_type::directory)
        std::filesystem::remove_all(p, ec);  // links inside are removed, not followed
    else
        std::filesystem::remove(p, ec);
}

QString bankOf(const QString& folder) { return QDir(folder).filePath(QStringLiteral("banco")); }

void openBank(const QString& bank) {
    Nucleo::call(
        Nucleo::Op::bancoOpen, [&](WireWriter& w) { w.str(bank); },
        [](WireReader& r) { r.boolean(); });
}

// The returned text is sent to the backend unchanged as the call's body, and open() also reads its
// starting cursor from it. The fields must be written in the order the core reads them: bank,
// account, page size.
QString pageRequest(const QString& bank, const QString& account) {
    return Nucleo::call(
        Nucleo::Op::espelhoPedido,
        [&](WireWriter& w) {
            w.str(bank);
            w.str(account);
            w.u32(kPageSize);
        },
        [](WireReader& r) { return r.str(); });
}

// What the core reports after storing a page; the last two fields steer the page loop in open().
struct Applied {
    quint32 records = 0;
    bool more = false;
    qint64 cursor = 0;
};

Applied applyPage(const QString& bank, const QString& account, const QString& page) {
    return Nucleo::call(
        Nucleo::Op::espelhoAplicar,
        [&](WireWriter& w) {
            w.str(bank);
            w.str(account);
            w.str(page);
        },
        [](WireReader& r) {
            // The reads consume the reply in sequence, so their order is part of the wire format
            // and cannot be rearranged.
            Applied a;
            a.records = r.u32();
            a.more = r.boolean();
            a.cursor = r.i64();
            return a;
        });
}

// Each pair is a file's id, which open() passes on as its sha, and the name shown in progress
// messages.
QList<QPair<QString, QString>> missingFiles(const QString& bank, const QString& folder) {
    return Nucleo::call(
        Nucleo::Op::espelhoFaltando,
        [&](WireWriter& w) {
            w.str(bank);
            w.str(folder);
        },
        [](WireReader& r) {
            QList<QPair<QString, QString>> out;
            // The reply starts with the number of pairs that follow.
            const std::uint32_t n = r.u32();
            for (std::uint32_t i = 0; i < n; ++i) {
                QString id = r.str();
                QString name = r.str();
                out.append({std::move(id), std::move(name)});
            }
            return out;
        });
}

void writeFile(const QString& bank, const QString& folder, const QString& sha,
               const QByteArray& bytes) {
    Nucleo::call(
        Nucleo::Op::espelhoGravar,
        [&](WireWriter& w) {
            w.str(bank);
            w.str(folder);
            w.str(sha);
            w.data(bytes);
        },
        [](WireReader& r) { r.str(); });
}

// Cancelling is an exception, so it leaves open() by the same path as any failure. It is tested
// only between steps: a transfer already under way finishes first.
void checkStop(const std::stop_token& stop) {
    if (stop.stop_requested()) throw mirrorError(QStringLiteral("cancelada"));
}

}  // namespace

std::optional<QString> cacheRoot() {
    const QString caches = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (caches.isEmpty()) return std::nullopt;
    return QDir(caches).filePath(QStringLiteral("Velmora/admin"));
}

QString folder(const QString& root, const QString& account) {
    // The identifier form admits no slash or dots, so the joined path cannot leave the root.
    if (!CloudId::valid(account)) throw CloudError::badResponse(QStringLiteral("conta inválida"));
    return QDir(root).filePath(account);
}

// Prepares the folders, opens the bank, applies record pages until the core reports no more, then
// fetches the missing files. Pages and files already stored are not undone on cancellation or
// error. All parameters are values, because the coroutine outlives the caller's expression.
QCoro::Task<Copy> open(AdminApi api, std::optional<QString> root, QString account,
                       std::function<void(const QString&)> progress, std::stop_token stop) {
    const auto report = [&progress](const QString& text) {
        if (progress) progress(text);
    };
    try {
        if (!CloudId::valid(account))
            throw CloudError::badResponse(QStringLiteral("conta inválida"));
        if (!root) throw mirrorError(QStringLiteral("sem pasta de cache para a cópia"));
        prepareRoot(*root);
        const QString dir = folder(*root, account);
        // exists() follows links and is false for a dangling one, so isSymLink is asked as well.
        // Either kind of link then reaches ownFolder and is refused.
        if (QFileInfo::exists(dir) || QFileInfo(dir).isSymLink()) {
            if (!ownFolder(dir)) throw mirrorError(QStringLiteral("a pasta da conta não é segura"));
        } else if (::mkdir(QFile::encodeName(dir).constData(), 0700) != 0) {
            throw mirrorError(QStringLiteral("não consegui criar a pasta da conta"));
        }
        const QString bank = bankOf(dir);
        openBank(bank);
        checkStop(stop);

        // Records, page after page, each applied as it arrives.
        QString request = pageRequest(bank, account);
        // An absent or non-integer "desde" reads as 0, the point from which the first page must
        // advance.
        qint64 cursor = QJsonDocument::fromJson(request.toUtf8())
                            .object()
                            .value(QLatin1String("desde"))
                            .toInteger();
        for (int page = 1;; ++page) {
            // Fetched anew on every round, since the driver may be destroyed while the previous
            // call is awaited.
            CloudSync* cloud = api.cloud();
            if (!cloud) throw CloudError::unauthorized(CloudText::signInFirst);
            const QString procedure = QStringLiteral("admin_registros");
            const QByteArray answer = co_await cloud->rpc(procedure, request);
            const QString text = decodeUtf8Lossy(std::span(
                reinterpret_cast<const std::uint8_t*>(answer.constData()), answer.size()));
            const Applied applied = applyPage(bank, account, text);
            report(QStringLiteral("Registros: página ") + QString::number(page));
            if (!applied.more) break;
            // The cursor must grow strictly whenever more pages are announced: after 500, another
            // 500 with more set would request the same page forever. The last page has already
            // left the loop, so its cursor may stay unchanged.
            if (applied.cursor <= cursor) {
                throw CloudError::badResponse(
                    QStringLiteral("resposta estranha da nuvem: mais páginas sem avançar"));
            }
            cursor = applied.cursor;
            checkStop(stop);
            // Built only after the page is applied, so the core can continue from what the bank
            // now holds.
            request = pageRequest(bank, account);
        }

        // Session files, one at a time.
        const auto files = missingFiles(bank, dir);
        for (qsizetype i = 0; i < files.size(); ++i) {
            checkStop(stop);
            const auto& [sha, name] = files[i];
            report(
                QStringLiteral("Arquivos: %1 de %2 (%3)").arg(i + 1).arg(files.size()).arg(name));
            CloudSync* cloud = api.cloud();
            if (!cloud) throw CloudError::unauthorized(CloudText::signInFirst);
            QByteArray answer;
            std::optional<CloudError> failed;
            const QString function = QStringLiteral("admin-arquivo");
            const QString body =
                AdminApi::body({{QStringLiteral("conta"), account}, {QStringLiteral("sha"), sha}});
            try {
                answer = co_await cloud->cloudFunction(function, body);
            } catch (const std::exception& e) {
                failed = CloudError::from(e);
            }
            if (failed) {
                // A refused sign-in would fail for each remaining file too, so it ends the copy.
                // Any other failure is reported and costs only this file.
                if (failed->kind() == CloudError::Kind::unauthorized) throw *failed;
                report(name + QStringLiteral(": ") + failed->message());
                continue;
            }
            const QJsonDocument doc = QJsonDocument::fromJson(answer);
            const QJsonValue url =
                doc.isObject() ? doc.object().value(QLatin1String("url")) : QJsonValue();
            if (!url.isString()) {
                report(name + QStringLiteral(": a nuvem não deu o endereço do arquivo"));
                continue;
            }
            // The driver is looked up again because the wait for the signed address may have
            // outlived it.
            cloud = api.cloud();
            if (!cloud) throw CloudError::unauthorized(CloudText::signInFirst);
            const QString address = url.toString();
            const std::optional<QByteArray> bytes = co_await cloud->downloadSigned(address);
            if (!bytes) {
                report(name + QStringLiteral(": o download do arquivo falhou"));
                continue;
            }
            // A file that cannot be stored is reported and the loop goes on to the next one.
            try {
                writeFile(bank, dir, sha, *bytes);
            } catch (const std::exception& e) {
                report(name + QStringLiteral(": ") + CloudError::from(e).message());
            }
        }
        // The core is asked again instead of counting failures here, so the result gives the files
        // still missing after this run.
        co_return Copy{dir, static_cast<qint64>(missingFiles(bank, dir).size())};
    } catch (const std::exception& e) {
        // Every failure leaves as a CloudError, including standard exceptions from the calls
        // above.
        throw CloudError::from(e);
    }
}

void close(const QString& root, const QString& account) {
    if (!CloudId::valid(account)) return;
    const QString dir = QDir(root).filePath(account);
    // The database is closed before its files are removed, and even when the checks below stop the
    // removal.
    LocalDatabase::close(dir);
    if (!ownFolder(root)) return;
    const QString parent = QFileInfo(QDir::cleanPath(dir)).absolutePath();
    // Removal is recursive, so it goes ahead only if the cleaned path lies directly inside the
    // root.
    if (QDir::cleanPath(parent) != QDir::cleanPath(QFileInfo(root).absoluteFilePath())) return;
    removeEntry(dir);
}

void purge(const std::optional<QString>& root) {
    if (!root || !ownFolder(*root)) return;
    const QDir dir(*root);
    // Hidden and System are included so that dot entries and broken links are listed as well.
    const auto names =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        // Entries not named by an account id were not made by open() and are left in place.
        if (!CloudId::valid(name)) continue;
        LocalDatabase::close(dir.filePath(name));
        removeEntry(dir.filePath(name));
    }
}

}  // namespace zavora::AdminMirror
