// A made-up backend for the account and administration pictures: a small HTTP responder on
// 127.0.0.1 that answers the few calls those screens make with fixed JSON (the profile, the
// account list, one account, the audit log, the invitations, the authenticator enrolment, an idle
// sync), and a sync driver signed in to it through a stored session kept in memory. Nothing
// leaves the machine; every answer is written here.
//
// `StagedCloud::wait` runs the event loop until a condition holds (at most two seconds), so a
// builder returns a screen that already shows what the responder sent.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;

namespace zavora {
class CloudSync;
class DownloadsStore;
}  // namespace zavora

namespace zavora::telas {

class StagedCloud : public QObject {
public:
    // The answers by call ("meu_perfil", "admin_usuarios", …); calls not listed get an idle
    // answer or "not found".
    explicit StagedCloud(QObject* parent = nullptr);
    ~StagedCloud() override;

    QMap<QString, QByteArray> answers;
    // Calls refused instead, by method and call ("PUT user"): the status and the body.
    QMap<QString, QPair<int, QByteArray>> refusals;
    QString base() const;

    // Points the store's sync driver at this responder, signed in as a made-up account, and
    // waits for its profile.
    void signIn(DownloadsStore& store);

    static bool wait(const std::function<bool()>& done, int ms = 2000);

    // A profile: the plan, the space in use and allowed, the role, whether the login passed the
    // second step, and the display name.
    static QByteArray profile(const QString& plan, qint64 bytes, qint64 limit,
                              const QString& role = QStringLiteral("usuario"),
                              bool secondFactor = false,
                              const QString& name = QStringLiteral("Ana Ribeiro"));

private:
    void read(QTcpSocket* socket);
    QByteArray answer(const QByteArray& method, const QByteArray& path) const;

    QTcpServer* m_server;
    QMap<QTcpSocket*, QByteArray> m_buffers;
};

}  // namespace zavora::telas
