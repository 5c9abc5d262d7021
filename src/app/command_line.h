#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace bathsrv {

// What the bathsrv command line asks for.
struct CommandLine {
    enum class Command { Service, Headless, InitDb, Bill, Preview, TryPlan, Status, Quit, Discover, Help, Invalid };
    Command command = Command::Service;
    QString appDir;  // empty: the executable's folder
    bool demo = false;  // init-db --demo: seed demonstration data into an empty database
    bool showCharges = false;  // --headless --show-charges: print what billing charges
    bool json = false;  // status, preview, try-plan --json: one JSON object
    int waitSeconds = 0;  // bill --wait SECONDS: how long to wait for another biller to finish
    // preview BILL [--at TIME]; try-plan PLAN --from TIME --to TIME [--room NAME] [--plans FILE]
    QString subject;  // the bill or the plan
    QString at, from, to;  // "yyyy-MM-dd hh:mm:ss" as given; at empty: now
    QString room;
    QString plansFile;
    // discover [HOST] [--name NAME] [--port PORT] [--show-password]
    QString discoverHost;  // empty: broadcast on the local subnets
    QString clientName;    // empty: this machine's host name
    std::optional<quint16> port;
    bool showPassword = false;
    QString error;   // for Invalid
    QString helpText;

    static CommandLine parse(const QStringList& arguments);
    // The arguments as the process received them, read without any application object.
    static CommandLine parse(int argc, char** argv);
};

}  // namespace bathsrv
