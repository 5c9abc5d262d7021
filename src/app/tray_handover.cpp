/*
 * Finds the tray program and runs it in place of the current process. The path of this executable
 * does two jobs: its folder is the first place searched, and it travels in an environment variable
 * to the new program, which collects it with takeLaunchingProgram. Control comes back only if no
 * candidate can be run or the start fails.
 */
#include "app/tray_handover.h"

#include "app/commands.h"
#include "app/console.h"
#include "platform/exec_program.h"

#include <QDir>
#include <QFileInfo>

namespace bathsrv {

namespace {

QString programFileName()
{
#ifdef Q_OS_WIN
    return QString::fromLatin1(kTrayProgramName) + QStringLiteral(".exe");
#else
    return QString::fromLatin1(kTrayProgramName);
#endif
}

// Carries the path of the handing-over bathsrv to the tray program.
constexpr const char* kLaunchingProgramVariable = "BATHSRV_LAUNCHING_PROGRAM";

}  // namespace

QStringList trayProgramCandidates(const QString& executablePath, const QString& installedFolder)
{
    QStringList candidates;
    if (!executablePath.isEmpty())
        candidates << QDir(QFileInfo(executablePath).absolutePath()).filePath(programFileName());
    const QString installed = QDir(installedFolder).filePath(programFileName());
    // Compares path text, so a bathsrv already running from the installed folder yields one
    // candidate and the message below names it once.
    if (!candidates.contains(installed))
        candidates << installed;
    return candidates;
}

int handOverToTrayProgram(int argc, char** argv)
{
    const QString self = QString::fromLocal8Bit(platform::runningExecutablePath());
    const QStringList candidates = trayProgramCandidates(self, QStringLiteral(BATHSRV_TRAY_DIR));
    for (const QString& candidate : candidates) {
        // Missing or unrunnable candidates are passed over, but the first runnable one decides: if
        // its start fails, the next is not tried.
        const std::string path = candidate.toLocal8Bit().toStdString();
        if (!platform::isRunnableFile(path))
            continue;
        // Must be set before the exec, since the new program inherits the environment as it stands
        // then.
        if (!self.isEmpty())
            qputenv(kLaunchingProgramVariable, self.toLocal8Bit());
        const std::string reason = platform::execWithOwnArguments(path, argc, argv);
        console::err(QStringLiteral("bathsrv: the tray program %1 could not be started: %2")
                         .arg(candidate, QString::fromLocal8Bit(reason)));
        // Reached only after a failed start, so the variable does not linger in this process.
        qunsetenv(kLaunchingProgramVariable);
        return kExitNoTrayProgram;
    }
    console::err(QStringLiteral("bathsrv: the tray program %1 is not installed (looked for %2). Install it, or run "
                                "`bathsrv --headless` to run the service without windows.")
                     .arg(QString::fromLatin1(kTrayProgramName), candidates.join(QStringLiteral(" and "))));
    return kExitNoTrayProgram;
}

// Reading also removes the variable, so a second call returns an empty string; the caller has to
// keep the first result.
QString takeLaunchingProgram()
{
    const QString path = qEnvironmentVariable(kLaunchingProgramVariable);
    qunsetenv(kLaunchingProgramVariable);
    return path;
}

}  // namespace bathsrv
