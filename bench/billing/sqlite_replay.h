#pragma once

#include "counting_connection.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace bathsrv::bench {

// One recorded command in SQLite's dialect, ready for sqlite3_prepare_v2.
struct ReplayCommand {
    RecordedCommand::Kind kind = RecordedCommand::Kind::Statement;
    QByteArray sql;
};

struct ReplayResult {
    qint64 nanoseconds = 0;
    qint64 batches = 0;             // texts replayed, transaction control included
    qint64 preparedStatements = 0;  // an insert batch that reads back its identity is two
    qint64 rowsStepped = 0;
    int errors = 0;
    QString firstError;
};

// Adapts every statement with toSqliteDialect(); transaction control becomes the commands the
// SQLite connection itself issues (BEGIN IMMEDIATE, COMMIT, ROLLBACK).
std::vector<ReplayCommand> adaptForSqlite(const std::vector<RecordedCommand>& recorded);

// Opens the file on a bare handle (with the same newid() and SCOPE_IDENTITY() the connection
// registers) and runs every command with prepare/step/finalize, stepping result rows without
// reading them. Only the loop over the commands is timed.
ReplayResult replay(const QString& databaseFile, const std::vector<ReplayCommand>& commands);

// A hash of every segment and detail line, to tell whether two files hold the same billing state.
QByteArray billingStateDigest(const QString& databaseFile);

}  // namespace bathsrv::bench
