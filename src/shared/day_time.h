#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <compare>
#include <cstdint>
#include <optional>

namespace bathsrv {

// A local wall-clock date-time, held exactly as whole milliseconds since 1899-12-30 00:00.
// a / b rounded down, also for a negative a.
std::int64_t floorDiv(std::int64_t a, std::int64_t b);

// The database and the billing rules speak in day counts (days since 1899-12-30, the fraction
// being the time of day); doing minute arithmetic on those doubles loses a minute or a second
// at exact boundaries, so every calculation is done on the millisecond count instead.
class DayTime final {
public:
    static constexpr std::int64_t kMsPerMinute = 60'000;
    static constexpr std::int64_t kMsPerDay = 86'400'000;

    constexpr DayTime() = default;  // day 0: 1899-12-30 00:00:00

    static constexpr DayTime fromMilliseconds(std::int64_t ms) { return DayTime(ms); }
    // Rounds to the nearest millisecond. NaN and values outside years 1..9999 give nullopt. A
    // negative count's fraction is the time of day, as the database's clients read it.
    static std::optional<DayTime> fromDayCount(double days);
    // Uses the date and wall-clock time fields as they are (no zone conversion).
    static DayTime fromDateTime(const QDateTime& dt);
    static DayTime fromDateAndTime(QDate date, QTime time);
    // Accepts "yyyy-MM-dd", "yyyy-MM-dd hh:mm", "yyyy-MM-dd hh:mm:ss" and ".f" to ".fffffff"
    // fractions (rounded to the millisecond); a 'T' may stand for the blank.
    static std::optional<DayTime> parse(QStringView text);

    constexpr std::int64_t milliseconds() const { return m_ms; }
    double toDayCount() const;
    QDate date() const;
    QTime timeOfDay() const;
    QDateTime toDateTime() const;  // local time

    constexpr DayTime plusMinutes(std::int64_t minutes) const { return DayTime(m_ms + minutes * kMsPerMinute); }
    constexpr DayTime plusDays(std::int64_t days) const { return DayTime(m_ms + days * kMsPerDay); }
    // The date of this value joined with the hours and minutes of `clock`, seconds 0.
    DayTime atTimeOfDayOf(DayTime clock) const;
    // Whole minutes between a and b, in either order, truncated toward zero.
    static std::int64_t wholeMinutesBetween(DayTime a, DayTime b);

    // "yyyy-MM-dd hh:nn:ss": the fraction of a second is dropped, never rounded up.
    QString toSqlText() const;

    constexpr auto operator<=>(const DayTime&) const = default;

private:
    constexpr explicit DayTime(std::int64_t ms) : m_ms(ms) {}
    std::int64_t m_ms = 0;
};

}  // namespace bathsrv
