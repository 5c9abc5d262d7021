#include "host/service_log_stamp.h"

#include <QDateTime>
#include <QStringEncoder>

#include <cstring>

namespace bathsrv {

namespace {

// Whole seconds, rounded down also before the epoch.
std::int64_t secondOf(std::int64_t ms)
{
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

}  // namespace

void ServiceLogStamp::make(const QDate& date, const QTime& time)
{
    m_day = date;
    m_text = (date.toString(QStringLiteral("yyyy-MM-dd ")) + time.toString(QStringLiteral("hh:mm:ss ")))
                 .toUtf8();
}

const QByteArray& ServiceLogStamp::at(DayTime localTime)
{
    const std::int64_t second = secondOf(localTime.milliseconds());
    if (second != m_localSecond) {
        m_localSecond = second;
        m_utcSecond = INT64_MIN;
        const DayTime whole = DayTime::fromMilliseconds(second * 1000);
        make(whole.date(), whole.timeOfDay());
    }
    return m_text;
}

const QByteArray& ServiceLogStamp::now()
{
    // Reading the UTC clock is cheap; turning it into local time is not, so that happens only
    // when the second has changed.
    const std::int64_t second = secondOf(QDateTime::currentMSecsSinceEpoch());
    if (second != m_utcSecond) {
        m_utcSecond = second;
        m_localSecond = INT64_MIN;
        const QDateTime local = QDateTime::fromSecsSinceEpoch(second);
        make(local.date(), local.time());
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
