// bathsrv --headless as a real process on an embedded database, under a clock 60 times faster,
// while its billing pass fails: for an ordinary reason (a column renamed away, the file locked by
// another connection) the service stays connected and keeps answering workstations with the
// login; only a database that is really gone sends it back to connecting.
#include "support/stamped_process.h"
#include "support/temp_app_dir.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkDatagram>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QUdpSocket>
#include <QUuid>

#include <sqlite3.h>

#include <functional>
#include <memory>

using bathsrv::test::StampedLine;
using bathsrv::test::StampedProcess;
using bathsrv::test::TempAppDir;

namespace {

const QString kBinary = QStringLiteral(BATHSRV_BINARY);
const QString kConnected = QStringLiteral("√连接SQL服务成功！");
const QString kDisconnected = QStringLiteral("连接已断开!");
const QString kConnectFailed = QStringLiteral("连接SQL服务器失败!");
const QString kLocked = QStringLiteral("database is locked");
const QString kNoColumn = QStringLiteral("no such column: jf_zt");
const QRegularExpression kLoginReply(QStringLiteral(R"(^\d+\.\d+\.\d+\.\d+\|sa\|\|zy_sos\.db\|$)"));
constexpr int kWaitMs = 60'000;

quint16 freeUdpPort()
{
    QUdpSocket probe;
    return probe.bind(QHostAddress::AnyIPv4, 0) ? probe.localPort() : 0;
}

// A connection of the test's own, straight through SQLite: the statements here are SQLite's
// dialect, not the system's.
class RawDb final {
public:
    explicit RawDb(const QString& path)
    {
        sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(m_db, 20'000);
    }
    ~RawDb() { sqlite3_close(m_db); }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    QString exec(const QString& sql)
    {
        const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
        return rc == SQLITE_OK ? QString() : QString::fromUtf8(sqlite3_errmsg(m_db));
    }
    qint64 scalar(const QString& sql)
    {
        sqlite3_stmt* stmt = nullptr;
        qint64 value = -1;
        if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &stmt, nullptr) == SQLITE_OK
            && sqlite3_step(stmt) == SQLITE_ROW)
            value = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
        return value;
    }

private:
    sqlite3* m_db = nullptr;
};

// A workstation asking for the login over and over, from its own socket, while the test waits.
class Workstation final {
public:
    explicit Workstation(quint16 servicePort) : m_port(servicePort) { m_socket.bind(QHostAddress::LocalHost, 0); }

    // Sends a request and collects the replies that have come.
    void ask()
    {
        m_socket.writeDatagram(QByteArray("PC01|connect"), QHostAddress::LocalHost, m_port);
        ++m_asked;
        collect();
    }
    void collect()
    {
        while (m_socket.hasPendingDatagrams())
            m_replies << QString::fromLatin1(m_socket.receiveDatagram().data());
    }
    int asked() const { return m_asked; }
    const QStringList& replies() const { return m_replies; }
    void forget()
    {
        collect();
        m_replies.clear();
        m_asked = 0;
    }

private:
    QUdpSocket m_socket;
    quint16 m_port;
    int m_asked = 0;
    QStringList m_replies;
};

int countOf(const QStringList& lines, const QString& line)
{
    return int(lines.count(line));
}

}  // namespace

class TestHeadlessFaults : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(kBinary), qPrintable(kBinary));
        QVERIFY2(!bathsrv::test::fakeTimeLibrary().isEmpty(), "faketime is not installed");
    }

    void init()
    {
        m_dir = std::make_unique<TempAppDir>();
        QVERIFY(m_dir->isValid());
        m_port = freeUdpPort();
        QVERIFY(m_port != 0);
        m_dir->write(QStringLiteral("system.ini"), "[SETTING]\r\ndriver=sqlite\r\ndatabase=zy_sos.db\r\nudpport="
                                                       + QByteArray::number(m_port) + "\r\n");
        QProcess initDb;
        initDb.setProcessEnvironment(bathsrv::test::programEnvironment());
        initDb.start(kBinary, {QStringLiteral("--app-dir"), m_dir->path(), QStringLiteral("init-db"),
                               QStringLiteral("--demo")});
        QVERIFY(initDb.waitForFinished(kWaitMs));
        QCOMPARE(initDb.exitCode(), 0);
    }

    void cleanup()
    {
        m_service.reset();
        m_workstation.reset();
        m_dir.reset();
    }

    // The page query cannot run: every 10 seconds the pass fails with the database's words and
    // "连接已断开!", on the one connection; workstations keep getting the login; once the column
    // is back, billing goes on by itself.
    void brokenColumnKeepsTheConnection()
    {
        RawDb db(database());
        QCOMPARE(db.exec(QStringLiteral("alter table cm_zd_jfb rename column jf_zt to jf_zt_away")), QString());
        startService();
        QVERIFY2(waitWhileAsking([this] { return count(kDisconnected) >= 5; }), qPrintable(m_service->describe()));

        QCOMPARE(count(kConnected), 1);
        QVERIFY(count(kConnectFailed) == 0);
        QVERIFY2(count(kNoColumn) >= 5, qPrintable(m_service->describe()));
        // One failed pass per 10 seconds or so (the sped-up clock of a loaded machine is not
        // exact; the service cycle's own test pins the rhythm).
        const QList<QDateTime> at = stampsOf(kDisconnected);
        const qint64 span = at.first().secsTo(at.last());
        QVERIFY2(at.size() - 1 <= span / 10 + 2 && at.size() - 1 >= span / 10 - 2, qPrintable(m_service->describe()));
        QVERIFY(m_workstation->replies().size() >= 5);
        for (const QString& reply : m_workstation->replies())
            QVERIFY2(kLoginReply.match(reply).hasMatch(), qPrintable(reply));

        QCOMPARE(db.exec(QStringLiteral("alter table cm_zd_jfb rename column jf_zt_away to jf_zt")), QString());
        QVERIFY2(waitWhileAsking([&db] {
            return db.scalar(QStringLiteral("select count(distinct kd_code) from cm_zd_mxb")) == 6;
        }),
                 qPrintable(m_service->describe()));
        const int failures = count(kDisconnected);
        QVERIFY(waitWhileAsking([] { return false; }, 3'000) == false);  // three passes' worth of time
        QCOMPARE(count(kDisconnected), failures);
        QCOMPARE(count(kConnected), 1);
        for (const QString& reply : m_workstation->replies())
            QVERIFY2(kLoginReply.match(reply).hasMatch(), qPrintable(reply));
        QCOMPARE(m_service->terminate(kWaitMs), 0);
    }

    // Another connection holds the file's write lock across passes: each pass waits its lock
    // time-out and fails, the service stays connected and answers; released, billing goes on.
    void lockHeldByAnotherConnectionKeepsTheConnection()
    {
        RawDb db(database());
        startService();
        QVERIFY2(waitWhileAsking([&db] {
            return db.scalar(QStringLiteral("select count(distinct kd_code) from cm_zd_mxb")) == 6;
        }),
                 qPrintable(m_service->describe()));

        QCOMPARE(db.exec(QStringLiteral("begin exclusive")), QString());
        const int before = count(kLocked);
        QVERIFY2(waitWhileAsking([this, before] { return count(kLocked) >= before + 3; }),
                 qPrintable(m_service->describe()));
        QCOMPARE(count(kConnected), 1);
        QVERIFY(m_workstation->replies().size() >= 5);
        for (const QString& reply : m_workstation->replies())
            QVERIFY2(kLoginReply.match(reply).hasMatch(), qPrintable(reply));

        const qint64 lines = db.scalar(QStringLiteral("select count(*) from cm_zd_mxb"));
        QCOMPARE(db.exec(QStringLiteral("commit")), QString());
        const int locked = count(kLocked);
        // Billing goes on: new charges are written as the clock runs on, without a failure.
        QVERIFY2(waitWhileAsking([&db, lines] {
            return db.scalar(QStringLiteral("select count(*) from cm_zd_mxb")) > lines;
        }),
                 qPrintable(m_service->describe()));
        QCOMPARE(count(kLocked), locked);
        QCOMPARE(count(kDisconnected), 0);
        QCOMPARE(count(kConnected), 1);
        for (const QString& reply : m_workstation->replies())
            QVERIFY2(kLoginReply.match(reply).hasMatch(), qPrintable(reply));
        QCOMPARE(m_service->terminate(kWaitMs), 0);
    }

    // The database file is taken away under the running service: that connection is gone. The
    // service goes back to connecting (workstations get "NLOG" meanwhile) and, once the file is
    // back, connects again and bills on.
    void databaseTakenAwayReconnects()
    {
        startService();
        QVERIFY(QFile::rename(database(), m_dir->file(QStringLiteral("zy_sos.away"))));
        QVERIFY2(waitWhileAsking([this] { return count(kConnectFailed) >= 2; }), qPrintable(m_service->describe()));
        QVERIFY(m_service->texts().filter(QStringLiteral("was moved or replaced after it was opened")).size() == 1);
        QVERIFY(m_workstation->replies().contains(QStringLiteral("NLOG")));

        QVERIFY(QFile::rename(m_dir->file(QStringLiteral("zy_sos.away")), database()));
        QVERIFY2(waitWhileAsking([this] { return count(kConnected) == 2; }), qPrintable(m_service->describe()));
        QTest::qWait(300);  // replies to requests sent before the connect are "NLOG"
        m_workstation->forget();
        RawDb db(database());
        QVERIFY2(waitWhileAsking([&db] {
            return db.scalar(QStringLiteral("select count(distinct kd_code) from cm_zd_mxb")) == 6;
        }),
                 qPrintable(m_service->describe()));
        QVERIFY(!m_workstation->replies().isEmpty());
        for (const QString& reply : m_workstation->replies())
            QVERIFY2(kLoginReply.match(reply).hasMatch(), qPrintable(reply));
        QCOMPARE(count(kConnected), 2);
        QCOMPARE(m_service->terminate(kWaitMs), 0);
    }

private:
    QString database() const { return m_dir->file(QStringLiteral("zy_sos.db")); }

    void startService()
    {
        QProcessEnvironment env = bathsrv::test::programEnvironment(60);
        env.insert(QStringLiteral("BATHSRV_INSTANCE_SLOT"),
                   QStringLiteral("bathsrv-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
        m_service = std::make_unique<StampedProcess>(
            kBinary, QStringList{QStringLiteral("--headless"), QStringLiteral("--app-dir"), m_dir->path()}, env,
            m_dir->path());
        QVERIFY(m_service->started(kWaitMs));
        // Asked before the first connect, the service rightly says "NLOG"; the workstation
        // starts once it is connected.
        QVERIFY2(m_service->waitFor([](const QList<StampedLine>& lines) {
            for (const StampedLine& l : lines) {
                if (l.text == kConnected)
                    return true;
            }
            return false;
        }, kWaitMs),
                 qPrintable(m_service->describe()));
        m_workstation = std::make_unique<Workstation>(m_port);
    }

    int count(const QString& line) const { return countOf(m_service->texts(), line); }

    // The stamps of the lines equal to `line`.
    QList<QDateTime> stampsOf(const QString& line) const
    {
        QList<QDateTime> at;
        for (const StampedLine& l : m_service->lines()) {
            if (l.text == line)
                at << l.at;
        }
        return at;
    }

    // Reads the service's lines while the workstation asks about every 0.1 s, until `done`
    // holds or the wait runs out.
    bool waitWhileAsking(const std::function<bool()>& done, int timeoutMs = kWaitMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            m_workstation->ask();
            if (m_service->waitFor([&done](const QList<StampedLine>&) { return done(); }, 20))
                return true;
        }
        m_workstation->collect();
        return false;
    }

    std::unique_ptr<TempAppDir> m_dir;
    std::unique_ptr<StampedProcess> m_service;
    std::unique_ptr<Workstation> m_workstation;
    quint16 m_port = 0;
};

QTEST_GUILESS_MAIN(TestHeadlessFaults)
#include "tst_headless_faults.moc"
