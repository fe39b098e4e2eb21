// Tests that run part of themselves in a network namespace of their own (a user namespace too, so
// no privilege is needed): whether this machine allows one, and a shell script run inside one.
// The script usually makes interfaces and starts this test program again on a disabled test.
#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QString>

namespace velmora_test {

inline bool networkNamespacesAllowed() {
    if (QStandardPaths::findExecutable("unshare").isEmpty() ||
        QStandardPaths::findExecutable("ip").isEmpty())
        return false;
    QProcess p;
    p.start("unshare", {"-rn", "true"});
    return p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

struct NamespaceRun {
    bool finished = false;
    int exitCode = -1;
    QString output;  // standard output and error, merged
};

// Runs `script` with `sh -c` in a new network namespace, with `environment`.
inline NamespaceRun runInNetworkNamespace(const QString& script,
                                          const QProcessEnvironment& environment, int ms = 60000) {
    QProcess p;
    p.setProcessEnvironment(environment);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("unshare", {"-rn", "sh", "-c", script});
    NamespaceRun run;
    run.finished = p.waitForFinished(ms);
    run.exitCode = p.exitCode();
    run.output = QString::fromUtf8(p.readAll());
    return run;
}

}  // namespace velmora_test
