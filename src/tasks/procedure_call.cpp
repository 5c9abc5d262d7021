/*
 * Runs a named procedure in one of two ways: as an exec statement with a bracketed name, or, for
 * SQLite, by fetching the SQL text stored under that name and executing it. The name enters a
 * statement only as a quoted identifier or a quoted text literal.
 */
#include "tasks/procedure_call.h"

#include "db/sql_connection.h"
#include "db/transaction_scope.h"
#include "shared/failure.h"
#include "shared/sql_literal.h"

namespace bathsrv::procedure_call {

namespace {

bool hasControlCharacter(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

}  // namespace

QString quotedName(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        throw Failure(QStringLiteral("过程名称为空"));
    // Tested after trimming, so a line break at either end is dropped while one inside the name is
    // refused.
    if (hasControlCharacter(trimmed))
        throw Failure(QStringLiteral("过程名称含有控制字符"));
    // "db.dbo.p]x" becomes [db].[dbo].[p]]x]. Brackets in the input do not protect a dot, and
    // "db..p" is refused for its empty middle part.
    const QStringList parts = trimmed.split(u'.');
    if (parts.size() > 4)
        throw Failure(QStringLiteral("过程名称无效: %1").arg(trimmed));
    QStringList quoted;
    for (const QString& part : parts) {
        if (part.trimmed().isEmpty())
            throw Failure(QStringLiteral("过程名称无效: %1").arg(trimmed));
        QString escaped = part;
        escaped.replace(QLatin1String("]"), QLatin1String("]]"));
        quoted << u'[' + escaped + u']';
    }
    return quoted.join(u'.');
}

QString sqlServerStatement(const QString& name)
{
    return QStringLiteral("exec ") + quotedName(name);
}

QString sqliteLookupStatement(const QString& name)
{
    return QStringLiteral("select proctext from sysobjects where xtype='P' and name=") + sql::text(name.trimmed());
}

void run(SqlConnection& connection, DatabaseDriver driver, const QString& name)
{
    if (driver != DatabaseDriver::Sqlite) {
        connection.execute(sqlServerStatement(name));
        return;
    }
    if (name.trimmed().isEmpty())
        throw Failure(QStringLiteral("过程名称为空"));
    const ResultSet found = connection.query(sqliteLookupStatement(name));
    // A missing row and a NULL text are reported alike; blank text gets its own message below.
    if (found.rows().empty() || found.rows().front().empty() || found.rows().front().front().isNull())
        throw Failure(QStringLiteral("数据库中没有存储过程: %1").arg(name.trimmed()));
    const QString text = found.rows().front().front().asText();
    if (text.trimmed().isEmpty())
        throw Failure(QStringLiteral("存储过程没有内容: %1").arg(name.trimmed()));
    // Opened only once there is text to run. If execute() throws, commit() is not reached.
    TransactionScope transaction(connection);
    connection.execute(text);
    transaction.commit();
}

}  // namespace bathsrv::procedure_call
