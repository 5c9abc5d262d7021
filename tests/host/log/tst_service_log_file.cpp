// The service log on disk and on stdout's side: lines gathered and written together, by the
// flush timer, by flush(), before a new day's line and at the end, stamped by the service's clock.
#include "host/log/service_log.h"
#include "host/log/service_log_file.h"
#include "host/log/service_log_stamp.h"
#include "shared/clock.h"
#include "support/temp_app_dir.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <QThread>

#include <memory>

using namespace bathsrv;
using bathsrv::test::TempAppDir;

Q_DECLARE_METATYPE(bathsrv::DayTime)

namespace {

// Generous: the flush timer fires within a quarter of a second, a loaded machine may be slower.
constexpr int kWaitMs = 30'000;

DayTime at(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return DayTime::fromDateAndTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

}  // namespace

class TestServiceLogFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void stamps_data()
    {
        QTest::addColumn<DayTime>("now");
        QTest::addColumn<QByteArray>("stamp");
        QTest::newRow("afternoon") << at(2026, 12, 13, 16, 11, 20) << QByteArray("2026-12-13 16:11:20 ");
        QTest::newRow("fraction dropped") << at(2026, 12, 13, 16, 11, 20, 999) << QByteArray("2026-12-13 16:11:20 ");
        QTest::newRow("midnight keeps its time") << at(2026, 12, 14, 0, 0, 0) << QByteArray("2026-12-14 00:00:00 ");
        QTest::newRow("before 1900") << at(1899, 12, 29, 23, 59, 59, 500) << QByteArray("1899-12-29 23:59:59 ");
    }
    void stamps()
    {
        QFETCH(DayTime, now);
        QFETCH(QByteArray, stamp);
        ServiceLogStamp stamps;
        QCOMPARE(stamps.at(at(2000, 1, 1, 0, 0, 0)), QByteArray("2000-01-01 00:00:00 "));
        QCOMPARE(stamps.at(now), stamp);
        QCOMPARE(stamps.at(now), stamp);  // made once, given again
        QCOMPARE(stamps.day(), now.date());
    }

    void stampedLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("ascii") << QStringLiteral("127.0.0.1 PC01 请求登陆....")
                               << QByteArray("S 127.0.0.1 PC01 \xe8\xaf\xb7\xe6\xb1\x82\xe7\x99\xbb\xe9\x99\x86....\n");
        QTest::newRow("empty") << QString() << QByteArray("S \n");
        QTest::newRow("outside the basic plane") << QStringLiteral("\U0001F600") << QByteArray("S \xf0\x9f\x98\x80\n");
        QTest::newRow("a lone surrogate becomes U+FFFD") << QString(QChar(0xD800)) << QByteArray("S \xef\xbf\xbd\n");
    }
    void stampedLines()
    {
        QFETCH(QString, line);
        QFETCH(QByteArray, bytes);
        QByteArray buffer("before\n");
        appendStampedLine(buffer, QByteArray("S "), line);
        QCOMPARE(buffer, QByteArray("before\n") + bytes);
    }

    // Lines wait in memory until flush(); then the day's file holds them, stamped, in order.
    void gatheredUntilFlushed()
    {
        TempAppDir dir;
        ManualClock clock(at(2026, 12, 13, 16, 11, 20));
        ServiceLogFile file(dir.appDirectory(), clock);
        file.write(QStringLiteral("服务开始进入客户端连接监听状态..."));
        clock.advanceMs(1500);
        file.write(QStringLiteral("127.0.0.1 PC01 请求登陆...."));
        QVERIFY(!QFileInfo::exists(dir.file(QStringLiteral("ServiceLog/log20261213.log"))));

        file.flush();
        QCOMPARE(dir.read(QStringLiteral("ServiceLog/log20261213.log")),
                 QByteArray("2026-12-13 16:11:20 \xe6\x9c\x8d\xe5\x8a\xa1\xe5\xbc\x80\xe5\xa7\x8b\xe8\xbf\x9b\xe5\x85\xa5"
                            "\xe5\xae\xa2\xe6\x88\xb7\xe7\xab\xaf\xe8\xbf\x9e\xe6\x8e\xa5\xe7\x9b\x91\xe5\x90\xac"
                            "\xe7\x8a\xb6\xe6\x80\x81...\n"
                            "2026-12-13 16:11:21 127.0.0.1 PC01 \xe8\xaf\xb7\xe6\xb1\x82\xe7\x99\xbb\xe9\x99\x86....\n"));
        file.write(QStringLiteral("third"));
        file.flush();
        QVERIFY(dir.read(QStringLiteral("ServiceLog/log20261213.log")).endsWith("2026-12-13 16:11:21 third\n"));
    }

    // Without flush(), the timer writes the lines while the program runs on.
    void flushTimerWrites()
    {
        TempAppDir dir;
        ManualClock clock(at(2026, 12, 13, 16, 11, 20));
        ServiceLogFile file(dir.appDirectory(), clock);
        ServiceLog log;
        connect(&log, &ServiceLog::lineAppended, &file, &ServiceLogFile::write);
        log.append(QStringLiteral("one"));
        log.append(QStringLiteral("two"));
        QTRY_COMPARE_WITH_TIMEOUT(dir.read(QStringLiteral("ServiceLog/log20261213.log")),
                                  QByteArray("2026-12-13 16:11:20 one\n2026-12-13 16:11:20 two\n"), kWaitMs);
        log.append(QStringLiteral("three"));
        QTRY_COMPARE_WITH_TIMEOUT(dir.read(QStringLiteral("ServiceLog/log20261213.log")),
                                  QByteArray("2026-12-13 16:11:20 one\n2026-12-13 16:11:20 two\n"
                                             "2026-12-13 16:11:20 three\n"),
                                  kWaitMs);
    }

    // While the main thread is held up (no timer can fire), a line that comes after the wait
    // writes what has waited, itself included.
    void busyThreadWritesOnTheNextLine()
    {
        TempAppDir dir;
        ManualClock clock(at(2026, 12, 13, 16, 11, 20));
        ServiceLogFile file(dir.appDirectory(), clock);
        file.write(QStringLiteral("before the long pass"));
        QThread::msleep(ServiceLogFile::kFlushMs + 50);  // no event loop runs meanwhile
        file.write(QStringLiteral("during the long pass"));
        QCOMPARE(dir.read(QStringLiteral("ServiceLog/log20261213.log")),
                 QByteArray("2026-12-13 16:11:20 before the long pass\n2026-12-13 16:11:20 during the long pass\n"));
    }

    // flushRequested of the log reaches the file; the end of the object writes the rest.
    void flushRequestAndEnd()
    {
        TempAppDir dir;
        ManualClock clock(at(2026, 12, 13, 16, 11, 20));
        auto file = std::make_unique<ServiceLogFile>(dir.appDirectory(), clock);
        ServiceLog log;
        connect(&log, &ServiceLog::lineAppended, file.get(), &ServiceLogFile::write);
        connect(&log, &ServiceLog::flushRequested, file.get(), &ServiceLogFile::flush);
        log.append(QStringLiteral("asked"));
        log.flush();
        QCOMPARE(dir.read(QStringLiteral("ServiceLog/log20261213.log")), QByteArray("2026-12-13 16:11:20 asked\n"));
        log.append(QStringLiteral("last words"));
        file.reset();
        QCOMPARE(dir.read(QStringLiteral("ServiceLog/log20261213.log")),
                 QByteArray("2026-12-13 16:11:20 asked\n2026-12-13 16:11:20 last words\n"));
        log.append(QStringLiteral("after the end"));  // nobody listens any more: no crash
    }

    // A line of a new day goes to the new day's file; what the old day gathered stays in its own.
    void newDayNewFile()
    {
        TempAppDir dir;
        ManualClock clock(at(2026, 12, 13, 23, 59, 59, 900));
        ServiceLogFile file(dir.appDirectory(), clock);
        file.write(QStringLiteral("old day"));
        clock.advanceMs(200);
        file.write(QStringLiteral("new day"));
        file.flush();
        QCOMPARE(dir.read(QStringLiteral("ServiceLog/log20261213.log")), QByteArray("2026-12-13 23:59:59 old day\n"));
        QCOMPARE(dir.read(QStringLiteral("ServiceLog/log20261214.log")), QByteArray("2026-12-14 00:00:00 new day\n"));
    }

    // Many lines are written in pieces along the way, and none is lost or cut.
    void manyLines()
    {
        TempAppDir dir;
        ManualClock clock(at(2026, 12, 13, 16, 11, 20));
        ServiceLogFile file(dir.appDirectory(), clock);
        const int count = 20'000;  // about 0.9 MB, many times the gathering limit
        for (int i = 0; i < count; ++i)
            file.write(QStringLiteral("127.0.0.1 pos%1 请求登陆....").arg(i, 5, 10, QLatin1Char('0')));
        QVERIFY(QFileInfo(dir.file(QStringLiteral("ServiceLog/log20261213.log"))).size() > 0);  // written before the end
        file.flush();
        const QList<QByteArray> lines = dir.read(QStringLiteral("ServiceLog/log20261213.log")).split('\n');
        QCOMPARE(lines.size(), count + 1);
        QCOMPARE(lines[0], QByteArray("2026-12-13 16:11:20 127.0.0.1 pos00000 \xe8\xaf\xb7\xe6\xb1\x82\xe7\x99\xbb\xe9\x99\x86...."));
        QCOMPARE(lines[count - 1],
                 QByteArray("2026-12-13 16:11:20 127.0.0.1 pos19999 \xe8\xaf\xb7\xe6\xb1\x82\xe7\x99\xbb\xe9\x99\x86...."));
        QCOMPARE(lines[count], QByteArray());
    }

    // A file where the folder should be: the lines are lost, nothing is raised, and once the
    // way is free again the next lines are written.
    void unwritableFolder()
    {
        TempAppDir dir;
        dir.write(QStringLiteral("ServiceLog"), "in the way");
        ManualClock clock(at(2026, 12, 13, 16, 11, 20));
        ServiceLogFile file(dir.appDirectory(), clock);
        file.write(QStringLiteral("lost"));
        file.flush();
        QCOMPARE(dir.read(QStringLiteral("ServiceLog")), QByteArray("in the way"));

        QVERIFY(QFile::remove(dir.file(QStringLiteral("ServiceLog"))));
        file.write(QStringLiteral("kept"));
        file.flush();
        QCOMPARE(dir.read(QStringLiteral("ServiceLog/log20261213.log")), QByteArray("2026-12-13 16:11:20 kept\n"));
    }
};

QTEST_GUILESS_MAIN(TestServiceLogFile)
#include "tst_service_log_file.moc"
