// Shared pieces of the cloud tests: an access manager that records every request it sends (method,
// path, and the status once answered), running a coroutine to its end from a test, waiting on
// real I/O (Tasks.h), and session-text helpers.
#pragma once

#include <gtest/gtest.h>

#include <QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <exception>
#include <functional>
#include <optional>
#include <ostream>

#include "Tasks.h"
#include "cloud/CloudClient.h"
#include "cloud/CloudError.h"

// QString in gtest messages.
inline std::ostream& operator<<(std::ostream& os, const QString& s) {
    return os << s.toStdString();
}

namespace zavora {
inline void PrintTo(const CloudError& e, std::ostream* os) {
    *os << "CloudError(" << int(e.kind()) << ", \"" << e.message().toStdString() << "\")";
}
}  // namespace zavora

namespace cloudtest {

// Standard folders (caches, where the administrator copies and their purge live) point at Qt's
// test locations, never at the user's own.
class TestFolders : public ::testing::Environment {
public:
    void SetUp() override { QStandardPaths::setTestModeEnabled(true); }
};
inline const ::testing::Environment* const testFolders =
    ::testing::AddGlobalTestEnvironment(new TestFolders);

struct Sent {
    QString method;
    QString path;     // path and query
    int status = -1;  // -1 until the answer came; 0 for a transport failure
};

class RecordingNetwork : public QNetworkAccessManager {
public:
    RecordingNetwork() { zavora::CloudClient::configure(*this); }
    QList<Sent> sent;

    int count(const QString& method, const QString& pathStart) const {
        int n = 0;
        for (const Sent& s : sent)
            if (s.method == method && s.path.startsWith(pathStart)) ++n;
        return n;
    }
    int count(const QString& pathStart) const {
        int n = 0;
        for (const Sent& s : sent)
            if (s.path.startsWith(pathStart)) ++n;
        return n;
    }
    int answered() const {
        int n = 0;
        for (const Sent& s : sent)
            if (s.status >= 0) ++n;
        return n;
    }

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request,
                                 QIODevice* data) override {
        QNetworkReply* reply = QNetworkAccessManager::createRequest(op, request, data);
        QString method = QString::fromLatin1(
            request.attribute(QNetworkRequest::CustomVerbAttribute).toByteArray());
        if (method.isEmpty()) method = op == GetOperation ? "GET" : "?";
        const QUrl url = request.url();
        sent.append({method, url.path() + (url.hasQuery() ? "?" + url.query() : QString())});
        const qsizetype index = sent.size() - 1;
        QObject::connect(reply, &QNetworkReply::finished, this, [this, reply, index] {
            const QVariant s = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            sent[index].status = s.isValid() ? s.toInt() : 0;
        });
        return reply;
    }
};

// Waits (real time, for real I/O) until `done` holds; false after `ms`.
inline bool waitFor(const std::function<bool()>& done, int ms = 20000) {
    return QTest::qWaitFor(done, ms);
}

// Runs a task to its end, processing events; its value, or what it threw (Tasks.h).
template <class T>
T run(QCoro::Task<T> task, int ms = 30000) {
    return velmora_test::result(std::move(task), ms);
}

// The CloudError a task fails with (fails the test when it does not).
template <class T>
zavora::CloudError failureOf(QCoro::Task<T> task) {
    const auto e = velmora_test::failureOf<zavora::CloudError>(std::move(task));
    return e ? *e : zavora::CloudError::badResponse("nenhuma falha");
}

// A stored-session text with one key replaced (the core's form is a compact JSON object).
inline QString withKey(const QString& text, const char* key, const QJsonValue& value) {
    QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();
    o.insert(QLatin1String(key), value);
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// A hand-made stored session of an invented account.
inline QString sessionText(const QString& user = "u1", qint64 expira = 4000000000,
                           const QString& access = "acesso", const QString& refresh = "renovacao") {
    return QStringLiteral(
               R"({"acesso":"%1","renovacao":"%2","expira":%3,"usuario":"%4","email":null})")
        .arg(access, refresh)
        .arg(expira)
        .arg(user);
}

}  // namespace cloudtest
