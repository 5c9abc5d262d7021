#pragma once

#include <QProcess>
#include <QString>

namespace bathsrv::test {

// What a program the test ran left behind.
struct ProgramRun {
    bool finished = false;  // false: it had not ended in time and was killed
    int exitCode = -1;      // -1 after a crash or a kill
    QString out;
    QString err;
    qint64 elapsedMs = 0;   // set by callers that time the run
};

// One line for a failed check's message: the exit, stdout and the start of stderr.
QString describe(const ProgramRun& run);

// Waits up to `timeoutMs` for the started `process` to end, kills it when it does not, and
// collects what it wrote.
ProgramRun finishProgram(QProcess& process, int timeoutMs);

}  // namespace bathsrv::test
