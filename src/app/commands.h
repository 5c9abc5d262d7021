#pragma once

#include "shared/app_directory.h"

namespace bathsrv {

// Exit codes of the commands.
enum ExitCode : int {
    kExitOk = 0,
    kExitFailures = 1,   // the work ran, but something failed (each failure was printed)
    kExitUsage = 2,
    kExitNoDatabase = 3, // system.ini missing, or the database could not be opened
    kExitNotRunning = 3, // status: no service runs in this user's instance slot
    kExitRefused = 4,    // status, quit: the running service belongs to another user
    kExitNoTrayProgram = 4, // no command: the tray program bathsrv-tray is missing or cannot be started
    kExitBillingHeld = 5,   // bill: another process bills the database (and did not finish within --wait)
    // --headless, the tray program (Windows): the service runs in another session of this PC, so
    // this start did not run it; quit: so it could not be ended from here.
    kExitRunsElsewhere = 5,
};

// Connects as the service does and creates the tables that are missing; prints what it did.
// With `demo`, then fills a database that holds no billing plans with demonstration data.
int runInitDb(const AppDirectory& appDir, bool demo = false);

// Connects as the service does, takes the database's billing lease and runs billing passes from
// the first page until a pass finds an empty page, printing every service-log line. When another
// process holds the lease, waits for it up to `waitSeconds`, then says who bills and returns
// kExitBillingHeld without billing.
int runBill(const AppDirectory& appDir, int waitSeconds = 0);

// Prints what a billing pass at `at` (empty: now) would write for the bill, with the reason of
// every line, as text or one JSON object; the database is only read. kExitFailures for an
// unknown or closed bill, a time that cannot be read or a failed read.
int runPreview(const AppDirectory& appDir, const QString& bill, const QString& at, bool json);

// Prints the charges of a made-up timed item under the plan from `from` to `to`, evaluated every
// 40 seconds, with the reason of every line. The plans come from `plansFile` when given (no
// database is needed then), otherwise from the database.
int runTryPlan(const AppDirectory& appDir, const QString& plan, const QString& from, const QString& to,
               const QString& room, const QString& plansFile, bool json);

// The service without windows, on the running QCoreApplication: every service-log line on
// stdout behind a local time stamp; SIGTERM or SIGINT runs the close query and ends with 0.
// A second start on the same instance slot returns 0 at once; on Windows, a start while the
// service runs in another session of the PC says who runs it and returns kExitRunsElsewhere.
// With `showCharges`, the charges each billing pass wrote follow it on stdout (they are not lines
// of the service log).
int runHeadless(const AppDirectory& appDir, bool showCharges = false);

// Asks the running service (headless or tray) through the instance slot and prints its state
// for a person, or with `json` as one JSON object. kExitOk when a service answered,
// kExitNotRunning when none runs, kExitRefused when it belongs to another user (Linux) or the
// system does not let this process open its channel (Windows), kExitFailures when it did not
// answer.
int runStatus(bool json);

// Asks the running service (headless or tray) to end as its own exit does (the task service is
// stopped and removed) and waits for it; with none running, stops and removes the task service
// itself. kExitOk when done, kExitRefused for another user's service, kExitFailures when it did
// not end in time. The uninstaller's first step on Windows.
int runQuit();

}  // namespace bathsrv
