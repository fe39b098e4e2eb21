// Ending helper processes with the test.
#include "TestProcess.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <QProcess>
#include <csignal>

namespace velmora_test {

// The modifier runs in the child between fork and exec, so it must keep to async-signal-safe
// calls; the process group and the death signal both outlast the exec.
void diesWithTheTest(QProcess& process) {
    process.setChildProcessModifier([] {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    });
}

void stopProcess(QProcess& process, int ms) {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(ms)) {
        process.kill();
        // Reaps the killed child.
        process.waitForFinished(ms);
    }
}

}  // namespace velmora_test
