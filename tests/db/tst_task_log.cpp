// The task log: one file per local day under TaskLog, one CRLF line per message in the ANSI
// code page, and nothing ever raised to the caller.
#include "db/tconfig.h"
#include "shared/clock.h"
#include "support/temp_app_dir.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <vector>

using namespace bathsrv;
using bathsrv::test::TempAppDir;

// Needed before DayTime can be a test data column or be fetched with QFETCH. The macro must stand
// in the global namespace, hence the qualified name.
Q_DECLARE_METATYPE(bathsrv::DayTime)

namespace {

// The milliseconds default to 0, so at(2017, 7, 2, 0, 0, 0) is midnight exactly, which the stamp
// treats differently from any later instant of the day.
DayTime at(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return DayTime::fromDateAndTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

// Gives the listed instants one after another, then keeps the last: shows which reads of the
// clock a line is made from.
class SteppingClock final : public Clock {
public:
    // The list must hold at least one instant, because now() reads an element on each call.
    explicit SteppingClock(std::vector<DayTime> steps) : m_steps(std::move(steps)) {}
    DayTime now() const override
    {
        const DayTime t = m_steps[m_next];
        // The index stops at the last element: with two steps the calls give the first, the
        // second, and then the second again.
        if (m_next + 1 < m_steps.size())
            ++m_next;
        return t;
    }

private:
    std::vector<DayTime> m_steps;
    // Mutable because now() is const in the Clock interface, yet has to advance.
    mutable std::size_t m_next = 0;
};

}  // namespace

// Each log test works in its own temporary folder with a clock it controls, and compares the
// file's raw bytes. The Chinese texts are written as GBK bytes, so a wrong conversion cannot hide
// behind the same conversion in the test.
class TestTaskLog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lineFormat_data()
    {
        QTest::addColumn<DayTime>("now");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("line");  // in GBK

        // A hex escape in a literal runs on as long as hex digits follow. Here "n" ends it; a
        // message going on with a letter from a to f would need the literal split at that place.
        QTest::newRow("day time") << at(2017, 7, 1, 8, 0, 0) << QStringLiteral("连接数据库失败！no server")
                                  << QStringLiteral("log20170701.log")
                                  << QByteArray("[2017-07-01 08:00:00]  :\xC1\xAC\xBD\xD3\xCA\xFD\xBE\xDD\xBF\xE2\xCA\xA7\xB0\xDC\xA3\xA1no server\r\n");
        // The time is left out only when it is exactly zero.
        QTest::newRow("midnight shows the date alone")
            << at(2017, 7, 2, 0, 0, 0) << QStringLiteral("执行SQL失败x") << QStringLiteral("log20170702.log")
            << QByteArray("[2017-07-02]  :\xD6\xB4\xD0\xD0SQL\xCA\xA7\xB0\xDCx\r\n");
        // The stamp shows 00:00:00, yet the instant is not midnight, so the time part stays.
        QTest::newRow("half a second past midnight keeps its time")
            << at(2017, 7, 2, 0, 0, 0, 500) << QStringLiteral("m") << QStringLiteral("log20170702.log")
            << QByteArray("[2017-07-02 00:00:00]  :m\r\n");
        // Rounding up would give 2018-01-01 in the stamp. The empty message also shows that a line
        // is written even without text.
        QTest::newRow("fraction dropped, not rounded")
            << at(2017, 12, 31, 23, 59, 59, 999) << QString() << QStringLiteral("log20171231.log")
            << QByteArray("[2017-12-31 23:59:59]  :\r\n");
        QTest::newRow("message with its own line break kept as it is")
            << at(2024, 2, 29, 13, 5, 9) << QStringLiteral("a\r\nb") << QStringLiteral("log20240229.log")
            << QByteArray("[2024-02-29 13:05:09]  :a\r\nb\r\n");
    }
    void lineFormat()
    {
        QFETCH(DayTime, now);
        QFETCH(QString, message);
        QFETCH(QString, file);
        QFETCH(QByteArray, line);
        TempAppDir dir;
        ManualClock clock(now);
        Tconfig config(dir.path(), &clock);
        // Constructing Tconfig must not create the folder; the first WriteLog does.
        QVERIFY(!QFileInfo::exists(dir.file(QStringLiteral("TaskLog"))));
        config.WriteLog(message);
        QVERIFY(QFileInfo(dir.file(QStringLiteral("TaskLog"))).isDir());
        QCOMPARE(dir.read(QStringLiteral("TaskLog/") + file), line);
        // The day's log must be the only file, with nothing left beside it.
        QCOMPARE(QDir(dir.file(QStringLiteral("TaskLog"))).entryList(QDir::Files), QStringList{file});
    }

    void appendsAndStartsANewFileEachDay()
    {
        TempAppDir dir;
        ManualClock clock(at(2017, 7, 1, 9, 0, 0));
        Tconfig config(dir.path(), &clock);
        config.WriteLog(QStringLiteral("一"));
        // The last second of the day still belongs to the same file, so this line is appended
        // after the one from 09:00.
        clock.set(at(2017, 7, 1, 23, 59, 59));
        config.WriteLog(QStringLiteral("二"));
        clock.set(at(2017, 7, 2, 0, 0, 1));
        config.WriteLog(QStringLiteral("三"));

        QCOMPARE(dir.read(QStringLiteral("TaskLog/log20170701.log")),
                 QByteArray("[2017-07-01 09:00:00]  :\xD2\xBB\r\n[2017-07-01 23:59:59]  :\xB6\xFE\r\n"));
        QCOMPARE(dir.read(QStringLiteral("TaskLog/log20170702.log")), QByteArray("[2017-07-02 00:00:01]  :\xC8\xFD\r\n"));
    }

    void fileNameAndStampReadTheClockApart()
    {
        TempAppDir dir;
        // The first reading names the file and the second makes the stamp. With midnight between
        // them, the line goes to the file of July 1 but carries "[2017-07-02]", without a time
        // because the second reading is exactly midnight.
        SteppingClock clock({at(2017, 7, 1, 23, 59, 59, 999), at(2017, 7, 2, 0, 0, 0)});
        Tconfig config(dir.path(), &clock);
        config.WriteLog(QStringLiteral("turn of the day"));
        QCOMPARE(dir.read(QStringLiteral("TaskLog/log20170701.log")), QByteArray("[2017-07-02]  :turn of the day\r\n"));
        QVERIFY(!QFileInfo::exists(dir.file(QStringLiteral("TaskLog/log20170702.log"))));
    }

    void failuresAreSwallowed_data()
    {
        QTest::addColumn<QString>("blocker");  // a path made a regular file or a folder first
        QTest::addColumn<bool>("asFolder");
        QTest::newRow("TaskLog is a file") << QStringLiteral("TaskLog") << false;
        QTest::newRow("the day's log is a folder") << QStringLiteral("TaskLog/log20170701.log") << true;
    }
    void failuresAreSwallowed()
    {
        QFETCH(QString, blocker);
        QFETCH(bool, asFolder);
        TempAppDir dir;
        if (asFolder)
            QVERIFY(QDir().mkpath(dir.file(blocker)));
        else
            dir.write(blocker, "not a folder");
        ManualClock clock(at(2017, 7, 1, 8, 0, 0));
        Tconfig config(dir.path(), &clock);
        config.WriteLog(QStringLiteral("lost"));
        // A second call shows that the first failure leaves the object usable. The test passes
        // this point only if neither call throws.
        config.WriteLog(QStringLiteral("lost again"));
        // Whatever stood in the way must be left as it was, neither overwritten nor replaced.
        if (!asFolder)
            QCOMPARE(dir.read(blocker), QByteArray("not a folder"));
        else
            QVERIFY(QFileInfo(dir.file(blocker)).isDir());
    }

    void folderCreatedOneLevelOnly()
    {
        TempAppDir dir;
        ManualClock clock(at(2017, 7, 1, 8, 0, 0));
        // The application folder itself is absent. WriteLog may create TaskLog inside an existing
        // folder but not the parents, so a wrong path leaves no stray tree behind.
        Tconfig config(dir.file(QStringLiteral("missing/app")), &clock);
        config.WriteLog(QStringLiteral("nowhere to go"));
        QVERIFY(!QFileInfo::exists(dir.file(QStringLiteral("missing"))));
    }

    void logFolder()
    {
        Tconfig config(QStringLiteral("/opt/bath"));
        QCOMPARE(config.LogFolder(), QDir::toNativeSeparators(QStringLiteral("/opt/bath/TaskLog")));
    }

    void sharedInstance()
    {
        TempAppDir dir;
        ManualClock clock(at(2017, 7, 1, 8, 0, 0));
        // The shared instance is owned by SetConfig from here on, but it holds a pointer to the
        // local clock. It must be released before this function ends.
        SetConfig(std::make_unique<Tconfig>(dir.path(), &clock));
        Tconfig* first = &Config();
        QCOMPARE(&Config(), first);
        QCOMPARE(Config().appFolder(), dir.path());
        Config().WriteLog(QStringLiteral("shared"));
        QCOMPARE(dir.read(QStringLiteral("TaskLog/log20170701.log")), QByteArray("[2017-07-01 08:00:00]  :shared\r\n"));
        // Drops the instance that uses the local clock; the next Config() call then has to build
        // its own.
        SetConfig(nullptr);
        // Next use builds a fresh instance for the executable's folder.
        QCOMPARE(Config().appFolder(), AppDirectory().folder());
        // Leaves no instance behind for whatever runs next in this process.
        SetConfig(nullptr);
    }
};

QTEST_GUILESS_MAIN(TestTaskLog)
#include "tst_task_log.moc"
