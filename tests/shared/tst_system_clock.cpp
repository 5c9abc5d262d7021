// The system clock's local time across the moments where the offset from UTC changes: it is
// worked out once a second, and must never carry the old offset past the change.
#include "shared/clock.h"

#include <QTest>

#include <cstdlib>
#include <ctime>

using namespace bathsrv;

class TestSystemClock : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Central European rules: summer time begins 2026-03-29 01:00 UTC (02:00 local becomes
        // 03:00) and ends 2026-10-25 01:00 UTC (03:00 local becomes 02:00 again).
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }

    void localTimeAcrossOffsetChanges_data()
    {
        QTest::addColumn<QList<qint64>>("utcMs");
        QTest::addColumn<QStringList>("local");
        // Read in this order on one thread, so each reading follows the one before it.
        QTest::newRow("spring forward") << QList<qint64>{1774745999000, 1774745999999, 1774746000000, 1774746000250}
                                        << QStringList{"2026-03-29 01:59:59.000", "2026-03-29 01:59:59.999",
                                                       "2026-03-29 03:00:00.000", "2026-03-29 03:00:00.250"};
        QTest::newRow("fall back") << QList<qint64>{1792889999500, 1792890000000, 1792890000001}
                                   << QStringList{"2026-10-25 02:59:59.500", "2026-10-25 02:00:00.000",
                                                  "2026-10-25 02:00:00.001"};
        QTest::newRow("back and forth in one second") << QList<qint64>{1774746000999, 1774745999001, 1774746000000}
                                                      << QStringList{"2026-03-29 03:00:00.999",
                                                                     "2026-03-29 01:59:59.001",
                                                                     "2026-03-29 03:00:00.000"};
        QTest::newRow("before the epoch") << QList<qint64>{-1500, -1000, -1}
                                          << QStringList{"1970-01-01 00:59:58.500", "1970-01-01 00:59:59.000",
                                                         "1970-01-01 00:59:59.999"};
    }
    void localTimeAcrossOffsetChanges()
    {
        QFETCH(QList<qint64>, utcMs);
        QFETCH(QStringList, local);
        for (qsizetype i = 0; i < utcMs.size(); ++i) {
            const DayTime t = SystemClock::localTimeAt(utcMs[i]);
            QCOMPARE(t.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")), local[i]);
        }
    }
};

QTEST_GUILESS_MAIN(TestSystemClock)
#include "tst_system_clock.moc"
