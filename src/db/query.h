#pragma once

#include "db/result_set.h"

#include <QString>
#include <QStringList>

namespace bathsrv {

class SqlConnection;

// A query object: a statement (kept as text lines), the connection it runs on, and, once
// opened, its whole result with a cursor on one row.
class Query final {
public:
    Query() = default;
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    QStringList sql;
    QString filter;
    bool filtered = false;
    SqlConnection* connection = nullptr;

    // Runs the statement lines, joined by line breaks, and positions on the first row.
    // Raises what the connection raises; the query stays closed then.
    void open();
    void close();
    bool isOpen() const { return m_open; }

    int recordCount() const { return m_open ? int(m_result.rowCount()) : 0; }
    bool isEmpty() const { return recordCount() == 0; }
    bool eof() const { return !m_open || m_row >= m_result.rowCount(); }
    void first() { m_row = 0; }
    void next();

    // The current row's value of a column (name matched regardless of case). Raises
    // "Field 'name' not found" for an unknown column or when there is no current row.
    SqlValue field(QStringView name) const;
    const ResultSet& result() const { return m_result; }

private:
    ResultSet m_result;
    size_t m_row = 0;
    bool m_open = false;
};

}  // namespace bathsrv
