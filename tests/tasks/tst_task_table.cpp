// The task record, its defaults and value sets, and ar_tasklist read and written on a real
// SQLite file through the same T-SQL texts SQL Server gets.
#include "db/schema_installer.h"
#include "db/sqlite/sqlite_connection.h"
#include "shared/clock.h"
#include "shared/failure.h"
#include "tasks/task_record.h"
#include "tasks/task_table.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace bathsrv;

namespace {

// The time parts default to zero, so at(2024, 3, 5) is midnight and at(2017, 7, 1, 8) is 08:00:00.
// Milliseconds are zero here as well; a test that needs a fraction builds its DayTime from a
// four-argument QTime instead.
DayTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return DayTime::fromDateAndTime(QDate(y, mo, d), QTime(h, mi, s));
}

// Anchored at both ends and upper case only, so a GUID in braces or with lower-case digits does
// not match. 32 hex digits and four hyphens make the 36 characters that everyNewTaskHasItsOwnId
// counts.
const QRegularExpression kGuid(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));

// Gives a test its own empty ar_tasklist. Members are destroyed in reverse order, so the
// connection goes before the folder that holds its file; declared the other way round, the folder
// would be removed under an open database.
struct Database {
    QTemporaryDir dir;
    std::unique_ptr<SqliteConnection> db;
    Database()
    {
        db = std::make_unique<SqliteConnection>(dir.filePath(QStringLiteral("zy_sos.db")), true);
        db->open();
        installMissingTables(*db, SqlDialect::Sqlite);
    }
};

// Starts from the defaults and fills the two texts they leave unset. Each call draws a new taskID,
// so two records made with the same name still differ when whole records are compared.
TaskRecord namedTask(const Clock& clock, const QString& name)
{
    TaskRecord r = NewTaskDefaults(clock);
    r.taskname = name;
    r.taskproc = QStringLiteral("sp_backup");
    return r;
}

}  // namespace

class TestTaskTable : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void defaultsOfANewTask()
    {
        // An uneven time of day, so that begindate can be told from the fixed defaults: it alone
        // takes the clock's 14:30:15, while the other date-times come out the same whatever the
        // clock says.
        const ManualClock clock(at(2024, 3, 5, 14, 30, 15));
        const TaskRecord r = NewTaskDefaults(clock);
        QVERIFY(r.taskID && kGuid.match(*r.taskID).hasMatch());
        QCOMPARE(r.RunFreq, 1);
        QCOMPARE(r.DayFreq, 2);
        QCOMPARE(r.isActive, true);
        // The fields are optionals, and an unset optional is not equal to false or 0. These two
        // loops therefore require a stored zero, not a NULL.
        for (const auto& week : {r.week1, r.week2, r.week3, r.week4, r.week5, r.week6, r.week7})
            QCOMPARE(week, false);
        for (const auto& day : {r.monthday1, r.monthday2, r.monthday3, r.monthday4})
            QCOMPARE(day, 0);
        QCOMPARE(r.onetime, at(2017, 7, 1, 8));
        QCOMPARE(r.cycletype, QStringLiteral("秒钟"));
        QCOMPARE(r.cycleInterval, 5);
        QCOMPARE(r.cyclestart, at(2017, 7, 1, 1));
        QCOMPARE(r.cyclestop, at(2017, 7, 1, 23));
        QCOMPARE(r.begindate, at(2024, 3, 5, 14, 30, 15));
        QCOMPARE(r.isenddate, false);
        QCOMPARE(r.enddate, at(2099, 12, 31));
        // Unset is not the same as empty here: an unset text goes into the insert statement as
        // null, not as ''.
        for (const auto& unset : {r.taskname, r.taskproc, r.memo})
            QVERIFY(!unset);
        QVERIFY(!r.id && !r.isrun && !r.lastruntime);
    }

    void everyNewTaskHasItsOwnId()
    {
        // The clock stands still between the two calls, so the ids cannot owe their difference to
        // the time.
        const ManualClock clock;
        const QString a = *NewTaskDefaults(clock).taskID;
        const QString b = *NewTaskDefaults(clock).taskID;
        QCOMPARE(a.size(), 36);
        QCOMPARE(b.size(), 36);
        QVERIFY(a != b);
        QVERIFY(!a.contains(u'{') && !a.contains(u'}'));
    }

    void columnsMatchTheTable()
    {
        Database d;
        const ResultSet r = d.db->query(TaskTable::selectAllSql());
        QStringList names;
        for (const TaskColumn& c : taskColumns())
            names << c.name;
        // List comparison is sensitive to order, so taskColumns() must name the columns in the
        // same order as the select returns them, not just the same set.
        QCOMPARE(names, r.columns);
        // The lookup ignores letter case, so RUNFREQ finds RunFreq, and it returns a pointer that
        // is null for an unknown name, as the last check shows.
        QCOMPARE(findTaskColumn(u"RUNFREQ")->label, QStringLiteral("执行频率"));
        QCOMPARE(findTaskColumn(u"week7")->label, QStringLiteral("周日"));
        QCOMPARE(findTaskColumn(u"monthday4")->label, QStringLiteral("第四次"));
        QCOMPARE(findTaskColumn(u"memo")->textSize, 100);
        QCOMPARE(findTaskColumn(u"cycletype")->textSize, 8);
        QCOMPARE(findTaskColumn(u"onetime")->kind, TaskColumnKind::TimeOfDay);
        QCOMPARE(findTaskColumn(u"enddate")->kind, TaskColumnKind::Date);
        QVERIFY(findTaskColumn(u"nothing") == nullptr);
    }

    // RunFreq and DayFreq store the number of a choice, hence the pairs; cycletype stores the text
    // itself, hence a plain list. The order counts too: the editor's unit box offers the three
    // cycle types in this same order.
    void valueSets()
    {
        using Choices = QList<std::pair<int, QString>>;
        QCOMPARE(runFreqChoices(), (Choices{{1, QStringLiteral("每日")}, {2, QStringLiteral("每周")}, {3, QStringLiteral("每月")}}));
        QCOMPARE(dayFreqChoices(),
                 (Choices{{1, QStringLiteral("每日执行一次的时间")}, {2, QStringLiteral("循环执行的时间间隔")}}));
        QCOMPARE(cycleTypeChoices(), (QStringList{QStringLiteral("小时"), QStringLiteral("分钟"), QStringLiteral("秒钟")}));
    }

    void valuesByColumnName_data()
    {
        // Every row starts from a record with fresh defaults. For a refused input, "stored" is
        // therefore the default that has to survive: 1 for RunFreq, 5 for cycleInterval,
        // 2099-12-31 for enddate.
        QTest::addColumn<QString>("column");
        QTest::addColumn<QVariant>("input");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QVariant>("stored");  // what value() gives afterwards

        const QVariant null;
        QTest::newRow("text") << QStringLiteral("taskname") << QVariant(QStringLiteral("日结")) << true
                              << QVariant(QStringLiteral("日结"));
        QTest::newRow("null clears") << QStringLiteral("memo") << null << true << null;
        // Blanks around a number are tolerated: " 3 " is stored as the integer 3, not as text.
        QTest::newRow("int from text") << QStringLiteral("RunFreq") << QVariant(QStringLiteral(" 3 ")) << true << QVariant(3);
        QTest::newRow("int refuses words") << QStringLiteral("RunFreq") << QVariant(QStringLiteral("每周")) << false
                                           << QVariant(1);
        // 1 << 40 is 1099511627776, far above the 2147483647 an int can hold. Cutting it to 32
        // bits would give 0, so the setter has to check the range before it converts.
        QTest::newRow("int refuses overflow") << QStringLiteral("cycleInterval") << QVariant(qlonglong(1) << 40) << false
                                              << QVariant(5);
        // 1.5 is refused, neither rounded nor cut. A whole number in floating form is another
        // matter: oddRowsReadWithoutFailing reads a stored 2.0 as 2.
        QTest::newRow("int refuses a fraction") << QStringLiteral("monthday1") << QVariant(1.5) << false << QVariant(0);
        QTest::newRow("flag from int") << QStringLiteral("week3") << QVariant(1) << true << QVariant(true);
        // The word is parsed, not just tested for being non-empty: "false" turns the flag off,
        // while "yes" in the next row is refused and leaves it on.
        QTest::newRow("flag from text") << QStringLiteral("isActive") << QVariant(QStringLiteral("false")) << true
                                        << QVariant(false);
        QTest::newRow("flag refuses words") << QStringLiteral("isActive") << QVariant(QStringLiteral("yes")) << false
                                            << QVariant(true);
        // Only the clock part is replaced: 2017-07-01 08:00:00 with an input of 21:15:30 becomes
        // 2017-07-01 21:15:30.
        QTest::newRow("time of day keeps the stored date")
            << QStringLiteral("onetime") << QVariant(QTime(21, 15, 30)) << true
            << QVariant(at(2017, 7, 1, 21, 15, 30).toDateTime());
        QTest::newRow("date at midnight") << QStringLiteral("enddate") << QVariant(QDate(2030, 1, 2)) << true
                                          << QVariant(at(2030, 1, 2).toDateTime());
        QTest::newRow("date-time text") << QStringLiteral("begindate") << QVariant(QStringLiteral("2025-06-07 08:09:10"))
                                        << true << QVariant(at(2025, 6, 7, 8, 9, 10).toDateTime());
        QTest::newRow("date-time refuses nonsense") << QStringLiteral("enddate") << QVariant(QStringLiteral("soon"))
                                                    << false << QVariant(at(2099, 12, 31).toDateTime());
        QTest::newRow("unknown column") << QStringLiteral("nothing") << QVariant(1) << false << null;
        QTest::newRow("letter case ignored") << QStringLiteral("CYCLETYPE") << QVariant(QStringLiteral("分钟")) << true
                                             << QVariant(QStringLiteral("分钟"));
    }
    void valuesByColumnName()
    {
        QFETCH(QString, column);
        QFETCH(QVariant, input);
        QFETCH(bool, accepted);
        QFETCH(QVariant, stored);
        // The record is built anew for each data row, so that no row sees what an earlier one
        // stored.
        TaskRecord r = NewTaskDefaults(ManualClock(at(2024, 1, 1)));
        QCOMPARE(r.setValue(column, input), accepted);
        QCOMPARE(r.value(column), stored);
    }

    void timeOfDayWithoutADateTakesTheBaseDate()
    {
        // Here the record has no defaults, so there is no stored date to keep, and the time lands
        // on 2017-07-01, the date the defaults use for their times of day.
        TaskRecord r;
        QVERIFY(r.setValue(u"cyclestart", QTime(6, 0)));
        QCOMPARE(r.cyclestart, at(2017, 7, 1, 6));
    }

    void statementTexts()
    {
        TaskRecord r = namedTask(ManualClock(at(2024, 3, 5, 14, 30, 15)), QStringLiteral("it's 日结"));
        // NewTaskDefaults would give a different id on each run; a fixed one lets the whole
        // statement be compared as text.
        r.taskID = QStringLiteral("0A1B2C3D-0000-0000-0000-000000000001");
        // These three are set so that the insert text can show they are left out: it lists 26
        // columns, without id, isrun and lastruntime.
        r.id = 7;
        r.isrun = true;
        r.lastruntime = at(2024, 3, 5);
        // Shows how each kind of value is written: a quote inside text is doubled, flags become 1
        // or 0, date-times go down to the second when there is no fraction, and the unset memo
        // becomes null.
        QCOMPARE(TaskTable::insertSql(r),
                 QStringLiteral("insert into ar_tasklist (taskID,taskname,taskproc,isActive,RunFreq,week1,week2,week3,"
                                "week4,week5,week6,week7,monthday1,monthday2,monthday3,monthday4,DayFreq,onetime,"
                                "cycletype,cycleInterval,cyclestart,cyclestop,begindate,isenddate,enddate,memo) values "
                                "('0A1B2C3D-0000-0000-0000-000000000001','it''s 日结','sp_backup',1,1,0,0,0,0,0,0,0,"
                                "0,0,0,0,2,'2017-07-01 08:00:00','秒钟',5,'2017-07-01 01:00:00','2017-07-01 23:00:00',"
                                "'2024-03-05 14:30:15',0,'2099-12-31 00:00:00',null)"));
        // An edit writes the columns that changed, on condition that they still hold what was
        // read; a column that was NULL must still be NULL.
        TaskRecord edited = r;
        edited.taskname = QStringLiteral("夜间");
        edited.begindate = DayTime::fromDateAndTime(QDate(2024, 3, 6), QTime(14, 30, 15, 345));
        edited.memo = QStringLiteral("新");
        edited.isrun = false;                 // never written
        edited.lastruntime = at(2024, 3, 6);  // never written
        // The old memo is tested with "is null" because in SQL a comparison "= null" is not true
        // for any row, so the update would match nothing. The fraction .345 is written only where
        // there is one.
        QCOMPARE(TaskTable::updateSql(r, edited),
                 QStringLiteral("update ar_tasklist set taskname='夜间',begindate='2024-03-06 14:30:15.345',memo='新' "
                                "where id=7 and taskname='it''s 日结' and begindate='2024-03-05 14:30:15' and memo is null"));
        // The same edit backwards: null is now a new value and is assigned with "=", while the old
        // memo has text and is compared with "=".
        QCOMPARE(TaskTable::updateSql(edited, r),
                 QStringLiteral("update ar_tasklist set taskname='it''s 日结',begindate='2024-03-05 14:30:15',memo=null "
                                "where id=7 and taskname='夜间' and begindate='2024-03-06 14:30:15.345' and memo='新'"));
        // With no differing column there is no statement at all, and the text is empty.
        // TaskTable::Update must still notice a missing row in that case; see
        // unchangedEditOfADeletedRowFails.
        QCOMPARE(TaskTable::updateSql(r, r), QString());
        QCOMPARE(TaskTable::deleteSql(7), QStringLiteral("delete from ar_tasklist where id=7"));
        r.id.reset();
        // "edited" still carries id 7, so the exception shows that the id in the where clause
        // comes from the first argument, the record as it was read.
        QVERIFY_THROWS_EXCEPTION(Failure, TaskTable::updateSql(r, edited));
    }

    void roundTrip()
    {
        Database d;
        TaskTable table(*d.db);
        const ManualClock clock(at(2024, 3, 5, 14, 30, 15));
        TaskRecord first = namedTask(clock, QStringLiteral("日结"));
        first.memo = QStringLiteral("每晚 'end' of day");
        // Kept as stored, whatever RunFreq says.
        first.week2 = true;
        first.monthday3 = 31;
        TaskRecord second = namedTask(clock, QStringLiteral("备份"));

        // The id handed back by Insert is put into the record, otherwise the comparison with the
        // row read back would fail on id alone.
        first.id = table.Insert(first);
        second.id = table.Insert(second);
        QVERIFY(*second.id > *first.id);

        QList<TaskRecord> all = table.SelectAll();
        QCOMPARE(all.size(), 2);
        QCOMPARE(all[0], first);
        QCOMPARE(all[1], second);

        // The copy has to be taken before the edits below: Update works out the changed columns
        // from the difference between the two records.
        const TaskRecord read = first;
        first.taskname = QStringLiteral("日结2");
        first.RunFreq = 3;
        first.onetime = at(2017, 7, 1, 22, 45, 5);
        first.memo.reset();
        first.enddate = at(2030, 6, 30);
        first.isenddate = true;
        table.Update(read, first);
        all = table.SelectAll();
        QCOMPARE(all[0], first);
        // The second row is checked too, since an update with too wide a condition would show up
        // there.
        QCOMPARE(all[1], second);

        table.Delete(*first.id);
        all = table.SelectAll();
        QCOMPARE(all.size(), 1);
        QCOMPARE(all[0], second);
        // No such row: someone else deleted it first.
        try {
            // Deleting zero rows is not an error to SQL, so the table class has to report it
            // itself.
            table.Delete(12345);
            QFAIL("deleted a row that is not there");
        } catch (const Failure& f) {
            QCOMPARE(f.message(), QStringLiteral("该任务已被删除，请刷新任务列表"));
        }
        QCOMPARE(table.SelectAll().size(), 1);
    }

    // The row as read is what an edit is measured against: a row deleted or changed by someone
    // else meanwhile is not written, and the edit says so.
    void editOfARowChangedMeanwhile_data()
    {
        // The edit under test changes taskname and memo. Only outside changes to these two may
        // stop it; the memo row covers the case where the old value was NULL and is matched with
        // "is null".
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<bool>("saved");
        QTest::newRow("row deleted") << QStringLiteral("delete from ar_tasklist") << false;
        QTest::newRow("edited column changed") << QStringLiteral("update ar_tasklist set taskname='别人改的'") << false;
        QTest::newRow("edited column that was NULL filled")
            << QStringLiteral("update ar_tasklist set memo='别人写的'") << false;
        QTest::newRow("another column changed") << QStringLiteral("update ar_tasklist set cycleInterval=9") << true;
        QTest::newRow("run state changed") << QStringLiteral("update ar_tasklist set isrun=1") << true;
        QTest::newRow("nothing changed") << QString() << true;
    }
    void editOfARowChangedMeanwhile()
    {
        QFETCH(QString, meanwhile);
        QFETCH(bool, saved);
        Database d;
        TaskTable table(*d.db);
        TaskRecord r = namedTask(ManualClock(at(2024, 3, 5)), QStringLiteral("日结"));
        r.id = table.Insert(r);
        // The edit starts from the row as the database returns it, not from the record that was
        // inserted.
        const TaskRecord read = table.SelectAll().at(0);
        if (!meanwhile.isEmpty())
            d.db->execute(meanwhile);
        // Taken after the outside change, so it is the state that a refused edit has to leave as
        // it is.
        const QList<TaskRecord> before = table.SelectAll();

        TaskRecord edited = read;
        edited.taskname = QStringLiteral("我的");
        edited.memo = QStringLiteral("我的说明");
        QString failure;
        try {
            table.Update(read, edited);
        } catch (const Failure& f) {
            failure = f.message();
        }
        if (saved) {
            QCOMPARE(failure, QString());
            const TaskRecord stored = table.SelectAll().at(0);
            QCOMPARE(stored.taskname, QStringLiteral("我的"));
            QCOMPARE(stored.memo, QStringLiteral("我的说明"));
            // Compared with "before" and not with "read": in the row that sets cycleInterval to 9,
            // the 9 must still be there after the save.
            QCOMPARE(stored.cycleInterval, before.at(0).cycleInterval);
            QCOMPARE(stored.isrun, before.at(0).isrun);
        } else {
            QCOMPARE(failure, QStringLiteral("该任务已被删除或已被他人修改，本次修改没有保存，请刷新后重新修改"));
            QCOMPARE(table.SelectAll(), before);
        }
    }

    void unchangedEditOfADeletedRowFails()
    {
        Database d;
        TaskTable table(*d.db);
        TaskRecord r = namedTask(ManualClock(at(2024, 3, 5)), QStringLiteral("日结"));
        r.id = table.Insert(r);
        const TaskRecord read = table.SelectAll().at(0);
        // With the row in place, an edit without changes passes quietly. The same call fails once
        // the row is gone, although there is no column to write.
        table.Update(read, read);
        d.db->execute(QStringLiteral("delete from ar_tasklist"));
        QVERIFY_THROWS_EXCEPTION(Failure, table.Update(read, read));
    }

    // A value with a fraction of a second is compared and kept to the millisecond.
    void millisecondsSurviveAnEdit()
    {
        Database d;
        TaskTable table(*d.db);
        d.db->execute(QStringLiteral("insert into ar_tasklist (taskname, begindate, onetime) values "
                                     "('x', '2023-01-01 10:11:12.345', '2017-07-01 08:00:00.5')"));
        const TaskRecord read = table.SelectAll().at(0);
        TaskRecord edited = read;
        edited.begindate = DayTime::fromDateAndTime(QDate(2023, 2, 1), QTime(10, 11, 12, 345));
        table.Update(read, edited);
        const ResultSet stored = d.db->query(QStringLiteral("select begindate, onetime from ar_tasklist"));
        QCOMPARE(stored.rows().at(0).at(0).asText(), QStringLiteral("2023-02-01 10:11:12.345"));
        // Still ".5" and not ".500": onetime did not change, so it was not written again in the
        // format that begindate gets.
        QCOMPARE(stored.rows().at(0).at(1).asText(), QStringLiteral("2017-07-01 08:00:00.5"));
    }

    void editingLeavesRunStateAlone()
    {
        Database d;
        TaskTable table(*d.db);
        TaskRecord r = namedTask(ManualClock(at(2024, 3, 5)), QStringLiteral("日结"));
        r.isrun = true;                   // never written, not even on insert
        r.lastruntime = at(2020, 1, 1);
        r.id = table.Insert(r);
        TaskRecord stored = table.SelectAll().at(0);
        QVERIFY(!stored.isrun && !stored.lastruntime);

        // The task service marks its run.
        d.db->execute(QStringLiteral("update ar_tasklist set isrun=1,lastruntime='2024-03-06 02:00:00' where id=%1").arg(*r.id));
        // This record says isrun is true while the row was inserted with NULL. The update goes
        // through all the same, because run state is neither set nor compared.
        const TaskRecord read = r;
        r.isrun = false;
        r.lastruntime.reset();
        r.taskproc = QStringLiteral("sp_other");
        table.Update(read, r);
        stored = table.SelectAll().at(0);
        QCOMPARE(stored.taskproc, QStringLiteral("sp_other"));
        QCOMPARE(stored.isrun, true);
        QCOMPARE(stored.lastruntime, at(2024, 3, 6, 2));
    }

    void oddRowsReadWithoutFailing()
    {
        Database d;
        // SQLite accepts a row with every other column NULL, and words in number columns as in the
        // next insert, so the reader must cope with both.
        d.db->execute(QStringLiteral("insert into ar_tasklist (taskname) values (null)"));
        d.db->execute(QStringLiteral("insert into ar_tasklist (taskname,RunFreq,isActive,onetime,monthday1,cycleInterval,"
                                     "taskID) values ('x','每周','maybe','soon',99999999999,2.0,12345)"));
        const QList<TaskRecord> all = TaskTable(*d.db).SelectAll();
        QCOMPARE(all.size(), 2);
        // A record with nothing but its id is what an all-NULL row must read as; a default filled
        // in while reading would break the equality.
        TaskRecord onlyId;
        onlyId.id = all[0].id;
        QCOMPARE(all[0], onlyId);
        const TaskRecord& odd = all[1];
        QCOMPARE(odd.taskname, QStringLiteral("x"));
        // A value that does not fit its column reads as unset instead of failing the whole list:
        // words for a number, flag or time, and 99999999999, which is beyond an int. Values that
        // can be converted are kept, such as 2.0 and the number in taskID.
        QVERIFY(!odd.RunFreq && !odd.isActive && !odd.onetime && !odd.monthday1);
        QCOMPARE(odd.cycleInterval, 2);
        QCOMPARE(odd.taskID, QStringLiteral("12345"));
    }

    void failuresCarryTheDriverMessage()
    {
        QTemporaryDir dir;
        // A database without installMissingTables, so the table is missing for reading and for
        // writing.
        SqliteConnection bare(dir.filePath(QStringLiteral("bare.db")), true);
        bare.open();
        TaskTable table(bare);
        try {
            table.SelectAll();
            QFAIL("read a missing table");
        } catch (const Failure& f) {
            QCOMPARE(f.message(), QStringLiteral("no such table: ar_tasklist"));
        }
        QVERIFY_THROWS_EXCEPTION(Failure, table.Insert(namedTask(ManualClock(), QStringLiteral("x"))));
    }
};

// Nothing here needs a window, so the guiless main with a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestTaskTable)
#include "tst_task_table.moc"
