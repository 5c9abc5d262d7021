#pragma once

#include <QString>

namespace bathsrv {

// Rewrites one of the system's T-SQL batches into SQLite's dialect, changing only what the
// dialect forces and never anything inside a quoted literal:
//  - "select top N ..." becomes "select ... limit N" (also inside a parenthesised subquery);
//  - "delete <table> where" gains its "from";
//  - "isnull(" becomes "ifnull(";
//  - "@@ROWCOUNT" becomes "changes()";
//  - "dbo.sysobjects" becomes "sysobjects", the embedded database's table of the stored
//    procedures it knows;
//  - statements of one batch that T-SQL runs one after another without a separator
//    (an insert ... values (...) followed by "select SCOPE_IDENTITY() as id", an update or
//    delete followed by "select @@ROWCOUNT as n") are separated by ";".
// Everything else passes through byte for byte.
QString toSqliteDialect(const QString& tsql);

}  // namespace bathsrv
