#include "host/companion_programs.h"

#include <QFileInfo>
#include <QProcess>

namespace bathsrv {

QString CompanionPrograms::updateServer()
{
#ifdef Q_OS_WIN
    return QStringLiteral("Update\\Server.exe");
#else
    return QStringLiteral("Update/Server");
#endif
}

QString CompanionPrograms::updateProgram()
{
#ifdef Q_OS_WIN
    return QStringLiteral("Update\\Update.exe");
#else
    return QStringLiteral("Update/Update");
#endif
}

bool CompanionPrograms::startIfPresent(const QString& relative) const
{
    const QString program = path(relative);
    if (!QFileInfo(program).isFile())
        return false;
    // No working folder of its own: the program inherits ours, as a shell "open" without one
    // would leave it.
    QProcess::startDetached(program, {});
    return true;
}

}  // namespace bathsrv
