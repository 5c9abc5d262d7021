#pragma once

#include "db/sql_value.h"

#include <QStringList>

#include <vector>

namespace bathsrv {

// A whole fetched result: column names and every row, held in memory.
struct ResultSet {
    QStringList columns;
    std::vector<std::vector<SqlValue>> rows;

    // Column names match regardless of letter case; the first of equal names wins
    // ("select a.*, b.*" may repeat a name). -1 when there is no such column.
    int columnIndex(QStringView name) const;
};

}  // namespace bathsrv
