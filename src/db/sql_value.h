#pragma once

#include "shared/day_time.h"
#include "shared/money.h"

#include <QString>

#include <cstdint>

namespace bathsrv {

// One value of a fetched row. Readers convert on demand the way the billing code reads
// columns; NULL reads as empty text, 0, false or day 0. A value that cannot be read in the
// asked form (text "abc" as an integer, say) raises a Failure naming the form.
class SqlValue final {
public:
    enum class Type { Null, Integer, Float, Decimal, Text, DateTime };

    SqlValue() = default;
    static SqlValue null() { return {}; }
    static SqlValue integer(std::int64_t v);
    static SqlValue floating(double v);
    static SqlValue decimal(QString exactText);  // e.g. "150.0000" from a decimal/money column
    static SqlValue text(QString v);
    static SqlValue dateTime(DayTime v);

    Type type() const { return m_type; }
    bool isNull() const { return m_type == Type::Null; }

    QString asText() const;
    std::int64_t asInteger() const;
    double asFloat() const;
    Money asMoney() const;
    DayTime asDateTime() const;
    bool asBoolean() const;

private:
    Type m_type = Type::Null;
    std::int64_t m_int = 0;
    double m_float = 0;
    QString m_text;  // Text and Decimal
    DayTime m_time;
};

}  // namespace bathsrv
