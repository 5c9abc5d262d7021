#pragma once

#include "db/sql_connection.h"

#include <QString>

#include <memory>
#include <string>
#include <vector>

namespace bathsrv::bench {

// What one cycle sent to the database. A "statement" is one text handed to execute() or
// query(), as the engine counts them: an insert batch that reads back its identity is one.
struct StatementCounts {
    qint64 statements = 0;
    qint64 selects = 0;
    qint64 inserts = 0;
    qint64 updates = 0;
    qint64 deletes = 0;
    qint64 begins = 0;
    qint64 commits = 0;
    qint64 rollbacks = 0;
    qint64 billLookups = 0;     // segment queries by bill code: one per EvaluateBill of a bill
    qint64 segmentLookups = 0;  // segment queries by LSID: successors priced right after a switch
    qint64 segmentsFetched = 0; // rows those queries returned: every segment an evaluation looked at
};

// One command in the order the engine gave it; transaction control is kept so that a replay
// commits exactly where the engine did.
struct RecordedCommand {
    enum class Kind { Statement, Begin, Commit, Rollback };
    Kind kind = Kind::Statement;
    QString sql;
};

// Passes everything through to the real connection, counting it and, while `recording` is on,
// keeping every text as sent (before the dialect adaptation the inner connection does).
//
// The texts are copied into one buffer reserved before the cycle: holding on to the engine's own
// strings would leave tens of thousands of live blocks scattered through the heap that the
// service frees at once, and slow every later allocation of the engine and of SQLite alike.
class CountingConnection final : public SqlConnection {
public:
    explicit CountingConnection(std::unique_ptr<SqlConnection> inner);

    void open() override { m_inner->open(); }
    void close() override { m_inner->close(); }
    bool isOpen() const override { return m_inner->isOpen(); }
    void execute(const QString& sql) override;
    ResultSet query(const QString& sql) override;
    bool inTransaction() const override { return m_inner->inTransaction(); }
    void beginTransaction() override;
    void commit() override;
    void rollback() override;

    StatementCounts counts;
    bool recording = false;

    // Room for this many commands of this many characters on average, touched once so that
    // the recording causes no page fault either while it is timed.
    void reserveRecording(std::size_t commands, std::size_t averageChars);
    // Every command recorded so far, in order; the recording starts over.
    std::vector<RecordedCommand> takeRecorded();

private:
    struct Record {
        RecordedCommand::Kind kind;
        std::size_t offset;
        std::size_t size;
    };
    void record(RecordedCommand::Kind kind, const QString& sql = {});

    std::vector<Record> m_records;
    std::u16string m_text;

    // Returns true for a segment query, so query() can add the rows it returned.
    bool countStatement(const QString& sql);

    std::unique_ptr<SqlConnection> m_inner;
    QString m_byBillPrefix;
    QString m_bySegmentPrefix;
};

}  // namespace bathsrv::bench
