/*
 * Turns a JSON document into a result set shaped like a query's, so plans from a file can stand in
 * for plans from the database. The root is checked first, then each plan's keys and name, and then
 * its values are converted one by one in the order of `columns`. The first problem raises a
 * Failure, so a caller never gets part of a file.
 */
#include "billing/trial/plans_file.h"

#include "shared/failure.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>

namespace bathsrv {

namespace {

// Arrays and objects have no column form: they fall to the default case and clear `ok`, and the
// caller, which knows the plan and column, words the error.
SqlValue valueOf(const QJsonValue& json, bool* ok)
{
    *ok = true;
    switch (json.type()) {
    case QJsonValue::Null: return SqlValue::null();
    case QJsonValue::Bool: return SqlValue::integer(json.toBool() ? 1 : 0);
    case QJsonValue::Double: {
        const double v = json.toDouble();
        // JSON has one number type, so whole values are turned back into integers: 2 and 2.0 both
        // give integer 2, while 2.5 stays floating. Below 1e15 a double holds whole numbers
        // exactly, so the cast loses nothing.
        if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15)
            return SqlValue::integer(std::int64_t(v));
        return SqlValue::floating(v);
    }
    case QJsonValue::String: {
        static const QRegularExpression timeOfDay(QStringLiteral("^([01][0-9]|2[0-3]):[0-5][0-9](:[0-5][0-9])?$"));
        const QString text = json.toString();
        // A bare time gets a fixed date and, if it has five characters, seconds: "23:00" becomes
        // "1899-12-30 23:00:00". Text that is not a valid time, such as "24:00", is kept as
        // written.
        if (timeOfDay.match(text).hasMatch())
            return SqlValue::text(QStringLiteral("1899-12-30 ") + (text.size() == 5 ? text + QStringLiteral(":00") : text));
        return SqlValue::text(text);
    }
    default: break;
    }
    *ok = false;
    return {};
}

}  // namespace

ResultSet PlansFile::read(const QString& path, const QStringList& columns)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("计费方案文件 %1 无法打开: %2").arg(path, file.errorString()));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (document.isNull())
        throw Failure(QStringLiteral("计费方案文件 %1 不是有效的 JSON: %2 (第 %3 个字符)")
                          .arg(path, error.errorString())
                          .arg(error.offset));
    QJsonArray plans;
    if (document.isArray())
        plans = document.array();
    else if (document.object().value(QLatin1String("plans")).isArray())
        plans = document.object().value(QLatin1String("plans")).toArray();
    else
        throw Failure(QStringLiteral("计费方案文件 %1 应是计费方案的数组，或带 \"plans\" 数组的对象").arg(path));

    ResultSet rows;
    rows.columns = columns;
    for (qsizetype i = 0; i < plans.size(); ++i) {
        if (!plans.at(i).isObject())
            throw Failure(QStringLiteral("计费方案文件 %1 第 %2 个方案不是对象").arg(path).arg(i + 1));
        const QJsonObject plan = plans.at(i).toObject();
        // An unknown key is refused and not dropped, since a misspelt column would otherwise just
        // be NULL and change the price without a word.
        for (auto it = plan.begin(); it != plan.end(); ++it) {
            if (!columns.contains(it.key(), Qt::CaseInsensitive))
                throw Failure(QStringLiteral("计费方案文件 %1 第 %2 个方案: 没有 %3 这一列").arg(path).arg(i + 1).arg(it.key()));
        }
        // toString() gives an empty string for a value that is not text, so a numeric fa_name is
        // refused like a missing one.
        if (plan.value(QLatin1String("fa_name")).toString().isEmpty())
            throw Failure(QStringLiteral("计费方案文件 %1 第 %2 个方案没有名称 fa_name").arg(path).arg(i + 1));
        std::vector<SqlValue> values;
        for (const QString& column : columns) {
            // A default QJsonValue is null, so a column the plan does not mention goes through
            // valueOf as NULL. One value is pushed per column, which keeps the row aligned with
            // `rows.columns`.
            QJsonValue json;
            for (auto it = plan.begin(); it != plan.end(); ++it) {
                if (it.key().compare(column, Qt::CaseInsensitive) == 0)
                    json = it.value();
            }
            bool ok = false;
            values.push_back(valueOf(json, &ok));
            if (!ok)
                throw Failure(QStringLiteral("计费方案文件 %1 第 %2 个方案: %3 应是文字、数字或 true/false")
                                  .arg(path).arg(i + 1).arg(column));
        }
        rows.appendRow(std::move(values));
    }
    return rows;
}

}  // namespace bathsrv
