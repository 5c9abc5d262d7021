// The service's state record on a hand-set clock: the status line a supervisor shows, the
// passes failed in a row, the workstation requests of the last hour and the JSON a script reads.
#include "billing/billing_figures.h"
#include "db/connection_settings.h"
#include "host/service_status.h"
#include "shared/clock.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using bathsrv::BillingFigures;
using bathsrv::BillingRole;
using bathsrv::LeaseHolder;
using bathsrv::DayTime;
using bathsrv::ManualClock;
using bathsrv::ServiceStatus;

namespace {

// Fixes the date for the whole file, so the expected texts can spell out 2026-12-13 and a test
// only names the time of day. Seconds default to zero: at(10, 0) is 10:00:00.
DayTime at(int hour, int minute, int second = 0)
{
    return DayTime::fromDateAndTime(QDate(2026, 12, 13), QTime(hour, minute, second));
}

}  // namespace

class TestServiceStatus : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Walks one record through connecting, billing, failing, losing the connection and recovering.
    // The clock is moved by hand before nearly every call, so each time in the summary shows which
    // event set it.
    void summaryFollowsTheService()
    {
        ManualClock clock(at(10, 0));
        ServiceStatus status(clock);
        // The spy is attached after construction, so it counts only what the calls below emit. The
        // totals further down depend on that.
        QSignalSpy changed(&status, &ServiceStatus::changed);
        QCOMPARE(status.summaryLine(), QStringLiteral("not connected since 2026-12-13 10:00:00; no billing pass yet"));

        // A failed attempt changes nothing but is told; the first success starts "connected".
        clock.set(at(10, 0, 10));
        status.connectStepFinished(false);
        QCOMPARE(status.summaryLine(), QStringLiteral("not connected since 2026-12-13 10:00:00; no billing pass yet"));
        clock.set(at(10, 0, 20));
        status.connectStepFinished(true);
        QCOMPARE(status.summaryLine(), QStringLiteral("connected since 2026-12-13 10:00:20; no billing pass yet"));
        // Both attempts emitted changed(), even though the failed one left the summary as it was.
        // A listener therefore can't take the signal as proof of a new text.
        QCOMPARE(changed.count(), 2);

        clock.set(at(10, 0, 30));
        // The figures are given by position as bills, segments, lines written. Three different
        // numbers, 5, 6 and 12, make a swapped pair show up in the expected text.
        status.billingPassCompleted(BillingFigures{5, 6, 12});
        QCOMPARE(status.summaryLine(), QStringLiteral("connected since 2026-12-13 10:00:20; last billing pass "
                                                      "2026-12-13 10:00:30 completed: 5 bills, 6 segments, 12 lines written"));
        QCOMPARE(status.passesFailedInARow(), 0);

        clock.set(at(10, 1, 10));
        status.billingPassFailed(QStringLiteral("连接已断开!"), BillingFigures{1, 0, 0});
        clock.set(at(10, 1, 20));
        // The summary has to stay on one line. Carriage return and line feed each become a space,
        // which is why the expected text has two spaces between "locked" and "second".
        status.billingPassFailed(QStringLiteral("database is locked\r\nsecond line"), BillingFigures{});
        QCOMPARE(status.passesFailedInARow(), 2);
        QCOMPARE(status.summaryLine(), QStringLiteral("connected since 2026-12-13 10:00:20; last billing pass "
                                                      "2026-12-13 10:01:20 failed (2 in a row): database is locked  second line"));

        clock.set(at(10, 1, 25));
        // The loss gives the connection state a new start time, 10:01:25. Only the beginning of
        // the summary is compared here, because the billing part was checked above.
        status.connectionLost();
        QCOMPARE(status.connected(), false);
        QCOMPARE(status.connectedStateSince(), at(10, 1, 25));
        QVERIFY(status.summaryLine().startsWith(QStringLiteral("not connected since 2026-12-13 10:01:25; ")));

        // A completed pass ends the row of failures.
        clock.set(at(10, 2, 0));
        status.connectStepFinished(true);
        status.billingPassCompleted(BillingFigures{0, 0, 0});
        QCOMPARE(status.passesFailedInARow(), 0);
        // The running time still dates from construction at 10:00, although the connection state
        // has changed three times since then.
        QCOMPARE(status.runningSince(), at(10, 0));
        // One signal per call: two connect attempts, one completed pass, two failed passes, the
        // loss, the reconnect and the last completed pass make 8.
        QCOMPARE(changed.count(), 8);
    }

    void requestsOfTheLastHour_data()
    {
        QTest::addColumn<QTime>("asked");
        QTest::addColumn<qint64>("answered");
        QTest::addColumn<qint64>("refused");
        // At 10:59 the window covers the minutes 10:00 to 10:59, so all four answers count: 2 + 1
        // + 1. At 11:00 it starts at 10:01 and loses two answers and the refusal. At 11:29 it
        // starts at 10:30, which leaves only the request of 10:59.
        QTest::newRow("10:59:00") << QTime(10, 59, 0) << qint64(4) << qint64(1);
        QTest::newRow("10:59:59") << QTime(10, 59, 59) << qint64(4) << qint64(1);
        QTest::newRow("11:00:00, the minute of 10:00 has gone") << QTime(11, 0, 0) << qint64(2) << qint64(0);
        QTest::newRow("11:28:59") << QTime(11, 28, 59) << qint64(2) << qint64(0);
        QTest::newRow("11:29:00, the minute of 10:29 has gone") << QTime(11, 29, 0) << qint64(1) << qint64(0);
        QTest::newRow("11:59:00, all gone") << QTime(11, 59, 0) << qint64(0) << qint64(0);
    }
    // Counted by minute: the minute asked in and the 59 before it. Requests at 10:00:30 (two
    // answered, one refused), 10:29:59 and 10:59:00 (one answered each).
    void requestsOfTheLastHour()
    {
        QFETCH(QTime, asked);
        QFETCH(qint64, answered);
        QFETCH(qint64, refused);
        // The odd seconds show that whole minutes are counted. At 11:00:00 the requests of
        // 10:00:30 are only 59 and a half minutes old, yet they are already gone because their
        // minute has left the window.
        ManualClock clock(at(10, 0, 30));
        ServiceStatus status(clock);
        status.requestAnswered();
        status.requestAnswered();
        status.requestRefused();
        clock.set(at(10, 29, 59));
        status.requestAnswered();
        clock.set(at(10, 59, 0));
        status.requestAnswered();
        // No request follows this last move of the clock, so old minutes must drop out when the
        // totals are read and not only when something new is counted.
        clock.set(at(asked.hour(), asked.minute(), asked.second()));
        QCOMPARE(status.requestsAnsweredLastHour(), answered);
        QCOMPARE(status.requestsRefusedLastHour(), refused);
    }

    // One slot of the ring serves the same minute of every hour: a minute's count from an hour
    // ago never adds to this hour's.
    void aMinuteAnHourLaterStartsAtZero()
    {
        // Four refusals at 10:05 and one at 11:05:10 fall into the same slot. The result must be
        // 1; a slot that kept its old count would give 5.
        ManualClock clock(at(10, 5, 0));
        ServiceStatus status(clock);
        for (int i = 0; i < 4; ++i)
            status.requestRefused();
        clock.set(at(11, 5, 10));
        status.requestRefused();
        QCOMPARE(status.requestsRefusedLastHour(), qint64(1));
    }

    void jsonForScripts()
    {
        ManualClock clock(at(9, 30, 0));
        bathsrv::ServiceStatusSources sources;
        // The sources are callbacks that hand over fixed values. The settings include a password
        // on purpose, so that the last check of this test has something to look for.
        sources.connectionSettings = [] {
            bathsrv::ConnectionSettings settings;
            settings.serverName = QStringLiteral("srvhost,1433");
            settings.databaseName = QStringLiteral("zy_sos");
            settings.userName = QStringLiteral("sa");
            settings.password = QStringLiteral("Pw|1");
            return settings;
        };
        sources.openSegments = [] { return std::optional<qint64>(7); };
        sources.taskServiceState = [] { return QStringLiteral("[TolvaneTaskSvr] 定时任务服务运行中"); };
        sources.logFile = [] { return QStringLiteral("/opt/bathsrv/ServiceLog/log20261213.log"); };
        ServiceStatus status(clock, sources);
        clock.set(at(9, 30, 11));
        status.connectStepFinished(true);
        clock.set(at(9, 30, 21));
        status.billingRoleChanged(BillingRole::Billing, std::nullopt);
        // A failed pass still reports what it wrote before it stopped: 2 bills, 1 segment and 3
        // lines appear in the JSON beside the result "failed" and the message.
        status.billingPassFailed(QStringLiteral("连接已断开!"), BillingFigures{2, 1, 3});
        status.requestAnswered();

        const QByteArray json = QJsonDocument(status.toJson()).toJson(QJsonDocument::Compact);
        // QJsonObject keeps its keys sorted, so the expected text is alphabetical at every level.
        // The comparison is byte for byte: a field added to or renamed in toJson() has to be
        // changed here too.
        QCOMPARE(json, QByteArray("{\"billing\":{\"role\":\"billing\"},\"connected\":true,\"connected_state_since\":\"2026-12-13T09:30:11\","
                                  "\"database\":{\"name\":\"zy_sos\",\"server\":\"srvhost,1433\"},"
                                  "\"last_billing_pass\":{\"at\":\"2026-12-13T09:30:21\",\"bills\":2,\"lines_written\":3,"
                                  "\"message\":\"连接已断开!\",\"result\":\"failed\",\"segments\":1},"
                                  "\"log_file\":\"/opt/bathsrv/ServiceLog/log20261213.log\",\"open_segments\":7,"
                                  "\"passes_failed_in_a_row\":1,\"running_since\":\"2026-12-13T09:30:00\","
                                  "\"task_service\":\"[TolvaneTaskSvr] 定时任务服务运行中\","
                                  "\"workstation_requests_last_hour\":{\"answered\":1,\"refused\":0}}"));
        // The settings source supplies server, database, user and password, but the output carries
        // only the server and the database name.
        QVERIFY(!json.contains("Pw|1"));
    }

    // Without sources (a record not attached to a service) the fields they give are left out.
    void jsonWithoutSources()
    {
        ManualClock clock(at(9, 0, 0));
        ServiceStatus status(clock);
        // A source that isn't there removes its key altogether (database, log_file, open_segments,
        // task_service). A pass that hasn't happened yet keeps its key with the value null, so a
        // script can tell the two cases apart.
        QCOMPARE(QJsonDocument(status.toJson()).toJson(QJsonDocument::Compact),
                 QByteArray("{\"billing\":{\"role\":\"undecided\"},"
                            "\"connected\":false,\"connected_state_since\":\"2026-12-13T09:00:00\","
                            "\"last_billing_pass\":null,\"passes_failed_in_a_row\":0,"
                            "\"running_since\":\"2026-12-13T09:00:00\","
                            "\"workstation_requests_last_hour\":{\"answered\":0,\"refused\":0}}"));
    }

    void billingRole_data()
    {
        // The role passes through the table as an int and is cast back in the test, which spares
        // the enum a meta-type declaration.
        QTest::addColumn<int>("role");
        QTest::addColumn<bool>("holderKnown");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("summary");
        // A holder is passed in this row as well, but it appears in none of the three outputs.
        // Only the standing-by role names one.
        QTest::newRow("billing") << int(BillingRole::Billing) << true << QStringLiteral("billing")
                                 << QByteArray("{\"role\":\"billing\"}")
                                 << QStringLiteral("connected since 2026-12-13 09:00:00; no billing pass yet");
        QTest::newRow("standing by")
            << int(BillingRole::StandingBy) << true
            << QStringLiteral("standing by (billing held by PC2, process 4242 (bathsrv --headless), since 2026-12-13 08:10:00)")
            << QByteArray("{\"held_by\":{\"machine\":\"PC2\",\"process_id\":4242,\"program\":\"bathsrv --headless\","
                          "\"since\":\"2026-12-13T08:10:00\"},\"role\":\"standing_by\"}")
            << QStringLiteral("connected since 2026-12-13 09:00:00; standing by (billing held by PC2, process 4242 "
                              "(bathsrv --headless), since 2026-12-13 08:10:00); no billing pass yet");
        // Standing by without a known holder keeps the key held_by with null in the JSON, and the
        // text speaks of an unknown process.
        QTest::newRow("standing by, holder unknown")
            << int(BillingRole::StandingBy) << false << QStringLiteral("standing by (billing held by an unknown process)")
            << QByteArray("{\"held_by\":null,\"role\":\"standing_by\"}")
            << QStringLiteral("connected since 2026-12-13 09:00:00; standing by (billing held by an unknown process); "
                              "no billing pass yet");
        QTest::newRow("undecided") << int(BillingRole::Undecided) << true
                                   << QStringLiteral("not decided yet (the first billing pass after connecting decides)")
                                   << QByteArray("{\"role\":\"undecided\"}")
                                   << QStringLiteral("connected since 2026-12-13 09:00:00; no billing pass yet");
    }
    // Whether this service bills, for people, scripts and the service manager.
    void billingRole()
    {
        QFETCH(int, role);
        QFETCH(bool, holderKnown);
        QFETCH(QString, text);
        QFETCH(QByteArray, json);
        QFETCH(QString, summary);
        ManualClock clock(at(9, 0, 0));
        ServiceStatus status(clock);
        // Connecting comes before the spy is made, so the single signal expected below belongs to
        // the change of role alone.
        status.connectStepFinished(true);
        std::optional<LeaseHolder> holder;
        if (holderKnown)
            holder = LeaseHolder{QStringLiteral("PC2"), 4242, QDateTime(QDate(2026, 12, 13), QTime(8, 10)),
                                 QStringLiteral("bathsrv --headless")};
        QSignalSpy changed(&status, &ServiceStatus::changed);
        status.billingRoleChanged(BillingRole(role), holder);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(status.billingRoleText(), text);
        QCOMPARE(QJsonDocument(status.toJson().value(QStringLiteral("billing")).toObject()).toJson(QJsonDocument::Compact),
                 json);
        QCOMPARE(status.summaryLine(), summary);
    }
};

// The record needs no window, so a core application without a GUI is enough. The class is defined
// in this source file, which is why the generated moc file is included after it.
QTEST_GUILESS_MAIN(TestServiceStatus)
#include "tst_service_status.moc"
