#pragma once

#include <QString>
#include <QStringList>

namespace bathsrv {

// What the bathsrv command line asks for.
struct CommandLine {
    enum class Command { Service, InitDb, Bill, Help, Invalid };
    Command command = Command::Service;
    QString appDir;  // empty: the executable's folder
    QString error;   // for Invalid
    QString helpText;

    static CommandLine parse(const QStringList& arguments);
};

}  // namespace bathsrv
