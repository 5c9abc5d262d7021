#pragma once

#include "db/result_set.h"

#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>

namespace bathsrv::odbc {

class Statement;

// Reads the statement's current result whole: the column names and every row, each value by
// its column's type (integers, floats, decimals as text with every digit, date-times and times
// of day as day counts, binary as hexadecimal text, anything else as the driver's text; NULL
// as null). Raises what the driver raises.
ResultSet fetchAll(const Statement& st, SQLSMALLINT columnCount);

}  // namespace bathsrv::odbc
