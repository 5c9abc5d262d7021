/*
 * Waits for a started program within a time limit, collects its output and formats the result for
 * a failure message.
 */
#include "support/program_run.h"

namespace bathsrv::test {

QString describe(const ProgramRun& run)
{
    // Both outputs go into one arg() call, so a "%4" printed by the program is not taken for a
    // placeholder.
    return QStringLiteral("exit %1, finished %2, stdout: %3, stderr: %4")
        .arg(run.exitCode)
        .arg(run.finished)
        .arg(run.out, run.err.left(4000));
}

ProgramRun finishProgram(QProcess& process, int timeoutMs)
{
    ProgramRun r;
    r.finished = process.waitForFinished(timeoutMs);
    if (!r.finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    r.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    r.out = QString::fromUtf8(process.readAllStandardOutput());
    r.err = QString::fromUtf8(process.readAllStandardError());
    return r;
}

}  // namespace bathsrv::test
