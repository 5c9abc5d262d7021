/*
 * Builds the quoted literals; a date goes through the same quoting as text. For example, it's
 * becomes 'it''s'.
 */
#include "shared/sql_literal.h"

namespace bathsrv::sql {

QString text(const QString& value)
{
    QString out;
    out.reserve(value.size() + 2);
    out += QLatin1Char('\'');
    for (QChar c : value) {
        out += c;
        if (c == QLatin1Char('\''))
            out += c;
    }
    out += QLatin1Char('\'');
    return out;
}

QString dateTime(DayTime value)
{
    return text(value.toSqlText());
}

}  // namespace bathsrv::sql
