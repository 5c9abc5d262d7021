/*
 * Stores one database value as a type tag plus the field that tag uses, and converts it when read.
 * The factories set the pair; the readers switch on the tag and give an empty or zero result for
 * Null. Readers other than asText raise through cannotRead when the content does not fit the
 * requested form.
 */
#include "db/sql_value.h"

#include "shared/failure.h"

#include <cmath>

namespace bathsrv {

namespace {

// Being noreturn, it lets a switch case end in this call without falling into the next case.
[[noreturn]] void cannotRead(const QString& value, const char* form)
{
    throw Failure(QStringLiteral("'%1' is not a valid %2 value").arg(value, QLatin1String(form)));
}

}  // namespace

SqlValue SqlValue::integer(std::int64_t v)
{
    SqlValue s;
    s.m_type = Type::Integer;
    s.m_int = v;
    return s;
}

SqlValue SqlValue::floating(double v)
{
    SqlValue s;
    s.m_type = Type::Float;
    s.m_float = v;
    return s;
}

SqlValue SqlValue::decimal(QString exactText)
{
    SqlValue s;
    s.m_type = Type::Decimal;
    // Kept as text so that no digit is lost to binary floating point.
    s.m_text = std::move(exactText);
    return s;
}

SqlValue SqlValue::text(QString v)
{
    SqlValue s;
    s.m_type = Type::Text;
    s.m_text = std::move(v);
    return s;
}

SqlValue SqlValue::dateTime(DayTime v)
{
    SqlValue s;
    s.m_type = Type::DateTime;
    s.m_time = v;
    return s;
}

QString SqlValue::asText() const
{
    switch (m_type) {
    case Type::Null: return {};
    case Type::Integer: return QString::number(m_int);
    // Fifteen significant digits hide binary noise: 0.1 + 0.2 reads as 0.3.
    case Type::Float: return QString::number(m_float, 'g', 15);
    case Type::Decimal:
    case Type::Text: return m_text;
    case Type::DateTime: return m_time.toSqlText();
    }
    return {};
}

std::int64_t SqlValue::asInteger() const
{
    switch (m_type) {
    case Type::Null: return 0;
    case Type::Integer: return m_int;
    case Type::Float:
        // The limit lies just under the int64 maximum of about 9.223e18, beyond which llround has
        // no defined result; NaN and infinity are refused too. Halves round away from zero, so 2.5
        // gives 3 and -2.5 gives -3.
        if (!std::isfinite(m_float) || std::fabs(m_float) > 9.2e18)
            cannotRead(asText(), "integer");
        return std::llround(m_float);
    case Type::Decimal:
    case Type::Text: {
        bool ok = false;
        const qlonglong v = m_text.trimmed().toLongLong(&ok);
        if (ok)
            return v;
        // A decimal column's "150.0000" fails toLongLong but is a whole multiple of kScale once
        // parsed, so it gives 150; "150.5000" raises. Plain text gets no such second try.
        if (m_type == Type::Decimal) {
            if (const auto money = Money::parse(m_text); money && money->units() % Money::kScale == 0)
                return money->units() / Money::kScale;
        }
        cannotRead(m_text, "integer");
    }
    // Whole days only: the integer division drops the time of day.
    case Type::DateTime: return m_time.milliseconds() / DayTime::kMsPerDay;
    }
    return 0;
}

double SqlValue::asFloat() const
{
    switch (m_type) {
    case Type::Null: return 0;
    case Type::Integer: return double(m_int);
    case Type::Float: return m_float;
    case Type::Decimal:
    case Type::Text: {
        bool ok = false;
        const double v = m_text.trimmed().toDouble(&ok);
        if (!ok)
            cannotRead(m_text, "float");
        return v;
    }
    case Type::DateTime: return m_time.toDayCount();
    }
    return 0;
}

Money SqlValue::asMoney() const
{
    switch (m_type) {
    case Type::Null: return {};
    case Type::Integer:
        // Exactly 900'000'000'000'000 still passes; anything beyond it, either way, raises before
        // fromWhole is called.
        if (m_int > 900'000'000'000'000LL || m_int < -900'000'000'000'000LL)
            cannotRead(asText(), "money");
        return Money::fromWhole(m_int);
    case Type::Float:
        if (const auto m = Money::fromDouble(m_float))
            return *m;
        cannotRead(asText(), "money");
    case Type::Decimal:
    case Type::Text:
        if (const auto m = Money::parse(m_text))
            return *m;
        cannotRead(m_text, "money");
    case Type::DateTime: cannotRead(asText(), "money");
    }
    return {};
}

DayTime SqlValue::asDateTime() const
{
    switch (m_type) {
    case Type::Null: return {};
    case Type::DateTime: return m_time;
    case Type::Integer:
    case Type::Float:
        // Numbers count as days, the same unit asFloat gives for a DateTime.
        if (const auto t = DayTime::fromDayCount(asFloat()))
            return *t;
        cannotRead(asText(), "date-time");
    case Type::Decimal:
    case Type::Text:
        if (const auto t = DayTime::parse(m_text))
            return *t;
        cannotRead(m_text, "date-time");
    }
    return {};
}

bool SqlValue::asBoolean() const
{
    switch (m_type) {
    case Type::Null: return false;
    case Type::Integer: return m_int != 0;
    case Type::Float: return m_float != 0.0;
    case Type::Decimal:
    case Type::Text: {
        const QString t = m_text.trimmed();
        // Blank text is false, like NULL. Other text must be true, false or a number: "0.0" gives
        // false, "2" gives true, "yes" raises.
        if (t.isEmpty() || t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
        if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        bool ok = false;
        const double v = t.toDouble(&ok);
        if (!ok)
            cannotRead(m_text, "boolean");
        return v != 0.0;
    }
    case Type::DateTime: cannotRead(asText(), "boolean");
    }
    return false;
}

}  // namespace bathsrv
