/*
 * Converts between a millisecond count and day counts, Qt dates and text. Splits into day and time
 * of day go through floorDiv, so a moment before the epoch still gets a time of day counted
 * forward from midnight. Day counts and text are range-checked and may give nullopt; the Qt
 * conversions take their fields unchecked.
 */
#include "shared/day_time.h"

#include <cmath>
#include <cstdlib>

namespace bathsrv {

namespace {

// 1899-12-30 as a Julian day; a function, so it is usable during static initialisation too.
constexpr QDate epoch()
{
    return QDate::fromJulianDay(2415019);
}


}  // namespace

std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    // Division truncates toward zero, so a remainder with differing signs means the quotient is
    // one too high: -1 / 86400000 gives 0 and becomes -1. b must not be 0.
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

std::optional<DayTime> DayTime::fromDayCount(double days)
{
    // 0001-01-01 is day -693593, 9999-12-31 is day 2958465.
    if (!std::isfinite(days) || days <= -693594.0 || days >= 2958466.0)
        return std::nullopt;
    // Before the epoch the whole part still counts days and the fraction is the time of day
    // (-1.25 is 1899-12-29 06:00), not a linear offset.
    const double whole = std::trunc(days);
    // -1.25 gives -86400000 + 21600000 = -64800000 ms, which is 06:00 on the day before the epoch.
    const std::int64_t ms = std::int64_t(whole) * kMsPerDay + std::llround(std::fabs(days - whole) * double(kMsPerDay));
    // Rounding can carry a value just under the upper limit to midnight of year 10000, which the
    // first range test cannot see.
    if (ms >= std::int64_t(2958466) * kMsPerDay)
        return std::nullopt;
    return DayTime(ms);
}

double DayTime::toDayCount() const
{
    const std::int64_t day = floorDiv(m_ms, kMsPerDay);
    const double fraction = double(m_ms - day * kMsPerDay) / double(kMsPerDay);
    // Mirrors fromDayCount: -64800000 ms is day -1 with fraction 0.25, so the fraction is
    // subtracted to give -1.25.
    return day < 0 ? double(day) - fraction : double(day) + fraction;
}

DayTime DayTime::fromDateTime(const QDateTime& dt)
{
    return fromDateAndTime(dt.date(), dt.time());
}

DayTime DayTime::fromDateAndTime(QDate date, QTime time)
{
    const std::int64_t days = epoch().daysTo(date);
    // An invalid time counts as midnight; an invalid date counts as day 0, because daysTo then
    // answers 0.
    const std::int64_t ms = time.isValid() ? time.msecsSinceStartOfDay() : 0;
    return DayTime(days * kMsPerDay + ms);
}

std::optional<DayTime> DayTime::parse(QStringView text)
{
    const QStringView t = text.trimmed();
    // The length test must stay first, as it keeps both index reads inside the text.
    if (t.size() < 10 || t[4] != u'-' || t[7] != u'-')
        return std::nullopt;
    // Gives -1 when the text is too short or holds a non-digit; callers rely on testing for
    // negative values afterwards.
    auto digits = [&](qsizetype from, qsizetype count) -> int {
        if (from + count > t.size())
            return -1;
        int v = 0;
        for (qsizetype i = from; i < from + count; ++i) {
            if (!t[i].isDigit())
                return -1;
            v = v * 10 + t[i].digitValue();
        }
        return v;
    };
    const int y = digits(0, 4), mo = digits(5, 2), d = digits(8, 2);
    const QDate date(y, mo, d);
    if (y < 0 || mo < 0 || d < 0 || !date.isValid())
        return std::nullopt;
    if (t.size() == 10)
        return fromDateAndTime(date, QTime(0, 0));
    if ((t[10] != u' ' && t[10] != u'T') || t.size() < 16 || t[13] != u':')
        return std::nullopt;
    const int h = digits(11, 2), mi = digits(14, 2);
    int s = 0;
    std::int64_t fracMs = 0;
    qsizetype pos = 16;
    if (pos < t.size()) {
        if (t[pos] != u':')
            return std::nullopt;
        s = digits(pos + 1, 2);
        pos += 3;
        if (pos < t.size()) {
            // Refuses a point with nothing after it and more than seven fraction digits, which
            // also keeps the integer arithmetic below far from overflow.
            if (t[pos] != u'.' || pos + 1 >= t.size() || t.size() - pos - 1 > 7)
                return std::nullopt;
            // Fraction of a second, rounded to the millisecond.
            std::int64_t num = 0, den = 1;
            for (qsizetype i = pos + 1; i < t.size(); ++i) {
                if (!t[i].isDigit())
                    return std::nullopt;
                num = num * 10 + t[i].digitValue();
                den *= 10;
            }
            // Rounds half up in integers: ".9996" gives (9996 * 2000 + 10000) / 20000 = 1000 ms,
            // which carries into the next second when added below.
            fracMs = (num * 1000 * 2 + den) / (2 * den);
        }
    }
    if (h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59)
        return std::nullopt;
    const std::int64_t ms = (std::int64_t(h) * 3600 + mi * 60 + s) * 1000 + fracMs;
    const DayTime result(epoch().daysTo(date) * kMsPerDay + ms);
    if (result.date().year() > 9999)
        return std::nullopt;  // a fraction rounded up past the last representable second
    return result;
}

QDate DayTime::date() const
{
    return epoch().addDays(floorDiv(m_ms, kMsPerDay));
}

QTime DayTime::timeOfDay() const
{
    // For -1 ms the day is -1, leaving 86399999 ms: 23:59:59.999 of the day before the epoch.
    const std::int64_t msOfDay = m_ms - floorDiv(m_ms, kMsPerDay) * kMsPerDay;
    return QTime::fromMSecsSinceStartOfDay(int(msOfDay));
}

QDateTime DayTime::toDateTime() const
{
    return QDateTime(date(), timeOfDay());
}

DayTime DayTime::atTimeOfDayOf(DayTime clock) const
{
    const QTime t = clock.timeOfDay();
    return fromDateAndTime(date(), QTime(t.hour(), t.minute(), 0));
}

std::int64_t DayTime::wholeMinutesBetween(DayTime a, DayTime b)
{
    return std::llabs(a.m_ms - b.m_ms) / kMsPerMinute;
}

QString DayTime::toSqlText() const
{
    const QDate d = date();
    const QTime t = timeOfDay();
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", d.year(), d.month(), d.day(),
                             t.hour(), t.minute(), t.second());
}

}  // namespace bathsrv
