#pragma once

#include "shared/day_time.h"

#include <QByteArray>
#include <QDate>
#include <QStringView>

#include <cstdint>

namespace bathsrv {

// The stamp before each line of the service log on disk and on stdout, "yyyy-MM-dd hh:mm:ss ",
// as UTF-8. A busy endpoint logs thousands of lines a second; formatting a date for each would
// cost more than answering, so the text is made once a second and reused.
class ServiceLogStamp final {
public:
    // The stamp of a local time as the service's clock gives it.
    const QByteArray& at(DayTime localTime);
    // The local day of the last stamp made by at().
    QDate day() const { return m_day; }

private:
    void make(const QDate& date, const QTime& time);

    std::int64_t m_localSecond = INT64_MIN;
    QByteArray m_text;
    QDate m_day;
};

// Appends `stamp`, `line` in UTF-8 and a line feed to `to`, without a temporary copy of the line.
void appendStampedLine(QByteArray& to, const QByteArray& stamp, QStringView line);

}  // namespace bathsrv
