#pragma once

#include "db/sql_value.h"
#include "shared/day_time.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <utility>

namespace bathsrv {

class Clock;

// One row of ar_tasklist. Every column may hold NULL in the database; an empty optional is
// NULL. Values are taken as the database gives them (no range checks): the editor shows what
// is stored and writes back what the user chose.
struct TaskRecord {
    std::optional<qint64> id;  // identity: assigned by the database, never written
    std::optional<QString> taskID;
    std::optional<QString> taskname;
    std::optional<QString> taskproc;
    std::optional<bool> isActive;
    std::optional<bool> isrun;            // never written by the editor
    std::optional<DayTime> lastruntime;   // never written by the editor
    std::optional<int> RunFreq;
    std::optional<bool> week1, week2, week3, week4, week5, week6, week7;
    std::optional<int> monthday1, monthday2, monthday3, monthday4;
    std::optional<int> DayFreq;
    std::optional<DayTime> onetime;
    std::optional<QString> cycletype;
    std::optional<int> cycleInterval;
    std::optional<DayTime> cyclestart;
    std::optional<DayTime> cyclestop;
    std::optional<DayTime> begindate;
    std::optional<bool> isenddate;
    std::optional<DayTime> enddate;
    std::optional<QString> memo;

    // Access by column name (letter case ignored), for grids and data-bound controls.
    // value(): an invalid QVariant for NULL or an unknown column; otherwise qlonglong, int,
    // bool, QString, or QDateTime (local wall-clock fields of the DayTime).
    QVariant value(QStringView column) const;
    // Stores a value of the column's kind; an invalid or null QVariant stores NULL. Date-time
    // columns take QDateTime, QDate (midnight), "yyyy-MM-dd[ hh:mm:ss]" text, or QTime, which
    // replaces the time of day and keeps the stored date (timeOfDayBaseDate() when NULL).
    // False (and nothing stored) for an unknown column or a value that does not convert to its
    // kind, such as text in an integer column or a number beyond the int range.
    bool setValue(QStringView column, const QVariant& value);

    // The column's value as a literal of an SQL text: 'text' with quotes doubled, 1 or 0,
    // decimal digits, 'yyyy-MM-dd hh:nn:ss', or null. "null" for an unknown column.
    QString sqlLiteral(QStringView column) const;
    // As sqlLiteral, but a date-time with a fraction of a second keeps it to the millisecond
    // ('yyyy-MM-dd hh:nn:ss.zzz'): the form that writes a value back, or compares with it,
    // exactly as it was read.
    QString exactSqlLiteral(QStringView column) const;
    // Takes a fetched value into the column. A value the column's kind cannot hold (text in an
    // int column, a number beyond the int range) leaves it NULL; never raises.
    void setFromSql(QStringView column, const SqlValue& value);

    bool operator==(const TaskRecord&) const = default;
};

// The kinds of the columns, as the editor's typed fields have them.
enum class TaskColumnKind { Identity, Text, Flag, Integer, DateTime, TimeOfDay, Date };

struct TaskColumn {
    QString name;    // column name in ar_tasklist
    TaskColumnKind kind;
    int textSize;    // bytes in the ANSI code page for text columns, 0 otherwise
    QString label;   // field label; empty for id
};

// Every column of ar_tasklist, in the order the editor declares them.
const QList<TaskColumn>& taskColumns();
// The column of that name (letter case ignored), or nullptr.
const TaskColumn* findTaskColumn(QStringView name);

// The values the editor offers.
QList<std::pair<int, QString>> runFreqChoices();  // 1 "每日", 2 "每周", 3 "每月"
QList<std::pair<int, QString>> dayFreqChoices();  // 1 "每日执行一次的时间", 2 "循环执行的时间间隔"
QStringList cycleTypeChoices();                   // "小时", "分钟", "秒钟"

// The date part stored with the time-of-day columns of a new task (2017-07-01); a time of day
// given to setValue for such a column without a date of its own gets it too.
QDate timeOfDayBaseDate();

// A new task before the user edits anything: a fresh taskID (upper-case GUID of 36
// characters, no braces), RunFreq 1, DayFreq 2, active, no weekday flags, month days 0,
// onetime 08:00:00, every 5 "秒钟" from 01:00:00 to 23:00:00 (dates 2017-07-01), begindate
// now, no end date (enddate 2099-12-31). taskname, taskproc and memo are unset (they show
// empty and stay NULL unless typed in); id, isrun and lastruntime unset.
TaskRecord NewTaskDefaults(const Clock& clock);

// A new task identifier: upper-case hex digits in groups 8-4-4-4-12, no braces.
QString newTaskId();

}  // namespace bathsrv
