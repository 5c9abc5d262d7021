#include "shared/clock.h"

#include <QDateTime>

namespace bathsrv {

DayTime SystemClock::now() const
{
    return DayTime::fromDateTime(QDateTime::currentDateTime());
}

}  // namespace bathsrv
