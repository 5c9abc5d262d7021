#include "host/log/service_log_stamp.h"

#include <QDateTime>
#include <QStringEncoder>

#include <cstring>

namespace bathsrv {

void ServiceLogStamp::make(const QDate& date, const QTime& time)
{
    m_day = date;
    m_text = (date.toString(QStringLiteral("yyyy-MM-dd ")) + time.toString(QStringLiteral("hh:mm:ss ")))
                 .toUtf8();
}

const QByteArray& ServiceLogStamp::at(DayTime localTime)
{
    const std::int64_t second = floorDiv(localTime.milliseconds(), 1000);
    if (second != m_localSecond) {
        m_localSecond = second;
        const DayTime whole = DayTime::fromMilliseconds(second * 1000);
        make(whole.date(), whole.timeOfDay());
    }
    return m_text;
}

void appendStampedLine(QByteArray& to, const QByteArray& stamp, QStringView line)
{
    const qsizetype start = to.size();
    // A UTF-16 unit never takes more than three bytes of UTF-8.
    to.resize(start + stamp.size() + 3 * line.size() + 1);
    char* out = to.data() + start;
    std::memcpy(out, stamp.constData(), size_t(stamp.size()));
    out += stamp.size();
    // Stateless: a lone surrogate at the end is written as U+FFFD, not held back for a next call.
    QStringEncoder encoder(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    out = encoder.appendToBuffer(out, line);
    *out++ = '\n';
    to.truncate(out - to.constData());
}

}  // namespace bathsrv
