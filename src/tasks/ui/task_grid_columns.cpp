/*
 * Builds the single table of column descriptions that the task list model and page both work from.
 * An entry's position is the model's column number, so the order of the appends decides the
 * display order, and the model uses an entry's field name to look up the value in a task record.
 * The table is built on the first request and then shared by reference.
 */
#include "tasks/ui/task_grid_columns.h"

namespace bathsrv {

namespace {

// Width 0 is not a real width: the list page replaces it with kDefaultTaskColumnWidth, so
// "RunFreq" ends up 64 pixels wide.
TaskGridColumn plain(const char* field, const char* title, int width = 0)
{
    return {QString::fromUtf8(field), QString::fromUtf8(title), width, false, false, TaskCellFormat::Plain};
}

TaskGridColumn shaped(const char* field, const char* title, int width, TaskCellFormat format)
{
    return {QString::fromUtf8(field), QString::fromUtf8(title), width, false, false, format};
}

QList<TaskGridColumn> buildColumns()
{
    QList<TaskGridColumn> c;
    // Written out in full because both helpers set `highlighted` to false.
    c.append({QStringLiteral("taskname"), QStringLiteral("任务名称"), 103, false, true, TaskCellFormat::Plain});
    c.append({QStringLiteral("taskproc"), QStringLiteral("任务过程"), 131, false, true, TaskCellFormat::Plain});
    // This is index 2, the last of the kFrozenTaskColumns (3) leading columns; an entry inserted
    // above it would push it out of the fixed part.
    c.append(shaped("isActive", "激活", 0, TaskCellFormat::Check));
    // Hidden columns still take an index in the model; the page hides them and its search skips
    // them.
    c.append({QStringLiteral("isrun"), QStringLiteral("是否运行中"), 69, true, false, TaskCellFormat::Check});
    c.append({QStringLiteral("lastruntime"), QStringLiteral("最后运行时间"), 0, true, false, TaskCellFormat::DateTime});
    c.append(plain("RunFreq", "执行频率"));
    // Entries sharing the band before "|" must stay next to each other to be drawn under one band.
    c.append(shaped("begindate", "任务有效期|开始日期", 65, TaskCellFormat::Date));
    c.append(shaped("isenddate", "任务有效期|结束否", 40, TaskCellFormat::Check));
    c.append(shaped("enddate", "任务有效期|结束日期", 65, TaskCellFormat::Date));
    c.append(shaped("week1", "每周|周一", 0, TaskCellFormat::Check));
    c.append(shaped("week2", "每周|周二", 0, TaskCellFormat::Check));
    c.append(shaped("week3", "每周|周三", 0, TaskCellFormat::Check));
    c.append(shaped("week4", "每周|周四", 0, TaskCellFormat::Check));
    c.append(shaped("week5", "每周|周五", 0, TaskCellFormat::Check));
    c.append(shaped("week6", "每周|周六", 0, TaskCellFormat::Check));
    c.append(shaped("week7", "每周|周日", 0, TaskCellFormat::Check));
    c.append(plain("monthday1", "每月|第一次", 40));
    c.append(plain("monthday2", "每月|第二次", 40));
    c.append(plain("monthday3", "每月|第三次", 40));
    c.append(plain("monthday4", "每月|第四次", 40));
    c.append(plain("DayFreq", "每日频率", 52));
    c.append(shaped("onetime", "一次时间", 60, TaskCellFormat::Time));
    c.append(plain("cycleInterval", "循环|间隔时间", 60));
    c.append(plain("cycletype", "循环|间隔类型"));
    c.append(shaped("cyclestart", "循环|开始时间", 60, TaskCellFormat::Time));
    c.append(shaped("cyclestop", "循环|结束时间", 60, TaskCellFormat::Time));
    c.append(plain("memo", "备注", 209));
    return c;
}

}  // namespace

const QList<TaskGridColumn>& taskGridColumns()
{
    static const QList<TaskGridColumn> columns = buildColumns();
    return columns;
}

}  // namespace bathsrv
