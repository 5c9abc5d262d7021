#pragma once

#include "db/sql_connection.h"

#include <QStringList>

#include <functional>
#include <memory>

namespace bathsrv::test {

// Wraps a real connection, keeps every statement text it is given (as sent, before any
// dialect adaptation), and can make one chosen write statement fail as a lost disk or a
// refused statement would.
class RecordingConnection final : public SqlConnection {
public:
    explicit RecordingConnection(std::unique_ptr<SqlConnection> inner) : m_inner(std::move(inner)) {}

    void open() override { m_inner->open(); }
    void close() override { m_inner->close(); }
    bool isOpen() const override { return m_inner->isOpen(); }
    void execute(const QString& sql) override;
    ResultSet query(const QString& sql) override;
    bool inTransaction() const override { return m_inner->inTransaction(); }
    void beginTransaction() override { m_inner->beginTransaction(); }
    void commit() override { m_inner->commit(); }
    void rollback() override { m_inner->rollback(); }

    QStringList statements;
    // Writes (insert, update, delete) seen so far; the one numbered failWriteNumber (1-based)
    // raises instead of running. 0: none fails.
    int writesSeen = 0;
    int failWriteNumber = 0;
    bool failAsLostConnection = false;
    bool failAsBusy = false;  // as a lock or statement time-out would

    static bool isWrite(const QString& sql);

private:
    void beforeRun(const QString& sql);
    std::unique_ptr<SqlConnection> m_inner;
};

}  // namespace bathsrv::test
