#include "db/result_set.h"

namespace bathsrv {

int ResultSet::columnIndex(QStringView name) const
{
    // Rows joined from two tables carry some sixty columns and a reader asks for most of them,
    // so the cheap tests come first: names of another length never match, and the names asked
    // for are usually written exactly as the database returns them.
    const qsizetype length = name.size();
    for (int i = 0; i < columns.size(); ++i) {
        const QString& column = columns[i];
        if (column.size() != length)
            continue;
        if (QStringView(column) == name || QStringView(column).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

}  // namespace bathsrv
