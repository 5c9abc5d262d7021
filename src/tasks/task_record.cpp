/*
 * Maps column names to the optional members of a TaskRecord through one table of member pointers,
 * so that reading, writing, SQL literals and loading share a single list of columns. An accessor
 * finds the binding by name and visits its field with a small functor that has one overload per
 * field type, or one template for them all. An empty optional stands for NULL throughout. The
 * remaining functions supply choice lists and the starting values of a new task.
 */
#include "tasks/task_record.h"

#include "shared/clock.h"
#include "shared/failure.h"
#include "shared/sql_literal.h"

#include <QUuid>

#include <limits>
#include <variant>

namespace bathsrv {

namespace {

using TextField = std::optional<QString> TaskRecord::*;
using FlagField = std::optional<bool> TaskRecord::*;
using IntField = std::optional<int> TaskRecord::*;
using TimeField = std::optional<DayTime> TaskRecord::*;
using IdField = std::optional<qint64> TaskRecord::*;
using Field = std::variant<IdField, TextField, FlagField, IntField, TimeField>;

// Ties a column's description to the member holding its value. The member pointer's type, not
// column.kind, selects the conversion: Date, TimeOfDay and DateTime columns all go through
// TimeField.
struct Binding {
    TaskColumn column;
    Field field;
};

Binding column(const char* name, TaskColumnKind kind, int size, const QString& label, Field field)
{
    return {{QString::fromLatin1(name), kind, size, label}, field};
}

// A column added here becomes reachable through each accessor and appears in taskColumns() at the
// same position. The vector is built on first use and not changed afterwards, so the pointers
// findBinding() returns stay valid.
const std::vector<Binding>& bindings()
{
    using K = TaskColumnKind;
    static const std::vector<Binding> all = {
        column("id", K::Identity, 0, QString(), &TaskRecord::id),
        column("taskID", K::Text, 40, QStringLiteral("任务ID"), &TaskRecord::taskID),
        column("taskname", K::Text, 40, QStringLiteral("任务名称"), &TaskRecord::taskname),
        column("taskproc", K::Text, 40, QStringLiteral("任务过程"), &TaskRecord::taskproc),
        column("isActive", K::Flag, 0, QStringLiteral("激活"), &TaskRecord::isActive),
        column("isrun", K::Flag, 0, QStringLiteral("是否运行中"), &TaskRecord::isrun),
        column("lastruntime", K::DateTime, 0, QStringLiteral("最后运行时间"), &TaskRecord::lastruntime),
        column("RunFreq", K::Integer, 0, QStringLiteral("执行频率"), &TaskRecord::RunFreq),
        column("week1", K::Flag, 0, QStringLiteral("周一"), &TaskRecord::week1),
        column("week2", K::Flag, 0, QStringLiteral("周二"), &TaskRecord::week2),
        column("week3", K::Flag, 0, QStringLiteral("周三"), &TaskRecord::week3),
        column("week4", K::Flag, 0, QStringLiteral("周四"), &TaskRecord::week4),
        column("week5", K::Flag, 0, QStringLiteral("周五"), &TaskRecord::week5),
        column("week6", K::Flag, 0, QStringLiteral("周六"), &TaskRecord::week6),
        column("week7", K::Flag, 0, QStringLiteral("周日"), &TaskRecord::week7),
        column("monthday1", K::Integer, 0, QStringLiteral("第一次"), &TaskRecord::monthday1),
        column("monthday2", K::Integer, 0, QStringLiteral("第二次"), &TaskRecord::monthday2),
        column("monthday3", K::Integer, 0, QStringLiteral("第三次"), &TaskRecord::monthday3),
        column("monthday4", K::Integer, 0, QStringLiteral("第四次"), &TaskRecord::monthday4),
        column("DayFreq", K::Integer, 0, QStringLiteral("每日频率"), &TaskRecord::DayFreq),
        column("onetime", K::TimeOfDay, 0, QStringLiteral("一次时间"), &TaskRecord::onetime),
        column("cycletype", K::Text, 8, QStringLiteral("周期类型"), &TaskRecord::cycletype),
        column("cycleInterval", K::Integer, 0, QStringLiteral("间隔时间"), &TaskRecord::cycleInterval),
        column("cyclestart", K::TimeOfDay, 0, QStringLiteral("循环开始时间"), &TaskRecord::cyclestart),
        column("cyclestop", K::TimeOfDay, 0, QStringLiteral("循环结束时间"), &TaskRecord::cyclestop),
        column("begindate", K::Date, 0, QStringLiteral("任务开始日期"), &TaskRecord::begindate),
        column("isenddate", K::Flag, 0, QStringLiteral("任务结束标志"), &TaskRecord::isenddate),
        column("enddate", K::Date, 0, QStringLiteral("任务结束日期"), &TaskRecord::enddate),
        column("memo", K::Text, 100, QStringLiteral("备注"), &TaskRecord::memo),
    };
    return all;
}

// Ignores letter case; null for an unknown name, which callers must test before use.
const Binding* findBinding(QStringView name)
{
    for (const Binding& b : bindings()) {
        if (QStringView(b.column.name).compare(name, Qt::CaseInsensitive) == 0)
            return &b;
    }
    return nullptr;
}

bool isNullVariant(const QVariant& v)
{
    return !v.isValid() || v.isNull();
}

// Reads a variant as a whole number and refuses to round: 3.0 gives 3, 3.5 gives nothing, the text
// " 42 " gives 42 and the text "3.0" gives nothing.
std::optional<qint64> toWhole(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Bool: return v.toBool() ? 1 : 0;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        // NaN is the one value that differs from itself. The range is tested before the cast
        // because casting a double that does not fit qint64 is undefined; 9.2e18 lies just below
        // the limit of about 9.223e18.
        if (d != d || d > 9.2e18 || d < -9.2e18 || d != double(qint64(d)))
            return std::nullopt;
        return qint64(d);
    }
    case QMetaType::QString: {
        bool ok = false;
        const qint64 n = v.toString().trimmed().toLongLong(&ok);
        return ok ? std::optional<qint64>(n) : std::nullopt;
    }
    default: {
        bool ok = false;
        const qint64 n = v.toLongLong(&ok);
        return ok ? std::optional<qint64>(n) : std::nullopt;
    }
    }
}

// Besides the words true and false, anything toWhole() can read is accepted, nonzero meaning true:
// "2" gives true, while "yes" and 0.5 give nothing.
std::optional<bool> toFlag(const QVariant& v)
{
    if (v.typeId() == QMetaType::QString) {
        const QString t = v.toString().trimmed();
        if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
    }
    if (const auto n = toWhole(v))
        return *n != 0;
    return std::nullopt;
}

// Converts a variant to a DayTime, filling in the part it lacks. A bare date gets midnight. A bare
// time keeps the date in `current`, or takes timeOfDayBaseDate() when there is none: 09:30 written
// over 2020-05-01 08:00 gives 2020-05-01 09:30.
std::optional<DayTime> toDayTime(const QVariant& v, const std::optional<DayTime>& current)
{
    switch (v.typeId()) {
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        if (!dt.isValid())
            return std::nullopt;
        return DayTime::fromDateTime(dt);
    }
    case QMetaType::QDate: {
        const QDate d = v.toDate();
        if (!d.isValid())
            return std::nullopt;
        return DayTime::fromDateAndTime(d, QTime(0, 0));
    }
    case QMetaType::QTime: {
        const QTime t = v.toTime();
        if (!t.isValid())
            return std::nullopt;
        return DayTime::fromDateAndTime(current ? current->date() : timeOfDayBaseDate(), t);
    }
    case QMetaType::QString: return DayTime::parse(v.toString().trimmed());
    default: return std::nullopt;
    }
}

// Turns a field into a variant. An empty field becomes an invalid variant, which setValue() takes
// as NULL, so NULL survives being read from one record and written to another.
struct Reader {
    const TaskRecord& record;
    QVariant operator()(IdField f) const
    {
        const auto& v = record.*f;
        return v ? QVariant(qlonglong(*v)) : QVariant();
    }
    QVariant operator()(TextField f) const
    {
        const auto& v = record.*f;
        return v ? QVariant(*v) : QVariant();
    }
    QVariant operator()(FlagField f) const
    {
        const auto& v = record.*f;
        return v ? QVariant(*v) : QVariant();
    }
    QVariant operator()(IntField f) const
    {
        const auto& v = record.*f;
        return v ? QVariant(*v) : QVariant();
    }
    QVariant operator()(TimeField f) const
    {
        const auto& v = record.*f;
        return v ? QVariant(v->toDateTime()) : QVariant();
    }
};

// Stores a variant that setValue() has already found not to be null. When the conversion fails it
// returns false before assigning, so the field keeps its old value.
struct Writer {
    TaskRecord& record;
    const QVariant& value;
    bool operator()(IdField f) const
    {
        const auto n = toWhole(value);
        if (!n)
            return false;
        record.*f = *n;
        return true;
    }
    bool operator()(TextField f) const
    {
        // Types that Qt can turn into a string are accepted too, so the number 5 is stored as "5".
        if (!value.canConvert<QString>())
            return false;
        record.*f = value.toString();
        return true;
    }
    bool operator()(FlagField f) const
    {
        const auto b = toFlag(value);
        if (!b)
            return false;
        record.*f = *b;
        return true;
    }
    bool operator()(IntField f) const
    {
        const auto n = toWhole(value);
        // Checked before narrowing: 2147483648 is refused rather than wrapped to a negative
        // number.
        if (!n || *n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max())
            return false;
        record.*f = int(*n);
        return true;
    }
    bool operator()(TimeField f) const
    {
        // The present value goes along so that a bare time can keep its date.
        const auto t = toDayTime(value, record.*f);
        if (!t)
            return false;
        record.*f = *t;
        return true;
    }
};

// Writes a field as it stands in an SQL text, with an unquoted null for an empty one. `exact`
// matters only to times, where it keeps the milliseconds that the plain form drops.
struct Literal {
    const TaskRecord& record;
    bool exact = false;
    QString operator()(IdField f) const
    {
        const auto& v = record.*f;
        return v ? sql::integer(*v) : QStringLiteral("null");
    }
    QString operator()(TextField f) const
    {
        const auto& v = record.*f;
        return v ? sql::text(*v) : QStringLiteral("null");
    }
    QString operator()(FlagField f) const
    {
        const auto& v = record.*f;
        return v ? (*v ? QStringLiteral("1") : QStringLiteral("0")) : QStringLiteral("null");
    }
    QString operator()(IntField f) const
    {
        const auto& v = record.*f;
        return v ? sql::integer(*v) : QStringLiteral("null");
    }
    QString operator()(TimeField f) const
    {
        const auto& v = record.*f;
        if (!v)
            return QStringLiteral("null");
        const int ms = v->timeOfDay().msec();
        if (!exact || ms == 0)
            return sql::dateTime(*v);
        // Padded to three digits: 7 ms gives ".007", whereas ".7" would mean 700 ms.
        return sql::text(v->toSqlText() + QStringLiteral(".%1").arg(ms, 3, 10, QLatin1Char('0')));
    }
};

// Fetched values are read the way the typed fields of the editor's dataset read them; a value
// that raises is left NULL.
struct Loader {
    TaskRecord& record;
    const SqlValue& value;
    void operator()(IdField f) const { record.*f = value.asInteger(); }
    void operator()(TextField f) const { record.*f = value.asText(); }
    void operator()(FlagField f) const { record.*f = value.asBoolean(); }
    void operator()(IntField f) const
    {
        // A number that does not fit an int leaves the field as setFromSql() cleared it, so it
        // loads as NULL.
        const std::int64_t n = value.asInteger();
        if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max())
            record.*f = int(n);
    }
    void operator()(TimeField f) const { record.*f = value.asDateTime(); }
};

// One template serves the whole variant because each alternative points to an optional.
struct Clearer {
    TaskRecord& record;
    template <typename F>
    void operator()(F f) const
    {
        (record.*f).reset();
    }
};

}  // namespace

// An unknown column and a NULL field both give an invalid variant; findTaskColumn() tells the two
// apart.
QVariant TaskRecord::value(QStringView column) const
{
    const Binding* b = findBinding(column);
    return b ? std::visit(Reader{*this}, b->field) : QVariant();
}

// Returns false for an unknown column or a value that does not convert, and the record is then
// unchanged. A null variant clears the field and counts as success; it is handled before the
// Writer, whose number conversion would refuse it.
bool TaskRecord::setValue(QStringView column, const QVariant& value)
{
    const Binding* b = findBinding(column);
    if (!b)
        return false;
    if (isNullVariant(value)) {
        std::visit(Clearer{*this}, b->field);
        return true;
    }
    return std::visit(Writer{*this, value}, b->field);
}

QString TaskRecord::sqlLiteral(QStringView column) const
{
    const Binding* b = findBinding(column);
    return b ? std::visit(Literal{*this, false}, b->field) : QStringLiteral("null");
}

// Differs from sqlLiteral() only for times with a fraction: 08:00:00.250 keeps its ".250" here.
QString TaskRecord::exactSqlLiteral(QStringView column) const
{
    const Binding* b = findBinding(column);
    return b ? std::visit(Literal{*this, true}, b->field) : QStringLiteral("null");
}

// Loads one fetched value; a column the table does not know is ignored.
void TaskRecord::setFromSql(QStringView column, const SqlValue& value)
{
    const Binding* b = findBinding(column);
    if (!b)
        return;
    // Cleared before anything can fail, so that a NULL, an oversized integer or a failed
    // conversion does not leave the value of an earlier load behind.
    std::visit(Clearer{*this}, b->field);
    if (value.isNull())
        return;
    // Only a Failure is absorbed, leaving the field NULL; other exceptions reach the caller.
    try {
        std::visit(Loader{*this, value}, b->field);
    } catch (const Failure&) {
    }
}

// Copied from bindings() once, so the order is the same. The list lives as long as the program,
// which keeps the pointers from findTaskColumn() valid.
const QList<TaskColumn>& taskColumns()
{
    static const QList<TaskColumn> columns = [] {
        QList<TaskColumn> list;
        for (const Binding& b : bindings())
            list << b.column;
        return list;
    }();
    return columns;
}

const TaskColumn* findTaskColumn(QStringView name)
{
    for (const TaskColumn& c : taskColumns()) {
        if (QStringView(c.name).compare(name, Qt::CaseInsensitive) == 0)
            return &c;
    }
    return nullptr;
}

// Each number is a value for RunFreq, paired with its display text; NewTaskDefaults() uses 1, the
// daily choice.
QList<std::pair<int, QString>> runFreqChoices()
{
    return {{1, QStringLiteral("每日")}, {2, QStringLiteral("每周")}, {3, QStringLiteral("每月")}};
}

QList<std::pair<int, QString>> dayFreqChoices()
{
    return {{1, QStringLiteral("每日执行一次的时间")}, {2, QStringLiteral("循环执行的时间间隔")}};
}

// Here the text itself is the stored value, not a number: NewTaskDefaults() writes one of these
// strings into cycletype. Changing the wording therefore changes the data.
QStringList cycleTypeChoices()
{
    return {QStringLiteral("小时"), QStringLiteral("分钟"), QStringLiteral("秒钟")};
}

// The date part for values that mean only a time of day. toDayTime() and NewTaskDefaults() share
// it, so such times differ only in their clock part.
QDate timeOfDayBaseDate()
{
    return QDate(2017, 7, 1);
}

// Without braces a UUID is 36 characters, hyphens included, which fits the 40 of the taskID
// column.
QString newTaskId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// A new task starts active and daily, repeating every 5 seconds from 01:00 to 23:00, with its end
// date switched off. The id, name, procedure, run state, last run time and memo are not set here.
TaskRecord NewTaskDefaults(const Clock& clock)
{
    const QDate base = timeOfDayBaseDate();
    TaskRecord r;
    r.taskID = newTaskId();
    r.RunFreq = 1;
    // Choice 2 of dayFreqChoices(), the repeating one; the one-time hour below is filled in as
    // well.
    r.DayFreq = 2;
    r.isActive = true;
    r.week1 = r.week2 = r.week3 = r.week4 = r.week5 = r.week6 = r.week7 = false;
    r.monthday1 = r.monthday2 = r.monthday3 = r.monthday4 = 0;
    r.onetime = DayTime::fromDateAndTime(base, QTime(8, 0));
    r.cycletype = QStringLiteral("秒钟");
    r.cycleInterval = 5;
    r.cyclestart = DayTime::fromDateAndTime(base, QTime(1, 0));
    r.cyclestop = DayTime::fromDateAndTime(base, QTime(23, 0));
    // Taken from the clock passed in, so a caller can fix the start; unlike the cycle times it
    // carries the real date.
    r.begindate = clock.now();
    r.isenddate = false;
    r.enddate = DayTime::fromDateAndTime(QDate(2099, 12, 31), QTime(0, 0));
    return r;
}

}  // namespace bathsrv
