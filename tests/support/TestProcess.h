// Helper processes of a test (a bus daemon, mock services, a keyring): each goes with the test,
// even when the test is killed, and lives in a process group of its own, so that nothing it
// signals to its group reaches the test. They are stopped by their own process id only.
#pragma once

class QProcess;

namespace velmora_test {

// Call before starting the process.
void diesWithTheTest(QProcess& process);
// Asks the process to end, then kills it when it has not within `ms`.
void stopProcess(QProcess& process, int ms = 5000);

}  // namespace velmora_test
