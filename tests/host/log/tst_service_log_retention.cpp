// Daily logs kept for `logdays` days: which names count, which days go, and the removal at the
// start and after midnight, on a real folder under a clock set by hand.
#include "db/dated_log_files.h"
#include "host/log/service_log_retention.h"
#include "shared/clock.h"
#include "support/temp_app_dir.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <optional>

using namespace bathsrv;
using bathsrv::test::TempAppDir;

// Lets DayTime be used as a column type and with QFETCH. The macro specialises a Qt template, so
// it has to stand outside any namespace and take the full name.
Q_DECLARE_METATYPE(bathsrv::DayTime)

namespace {

DayTime at(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return DayTime::fromDateAndTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

// Lists folders as well as files, so an entry that merely looks like a log is seen too. Sorting by
// name is case-sensitive here, which puts "LOG..." ahead of "log..." in the expected lists.
QStringList filesIn(const TempAppDir& dir, const QString& folder)
{
    return QDir(dir.file(folder)).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace

// The tests that touch the disk each make their own TempAppDir, so none depends on files left by
// another.
class TestServiceLogRetention : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A name counts only when it is exactly "log", eight digits and ".log" in lower case, and the
    // digits form a real calendar day. Anything else must give no day, because a name with a day
    // can lead to the file being deleted.
    void dayOfName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QDate>("day");  // invalid: no day
        QTest::newRow("a day's log") << QStringLiteral("log20261213.log") << QDate(2026, 12, 13);
        QTest::newRow("leap day") << QStringLiteral("log20240229.log") << QDate(2024, 2, 29);
        QTest::newRow("no such day") << QStringLiteral("log20230229.log") << QDate();
        QTest::newRow("month 13") << QStringLiteral("log20261301.log") << QDate();
        QTest::newRow("capital letters") << QStringLiteral("LOG20261213.log") << QDate();
        QTest::newRow("upper-case extension") << QStringLiteral("log20261213.LOG") << QDate();
        QTest::newRow("seven digits") << QStringLiteral("log2026121.log") << QDate();
        QTest::newRow("nine digits") << QStringLiteral("log202612130.log") << QDate();
        QTest::newRow("a copy") << QStringLiteral("log20261213.log.bak") << QDate();
        // The sign and seven digits fill the eight places, and a lenient number conversion would
        // accept them. The same goes for the blank in the next row, so the characters must be
        // digits one by one.
        QTest::newRow("a sign among the digits") << QStringLiteral("log+2026121.log") << QDate();
        QTest::newRow("blank inside") << QStringLiteral("log 2026121.log") << QDate();
        QTest::newRow("other name") << QStringLiteral("notes.txt") << QDate();
    }
    void dayOfName()
    {
        QFETCH(QString, name);
        QFETCH(QDate, day);
        const std::optional<QDate> found = datedlogs::dayOfName(name);
        // An invalid QDate in the row stands for an empty result, so the day is compared only when
        // one was found.
        QCOMPARE(found.has_value(), day.isValid());
        if (found)
            QCOMPARE(*found, day);
    }

    // 90 is the answer whenever the setting is missing or unusable. Zero is a valid value of its
    // own, meaning that logs are kept for ever.
    void keepDays_data()
    {
        QTest::addColumn<QByteArray>("ini");  // empty: no file
        QTest::addColumn<int>("days");
        QTest::newRow("no file") << QByteArray() << 90;
        QTest::newRow("no key") << QByteArray("[SETTING]\r\nudpport=15800\r\n") << 90;
        QTest::newRow("set") << QByteArray("[SETTING]\r\nlogdays=30\r\n") << 30;
        QTest::newRow("any letter case, blanks") << QByteArray("[setting]\r\nLogDays =  7 \r\n") << 7;
        QTest::newRow("zero: for ever") << QByteArray("[SETTING]\r\nlogdays=0\r\n") << 0;
        // A negative number gives the default and is not cut to 0, which would switch the removal
        // off.
        QTest::newRow("negative") << QByteArray("[SETTING]\r\nlogdays=-5\r\n") << 90;
        QTest::newRow("not a number") << QByteArray("[SETTING]\r\nlogdays=many\r\n") << 90;
        QTest::newRow("fraction") << QByteArray("[SETTING]\r\nlogdays=1.5\r\n") << 90;
        QTest::newRow("empty") << QByteArray("[SETTING]\r\nlogdays=\r\n") << 90;
        QTest::newRow("other section") << QByteArray("[OTHER]\r\nlogdays=3\r\n") << 90;
    }
    void keepDays()
    {
        QFETCH(QByteArray, ini);
        QFETCH(int, days);
        TempAppDir dir;
        // An empty column leaves the file unwritten, so the path passed below points to nothing.
        if (!ini.isEmpty())
            dir.write(QStringLiteral("system.ini"), ini);
        QCOMPARE(datedlogs::readKeepDays(dir.file(QStringLiteral("system.ini"))), days);
    }

    // 13 December 2026 with 90 days kept: 14 September is the oldest day that stays.
    void removesOnlyExpiredDailyLogs()
    {
        TempAppDir dir;
        // From 14 September to 13 December is 90 days, which is still kept; 13 September is 91
        // days back and goes. The log dated a day ahead stays. The two spellings of
        // log20200101.log are separate files only where the file system tells letter case apart.
        for (const char* name : {"log20260913.log", "log20260914.log", "log20261213.log", "log20261214.log",
                                 "log20200101.log", "LOG20200101.log", "log20200101.log.bak", "log20200230.log",
                                 "notes.txt"})
            dir.write(QStringLiteral("ServiceLog/") + QLatin1String(name), "x");
        QVERIFY(QDir().mkpath(dir.file(QStringLiteral("ServiceLog/log20190101.log"))));  // a folder, not a log
        // The link's own name carries an expired day, but it is not a plain file: both the link
        // and its target must survive.
        QVERIFY(QFile::link(dir.file(QStringLiteral("ServiceLog/notes.txt")), dir.file(QStringLiteral("ServiceLog/log20190102.log"))));

        const QStringList removed = datedlogs::removeExpired(dir.file(QStringLiteral("ServiceLog")), QDate(2026, 12, 13), 90);
        // The result holds bare file names without the folder, oldest day first.
        QCOMPARE(removed, (QStringList{QStringLiteral("log20200101.log"), QStringLiteral("log20260913.log")}));
        QCOMPARE(filesIn(dir, QStringLiteral("ServiceLog")),
                 (QStringList{QStringLiteral("LOG20200101.log"), QStringLiteral("log20190101.log"),
                              QStringLiteral("log20190102.log"), QStringLiteral("log20200101.log.bak"),
                              QStringLiteral("log20200230.log"), QStringLiteral("log20260914.log"),
                              QStringLiteral("log20261213.log"), QStringLiteral("log20261214.log"),
                              QStringLiteral("notes.txt")}));
    }

    void nothingRemovedWhenKeptForEver()
    {
        TempAppDir dir;
        // With 90 days this file would be long expired; the 0 passed below is what saves it.
        dir.write(QStringLiteral("TaskLog/log19991231.log"), "x");
        QCOMPARE(datedlogs::removeExpired(dir.file(QStringLiteral("TaskLog")), QDate(2026, 12, 13), 0), QStringList());
        QVERIFY(QFileInfo::exists(dir.file(QStringLiteral("TaskLog/log19991231.log"))));
    }

    void missingFolderIsNoError()
    {
        TempAppDir dir;
        QCOMPARE(datedlogs::removeExpired(dir.file(QStringLiteral("ServiceLog")), QDate(2026, 12, 13), 90), QStringList());
        // The removal must not create the folder it was asked to clear.
        QVERIFY(!QFileInfo::exists(dir.file(QStringLiteral("ServiceLog"))));
    }

    // Both folders are cleared when the service starts, and again once its clock has passed
    // midnight; a check on the same day changes nothing.
    void atStartAndAfterMidnight()
    {
        TempAppDir dir;
        // With 30 days kept, the oldest day that stays is 13 November on 13 December and 14
        // November a day later. Each folder therefore has one file for the first removal and one
        // for the second.
        for (const char* name : {"ServiceLog/log20261112.log", "ServiceLog/log20261113.log", "ServiceLog/log20261114.log",
                                 "TaskLog/log20261112.log", "TaskLog/log20261113.log", "TaskLog/log20261213.log"})
            dir.write(QLatin1String(name), "x");
        ManualClock clock(at(2026, 12, 13, 23, 59, 0));

        // The constructor does the first removal itself: the folders are inspected below before
        // check() has been called.
        ServiceLogRetention retention(dir.appDirectory(), clock, 30);
        QCOMPARE(retention.lastDay(), QDate(2026, 12, 13));
        QCOMPARE(filesIn(dir, QStringLiteral("ServiceLog")),
                 (QStringList{QStringLiteral("log20261113.log"), QStringLiteral("log20261114.log")}));
        QCOMPARE(filesIn(dir, QStringLiteral("TaskLog")),
                 (QStringList{QStringLiteral("log20261113.log"), QStringLiteral("log20261213.log")}));

        // Later on the same day, so check() has to leave the folders as they are.
        clock.set(at(2026, 12, 13, 23, 59, 59));
        retention.check();
        QCOMPARE(filesIn(dir, QStringLiteral("ServiceLog")).size(), 2);

        clock.set(at(2026, 12, 14, 0, 0, 1));
        retention.check();
        // lastDay() moves on with the removal, which is how a later check on the same day can tell
        // that the work is done.
        QCOMPARE(retention.lastDay(), QDate(2026, 12, 14));
        QCOMPARE(filesIn(dir, QStringLiteral("ServiceLog")), QStringList{QStringLiteral("log20261114.log")});
        QCOMPARE(filesIn(dir, QStringLiteral("TaskLog")), QStringList{QStringLiteral("log20261213.log")});
    }

    // The wait runs to one second past the next midnight but is cut to an hour at most.
    void nextCheck_data()
    {
        QTest::addColumn<DayTime>("now");
        QTest::addColumn<qint64>("waitMs");
        // 60 seconds to midnight plus the extra one: 61,000 ms.
        QTest::newRow("a minute before midnight") << at(2026, 12, 13, 23, 59, 0) << qint64(61'000);
        QTest::newRow("half a second before") << at(2026, 12, 13, 23, 59, 59, 500) << qint64(1'500);
        // Midnight itself already belongs to the new day, so the next one is 24 hours off and the
        // hour's limit applies.
        QTest::newRow("at midnight") << at(2026, 12, 14, 0, 0, 0) << qint64(3'600'000);
        QTest::newRow("the afternoon: an hour at most") << at(2026, 12, 13, 15, 0, 0) << qint64(3'600'000);
        // 59 minutes are 3,540,000 ms; with the extra second that is 3,541,000, just under the
        // limit.
        QTest::newRow("59 minutes before") << at(2026, 12, 13, 23, 1, 0) << qint64(3'541'000);
    }
    void nextCheck()
    {
        QFETCH(DayTime, now);
        QFETCH(qint64, waitMs);
        // The function works from the time passed in alone, so neither a retention object nor a
        // clock is needed here.
        QCOMPARE(ServiceLogRetention::msUntilNextCheck(now), waitMs);
    }
};

QTEST_GUILESS_MAIN(TestServiceLogRetention)
#include "tst_service_log_retention.moc"
