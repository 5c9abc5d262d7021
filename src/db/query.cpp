/*
 * Runs a statement and walks its rows: open() stores the whole result, next() moves an index over
 * it, and field() reads at that index.
 */
#include "db/query.h"

#include "db/sql_connection.h"
#include "shared/failure.h"

namespace bathsrv {

void Query::open()
{
    close();
    if (!connection)
        throw Failure(QStringLiteral("Query has no connection"));
    m_result = connection->query(sql.join(QLatin1Char('\n')));
    m_row = 0;
    m_open = true;
}

void Query::close()
{
    m_open = false;
    m_row = 0;
    m_result = {};
}

void Query::next()
{
    if (!eof())
        ++m_row;
}

SqlValue Query::field(QStringView name) const
{
    // A closed query gives -1 here, so it raises like an unknown column.
    const int index = m_open ? m_result.columnIndex(name) : -1;
    if (index < 0 || eof())
        throw Failure(QStringLiteral("Field '%1' not found").arg(name));
    return m_result.value(m_row, size_t(index));
}

}  // namespace bathsrv
