#include "db/result_set.h"

namespace bathsrv {

int ResultSet::columnIndex(QStringView name) const
{
    for (int i = 0; i < columns.size(); ++i) {
        if (QStringView(columns[i]).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

}  // namespace bathsrv
