#pragma once

#include "db/connection_settings.h"

#include <QString>

namespace bathsrv {

class SqlConnection;

// How the procedure a task names is run on each kind of database.
namespace procedure_call {

// The procedure name as a quoted T-SQL identifier: blanks around it dropped, split on "."
// into at most four parts (server.database.schema.name), each part in brackets with every
// "]" doubled. Raises a Failure for an empty name or part and for a name holding a control
// character: such a name is never sent to the server.
QString quotedName(const QString& name);
// "exec " + quotedName(name).
QString sqlServerStatement(const QString& name);
// The lookup of the stored SQL text of a procedure in the embedded database's catalogue; the
// name is an SQL text literal, compared without regard to letter case.
QString sqliteLookupStatement(const QString& name);

// Runs the procedure on the open connection. SQL Server: the exec statement, the procedure
// managing its own transactions. The embedded database: the procedure's stored SQL text inside
// one transaction, all of it or none of it applied. Raises a Failure with the driver's message
// when the procedure fails, and one naming the procedure when the embedded catalogue does
// not know it (or holds no text for it).
void run(SqlConnection& connection, DatabaseDriver driver, const QString& name);

}  // namespace procedure_call

}  // namespace bathsrv
