#pragma once

#include "shared/app_directory.h"

#include <QString>

namespace bathsrv {

// The separate programs that live beside the service's own programs (AppDirectory::programFile).
// The service starts them hidden and never waits for them or looks at what they do.
class CompanionPrograms final {
public:
    explicit CompanionPrograms(AppDirectory appDir) : m_appDir(std::move(appDir)) {}

    // The update server started by the hide step, and the upgrade program of "软件升级",
    // relative to the programs' folder.
    static QString updateServer();
    static QString updateProgram();

    // Starts the program at `relative` (no arguments, detached) when its file exists. Returns
    // whether a start was attempted; a program that exists but cannot be started is not
    // reported, as nothing waits for it.
    bool startIfPresent(const QString& relative) const;

    QString path(const QString& relative) const { return m_appDir.programFile(relative); }

private:
    AppDirectory m_appDir;
};

}  // namespace bathsrv
