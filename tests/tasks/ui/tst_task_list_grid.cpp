// The task list's pieces without a database: the model's cells, the two-row header and the
// view whose first columns stay in place.

#include "shared/day_time.h"
#include "tasks/task_record.h"
#include "tasks/ui/banded_header_view.h"
#include "tasks/ui/frozen_table_view.h"
#include "tasks/ui/task_editor_font.h"
#include "tasks/ui/task_grid_columns.h"
#include "tasks/ui/task_list_model.h"
#include "tasks/ui/task_list_page.h"
#include "tasks/ui/task_list_search.h"

#include <QColor>
#include <QFontMetrics>
#include <QHeaderView>
#include <QScrollBar>
#include <QTest>

using namespace bathsrv;

namespace {

// Finds a column's index by its field name with a linear scan, so the tests keep addressing the
// right column when the order changes. An unknown name never returns: qFatal ends the whole test
// program, so a misspelt field in a data row cannot pass as some other column.
int columnOf(const QString& field)
{
    const auto& columns = taskGridColumns();
    for (int i = 0; i < columns.size(); ++i)
        if (columns.at(i).field == field)
            return i;
    qFatal("no column %s", qPrintable(field));
}

// The tests' expected texts are tied to these values, so a change here has to be made in the data
// rows too. Fields not assigned keep the state of a default-constructed record; monthday1 is one
// of them, and the null month day row depends on that.
TaskRecord sampleTask()
{
    TaskRecord t;
    t.id = 7;
    t.taskID = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");
    t.taskname = QStringLiteral("夜间日结");
    t.taskproc = QStringLiteral("usp_daily_close");
    t.isActive = true;
    t.isrun = false;
    // The seconds differ from those of onetime (07 against 05), so a search for "02:30:07" can
    // only match this field, whose column is hidden.
    t.lastruntime = DayTime::parse(u"2024-03-04 02:30:07");
    t.RunFreq = 2;
    t.week3 = true;
    t.week4 = false;
    t.monthday2 = 16;
    t.DayFreq = 1;
    t.onetime = DayTime::parse(u"2017-07-01 02:30:05");
    t.cycletype = QStringLiteral("分钟");
    t.cycleInterval = 30;
    t.cyclestart = DayTime::parse(u"2017-07-01 01:00:00");
    t.cyclestop = DayTime::parse(u"2017-07-01 23:00:00");
    // Carries a time of day on purpose: the cell must show "2024-01-15" alone, which a value at
    // midnight would prove less clearly.
    t.begindate = DayTime::parse(u"2024-01-15 09:10:11");
    t.isenddate = true;
    t.enddate = DayTime::parse(u"2099-12-31");
    t.memo = QStringLiteral("每天凌晨结算");
    return t;
}

}  // namespace

// Qt Test runs each private slot as a test of its own, and a slot ending in _data supplies the
// rows for the slot of the same name. The class has no fields: each test builds its own model and
// widgets, so the tests can run singly or in another order.
class TaskListGridTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void columnsInTheirOrder()
    {
        const QStringList fields = {
            QStringLiteral("taskname"),  QStringLiteral("taskproc"),  QStringLiteral("isActive"),
            QStringLiteral("isrun"),     QStringLiteral("lastruntime"), QStringLiteral("RunFreq"),
            QStringLiteral("begindate"), QStringLiteral("isenddate"), QStringLiteral("enddate"),
            QStringLiteral("week1"),     QStringLiteral("week2"),     QStringLiteral("week3"),
            QStringLiteral("week4"),     QStringLiteral("week5"),     QStringLiteral("week6"),
            QStringLiteral("week7"),     QStringLiteral("monthday1"), QStringLiteral("monthday2"),
            QStringLiteral("monthday3"), QStringLiteral("monthday4"), QStringLiteral("DayFreq"),
            QStringLiteral("onetime"),   QStringLiteral("cycleInterval"), QStringLiteral("cycletype"),
            QStringLiteral("cyclestart"), QStringLiteral("cyclestop"), QStringLiteral("memo"),
        };
        QStringList actual;
        for (const TaskGridColumn& c : taskGridColumns())
            actual.append(c.field);
        // Comparing whole lists catches a missing, extra or swapped column at once. QCOMPARE
        // leaves the function on failure, so the lookup loop below runs only when both lists
        // agree.
        QCOMPARE(actual, fields);
        // Every column names a real column of the table.
        for (const QString& field : fields)
            QVERIFY2(findTaskColumn(field), qPrintable(field));
    }

    // Title, declared width, hidden, and the width the list shows it at in the editor's font.
    // With the fonts the setup installs (WenQuanYi Micro Hei Mono at 12 px, digits 7.2 px wide)
    // "2099-12-31" takes 72 pixels and "23:59:59" 58, so with the cell's margins the date
    // columns grow from 65 to 82 and the time columns from 60 to 68; columns without a width
    // get the grid's 64.
    void columnSettings_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("title");
        // The declared width, where 0 stands for a column that declares none.
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("hidden");
        // The width on screen. Hidden columns expect 0 whatever they declare, because QHeaderView
        // gives 0 as the size of a hidden section; isrun, for instance, declares 69 and still
        // expects 0.
        QTest::addColumn<int>("shown");
        QTest::newRow("taskname") << "taskname" << "任务名称" << 103 << false << 103;
        QTest::newRow("taskproc") << "taskproc" << "任务过程" << 131 << false << 131;
        QTest::newRow("isActive") << "isActive" << "激活" << 0 << false << 64;
        QTest::newRow("isrun") << "isrun" << "是否运行中" << 69 << true << 0;
        QTest::newRow("lastruntime") << "lastruntime" << "最后运行时间" << 0 << true << 0;
        QTest::newRow("RunFreq") << "RunFreq" << "执行频率" << 0 << false << 64;
        // Ten characters at 7.2 pixels make 72, and the remaining 10 of the expected 82 are the
        // cell's margins. The same 10 on top of 58 give the time columns their 68.
        QTest::newRow("begindate") << "begindate" << "任务有效期|开始日期" << 65 << false << 82;
        QTest::newRow("isenddate") << "isenddate" << "任务有效期|结束否" << 40 << false << 40;
        QTest::newRow("enddate") << "enddate" << "任务有效期|结束日期" << 65 << false << 82;
        QTest::newRow("week1") << "week1" << "每周|周一" << 0 << false << 64;
        QTest::newRow("week7") << "week7" << "每周|周日" << 0 << false << 64;
        QTest::newRow("monthday1") << "monthday1" << "每月|第一次" << 40 << false << 40;
        QTest::newRow("monthday4") << "monthday4" << "每月|第四次" << 40 << false << 40;
        QTest::newRow("DayFreq") << "DayFreq" << "每日频率" << 52 << false << 52;
        QTest::newRow("onetime") << "onetime" << "一次时间" << 60 << false << 68;
        // Declares 60 like the time columns but stays at 60: widening follows from what a column
        // shows, not from its declared width.
        QTest::newRow("cycleInterval") << "cycleInterval" << "循环|间隔时间" << 60 << false << 60;
        QTest::newRow("cycletype") << "cycletype" << "循环|间隔类型" << 0 << false << 64;
        QTest::newRow("cyclestart") << "cyclestart" << "循环|开始时间" << 60 << false << 68;
        QTest::newRow("cyclestop") << "cyclestop" << "循环|结束时间" << 60 << false << 68;
        QTest::newRow("memo") << "memo" << "备注" << 209 << false << 209;
    }

    // Checks each column at three levels: the declaration, the title the model passes to the
    // header, and the size in a page that is really shown.
    void columnSettings()
    {
        QFETCH(QString, field);
        QFETCH(QString, title);
        QFETCH(int, width);
        QFETCH(bool, hidden);
        QFETCH(int, shown);
        const TaskGridColumn& column = taskGridColumns().at(columnOf(field));
        QCOMPARE(column.title, title);
        QCOMPARE(column.width, width);
        QCOMPARE(column.hidden, hidden);
        TaskListModel model;
        QCOMPARE(model.headerData(columnOf(field), Qt::Horizontal).toString(), title);

        // On screen, in the task editor's list.
        TaskListPage page(taskEditorFont());
        // One record is enough, but it is needed: the cell width below is measured on row 0.
        page.showRecords({sampleTask()}, 0);
        page.resize(900, 300);
        page.show();
        // Sizes are read only after the window is exposed, when the layout for the 900 by 300 page
        // has been done.
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QHeaderView* header = page.grid()->horizontalHeader();
        QCOMPARE(page.grid()->isColumnHidden(columnOf(field)), hidden);
        QCOMPARE(header->sectionSize(columnOf(field)), shown);
        // The cell takes the column but for its grid line.
        if (!hidden)
            QCOMPARE(page.grid()->visualRect(page.grid()->model()->index(0, columnOf(field))).width(), shown - 1);
    }

    void cellsShowTheirFormats_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::newRow("name") << "taskname" << "夜间日结";
        // The frequency appears as its stored number, not as a word for it.
        QTest::newRow("run frequency as stored") << "RunFreq" << "2";
        QTest::newRow("time of day") << "onetime" << "02:30:05";
        QTest::newRow("cycle start") << "cyclestart" << "01:00:00";
        QTest::newRow("date without its time") << "begindate" << "2024-01-15";
        QTest::newRow("end date") << "enddate" << "2099-12-31";
        QTest::newRow("month day") << "monthday2" << "16";
        QTest::newRow("null month day") << "monthday1" << "";
        QTest::newRow("interval") << "cycleInterval" << "30";
        QTest::newRow("unit") << "cycletype" << "分钟";
        // An empty text is expected even though week3 is true in the sample; the state is given
        // through the check role instead.
        QTest::newRow("flag has no text") << "week3" << "";
        QTest::newRow("memo") << "memo" << "每天凌晨结算";
    }

    void cellsShowTheirFormats()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        TaskListModel model;
        model.setRecords({sampleTask()});
        // An invalid QVariant also converts to an empty string, so the rows expecting "" accept a
        // cell with no value as well as one with an empty text.
        QCOMPARE(model.data(model.index(0, columnOf(field))).toString(), text);
    }

    void flagsShowAsCheckMarks()
    {
        TaskListModel model;
        // The second record is default-constructed, so its isActive was never set. It stands for a
        // database NULL, which has to appear as an unchecked box.
        model.setRecords({sampleTask(), TaskRecord()});
        // Returns the QVariant itself rather than a number, so that a caller can also ask whether
        // the cell has a check state at all.
        auto check = [&model](int row, const char* field) {
            return model.data(model.index(row, columnOf(QString::fromLatin1(field))), Qt::CheckStateRole);
        };
        QCOMPARE(check(0, "week3").toInt(), int(Qt::Checked));
        QCOMPARE(check(0, "week4").toInt(), int(Qt::Unchecked));
        QCOMPARE(check(0, "isActive").toInt(), int(Qt::Checked));
        QCOMPARE(check(1, "isActive").toInt(), int(Qt::Unchecked));  // NULL
        // Tested with isValid because an invalid QVariant converts to 0, the same number as
        // Qt::Unchecked; toInt could not tell a text cell from a cleared flag.
        QVERIFY(!check(0, "taskname").isValid());
    }

    void readOnlyRowsNumberedFromOne()
    {
        TaskListModel model;
        model.setRecords({sampleTask(), sampleTask(), sampleTask()});
        QCOMPARE(model.rowCount(), 3);
        // Sections count from 0 but the labels from 1, so section 2 of the three rows is labelled
        // 3.
        QCOMPARE(model.headerData(0, Qt::Vertical).toInt(), 1);
        QCOMPARE(model.headerData(2, Qt::Vertical).toInt(), 3);
        QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsEditable));
        // The missing flag keeps views from opening an editor; this covers code that calls setData
        // directly, which must be turned down too.
        QVERIFY(!model.setData(model.index(0, 0), QStringLiteral("x")));
    }

    void nameAndProcedureCellsAreSkyBlue()
    {
        TaskListModel model;
        model.setRecords({sampleTask()});
        const QColor sky = model.data(model.index(0, columnOf(QStringLiteral("taskname"))), Qt::BackgroundRole)
                               .value<QColor>();
        QCOMPARE(sky, QColor(0xA6, 0xCA, 0xF0));
        QCOMPARE(model.data(model.index(0, columnOf(QStringLiteral("taskproc"))), Qt::BackgroundRole).value<QColor>(),
                 sky);
        // Other cells return no brush at all, which leaves their background to the view.
        QVERIFY(!model.data(model.index(0, columnOf(QStringLiteral("memo"))), Qt::BackgroundRole).isValid());
    }

    void titlesSplitAtTheBar_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("band");
        QTest::addColumn<QString>("lower");
        QTest::newRow("banded") << "任务有效期|开始日期" << "任务有效期" << "开始日期";
        // Without a bar the band is empty and the whole title goes to the lower part.
        QTest::newRow("plain") << "备注" << "" << "备注";
        QTest::newRow("empty") << "" << "" << "";
        // Only the first bar separates, so "a|b|c" gives "a" and "b|c".
        QTest::newRow("second bar stays") << "a|b|c" << "a" << "b|c";
    }

    void titlesSplitAtTheBar()
    {
        QFETCH(QString, title);
        QFETCH(QString, band);
        QFETCH(QString, lower);
        const auto [b, l] = BandedHeaderView::splitTitle(title);
        QCOMPARE(b, band);
        QCOMPARE(l, lower);
    }

    void headerHasRoomForTwoRows()
    {
        TaskListModel model;
        FrozenTableView view(kFrozenTaskColumns);
        view.setModel(&model);
        // The cast gives null for any other header class, so this proves that the view installs
        // the banded header by itself.
        QVERIFY(qobject_cast<BandedHeaderView*>(view.horizontalHeader()));
        QVERIFY(view.horizontalHeader()->sizeHint().height() >= 2 * QFontMetrics(view.font()).height());
    }

    void firstColumnsStayWhenScrollingSideways()
    {
        TaskListModel model;
        // Twenty rows fill the 300 pixel height as soon as a row is taller than 15 pixels, which
        // gives the vertical scrolling below a range to work with.
        model.setRecords(QList<TaskRecord>(20, sampleTask()));
        FrozenTableView view(kFrozenTaskColumns);
        view.setModel(&model);
        view.resize(500, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTableView* frozen = view.frozenView();
        // The overlay is a second table view that has all the model's columns and hides those from
        // index kFrozenTaskColumns on.
        for (int column = 0; column < model.columnCount(); ++column)
            QCOMPARE(frozen->isColumnHidden(column), column >= kFrozenTaskColumns);
        // Sharing one selection model makes a selection made in either view appear in both.
        QCOMPARE(frozen->selectionModel(), view.selectionModel());
        const QRect before = frozen->geometry();
        // Guards the next steps: with no sideways range the overlay would stay in place trivially.
        QVERIFY(view.horizontalScrollBar()->maximum() > 0);
        view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->maximum());
        QCOMPARE(frozen->geometry(), before);
        // Equal header heights keep the rows of both views on the same line.
        QCOMPARE(frozen->horizontalHeader()->height(), view.horizontalHeader()->height());
        // Rows scroll together.
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
        QCOMPARE(frozen->verticalScrollBar()->value(), view.verticalScrollBar()->value());
        // A resized frozen column resizes the overlay with it.
        view.setColumnWidth(0, 150);
        QCOMPARE(frozen->columnWidth(0), 150);
        // The sum names columns 0, 1 and 2, so it holds for three frozen columns and has to change
        // along with kFrozenTaskColumns.
        QCOMPARE(frozen->width(), 150 + view.columnWidth(1) + view.columnWidth(2));
    }

    void searchFindsTheNextRowAndWraps_data()
    {
        QTest::addColumn<QString>("text");
        // The row the search starts behind; -1 starts it at row 0. In the found column, -1 means
        // no match.
        QTest::addColumn<int>("after");
        QTest::addColumn<int>("found");
        QTest::newRow("from the top") << "清理" << -1 << 1;
        QTest::newRow("after a match") << "清理" << 1 << 3;
        // Rows 1 and 3 contain the text. Starting behind row 3, the search goes on at row 0 and
        // stops at row 1.
        QTest::newRow("wraps round") << "清理" << 3 << 1;
        // Only row 0 matches, so rows 1, 2 and 3 are tried first and the starting row is found
        // last.
        QTest::newRow("the current row last") << "日结" << 0 << 0;
        QTest::newRow("letter case ignored") << "USP_PURGE" << -1 << 1;
        QTest::newRow("formatted dates") << "2024-01-15" << 2 << 0;
        QTest::newRow("hidden column not searched") << "02:30:07" << -1 << -1;
        QTest::newRow("nothing") << "不存在" << -1 << -1;
        QTest::newRow("empty text") << "" << -1 << -1;
    }

    void searchFindsTheNextRowAndWraps()
    {
        QFETCH(QString, text);
        QFETCH(int, after);
        QFETCH(int, found);
        // Four copies of the sample, of which rows 1 to 3 are then altered. Their begindate moves
        // to February so that "2024-01-15" is left in row 0 alone.
        QList<TaskRecord> rows(4, sampleTask());
        rows[1].taskname = QStringLiteral("清理挂单");
        rows[1].taskproc = QStringLiteral("usp_purge_bills");
        rows[1].begindate = DayTime::parse(u"2024-02-01");
        rows[2].taskname = QStringLiteral("会员积分");
        rows[2].begindate = DayTime::parse(u"2024-02-01");
        rows[3].taskname = QStringLiteral("清理日志");
        rows[3].begindate = DayTime::parse(u"2024-02-01");
        rows[1].memo = rows[2].memo = rows[3].memo = QString();
        TaskListModel model;
        model.setRecords(rows);
        // The search is told which columns to look in; leaving out the hidden ones is what makes
        // "02:30:07" return -1.
        QList<int> visible;
        for (int column = 0; column < model.columnCount(); ++column)
            if (!taskGridColumns().at(column).hidden)
                visible.append(column);
        QCOMPARE(findListRow(model, text, after, visible), found);
    }

    void columnsCannotMoveIntoTheFrozenPart()
    {
        TaskListModel model;
        FrozenTableView view(kFrozenTaskColumns);
        view.setModel(&model);
        QHeaderView* header = view.horizontalHeader();
        header->setSectionsMovable(true);
        // Tries both directions across the border: column 10 into the frozen part here, then
        // column 0 out of it. Each must end where it began, since the overlay picks its columns by
        // index.
        header->moveSection(10, 1);
        QCOMPARE(header->visualIndex(10), 10);
        header->moveSection(0, 8);
        QCOMPARE(header->visualIndex(0), 0);
        // Elsewhere columns move freely.
        header->moveSection(10, 5);
        QCOMPARE(header->visualIndex(10), 5);
    }
};

// Supplies main with the application object that widgets need. The generated moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TaskListGridTest)
#include "tst_task_list_grid.moc"
