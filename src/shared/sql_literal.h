#pragma once

#include "shared/day_time.h"
#include "shared/money.h"

#include <QString>

namespace bathsrv::sql {

// The literal forms the system writes into its SQL texts.

// 'text', every embedded single quote doubled.
QString text(const QString& value);
// 'yyyy-MM-dd hh:nn:ss', fraction of a second dropped.
QString dateTime(DayTime value);
// #0.00, unquoted.
inline QString money(Money value) { return value.toSqlText(); }
// Decimal digits, unquoted.
inline QString integer(qint64 value) { return QString::number(value); }

}  // namespace bathsrv::sql
