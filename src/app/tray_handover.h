#pragma once

#include <QString>
#include <QStringList>

namespace bathsrv {

// The tray program is an executable of its own, so that bathsrv itself (the service without
// windows and every command) loads no GUI library.
inline constexpr const char* kTrayProgramName = "bathsrv-tray";

// Where bathsrv looks for the tray program, in this order: beside `executablePath` (the
// running bathsrv), then in `installedFolder` (the folder the installation puts it in).
QStringList trayProgramCandidates(const QString& executablePath, const QString& installedFolder);

// `bathsrv` with no command: runs the tray program in place of this process, with the same
// arguments, telling it which bathsrv started it. Returns only when it could not, with the exit
// code, having printed why.
int handOverToTrayProgram(int argc, char** argv);

// In the tray program: the bathsrv that handed over to it, or empty when it was started by
// itself. That bathsrv's folder is the default application folder, and it is the program the
// session starts again. Taken out of the environment, so the programs the service starts do
// not see it.
QString takeLaunchingProgram();

}  // namespace bathsrv
