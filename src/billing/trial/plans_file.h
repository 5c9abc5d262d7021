#pragma once

#include "db/result_set.h"

#include <QString>
#include <QStringList>

namespace bathsrv {

// Billing plans written in a file before they are saved, for the plan tester. The file is JSON:
// an array of plans, or an object whose "plans" holds one; each plan is an object of
// cm_zd_jffa columns, for example
//   [{"fa_name": "钟点房", "fa_dw": "小时", "jb_jbzc": 2, "jb_jbjg": "100.00", "jb_jzzc": 1,
//     "jb_jzjg": 40, "jb_jzzcfz1": 10, "cs_csjflag": true, "cs_cstime": "23:00"}]
// Columns left out are NULL, as in a row whose columns were never filled. Texts, numbers and
// true/false are taken; a time of day may be written "hh:mm".
class PlansFile final {
public:
    // `columns`: the columns a plan may have. Raises a Failure naming the file and, where it
    // applies, the plan and the column, for a file that cannot be read or is not such JSON.
    static ResultSet read(const QString& path, const QStringList& columns);
};

}  // namespace bathsrv
