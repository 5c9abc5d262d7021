/*
 * Creates the tables a database lacks, working from schema text built into the program as a Qt
 * resource. The text for the chosen dialect is split into statements grouped by table, each
 * table's name is looked up in the database's own catalogue, and a table's statements run only
 * when that lookup returns no row.
 */
#include "db/schema_installer.h"

#include "db/sql_connection.h"
#include "shared/failure.h"

#include <QFile>
#include <QRegularExpression>

#include <mutex>

// The schema files are compiled into the static core library; nothing else references that
// object file, so the linker keeps it only when it is registered by name.
static void registerSchemaResource()
{
    static std::once_flag once;
    // Q_INIT_RESOURCE declares a function where it is used and so must expand outside any
    // namespace, which is why this helper stands before bathsrv opens.
    std::call_once(once, [] { Q_INIT_RESOURCE(schema); });
}

namespace bathsrv {

namespace {

QString withoutComment(const QString& line)
{
    // A doubled quote inside a literal flips the flag twice and leaves it as it was, so 'it''s --
    // x' keeps its dashes. The flag starts afresh on each line.
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == u'\'')
            quoted = !quoted;
        else if (!quoted && line[i] == u'-' && i + 1 < line.size() && line[i + 1] == u'-')
            return line.left(i);
    }
    return line;
}

QString quoted(const QString& text)
{
    QString doubled = text;
    doubled.replace(u'\'', QStringLiteral("''"));
    return u'\'' + doubled + u'\'';
}

QString existenceQuery(SqlDialect dialect, const QString& table)
{
    // SQLite's "=" respects case by default, hence the nocase; on SQL Server the collation
    // decides.
    if (dialect == SqlDialect::Sqlite)
        return QStringLiteral("select name from sqlite_master where type='table' and name=%1 collate nocase")
            .arg(quoted(table));
    return QStringLiteral("select name from sysobjects where xtype='U' and name=%1").arg(quoted(table));
}

}  // namespace

QString schemaText(SqlDialect dialect)
{
    registerSchemaResource();
    const QString path = dialect == SqlDialect::Sqlite ? QStringLiteral(":/schema/sqlite.sql")
                                                       : QStringLiteral(":/schema/sqlserver.sql");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("The schema file %1 is missing from the program").arg(path));
    return QString::fromUtf8(file.readAll());
}

std::vector<SchemaTable> parseSchema(const QString& text)
{
    // Captures the bare table name: "create table [dbo].[Fee] (" and "CREATE TABLE Fee(" both give
    // Fee.
    static const QRegularExpression tablePattern(
        QStringLiteral(R"(^\s*create\s+table\s+(?:\[?dbo\]?\.)?\[?(\w+)\]?)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression indexPattern(
        QStringLiteral(R"(^\s*create\s+(?:unique\s+)?(?:(?:non)?clustered\s+)?index\s+\S+\s+on\s+(?:\[?dbo\]?\.)?\[?(\w+)\]?)"),
        QRegularExpression::CaseInsensitiveOption);

    std::vector<SchemaTable> tables;
    QStringList pending;
    auto finish = [&] {
        const QString statement = pending.join(u'\n').trimmed();
        pending.clear();
        if (statement.isEmpty())
            return;
        if (const auto m = tablePattern.match(statement); m.hasMatch()) {
            tables.push_back({m.captured(1), {statement}});
            return;
        }
        const auto m = indexPattern.match(statement);
        if (m.hasMatch()) {
            for (auto& table : tables) {
                if (table.name.compare(m.captured(1), Qt::CaseInsensitive) == 0) {
                    table.statements << statement;
                    return;
                }
            }
        }
        // Whatever matches neither pattern, and an index whose table has not been seen yet, goes
        // to the table created last; with no table so far there is nowhere to put it.
        if (tables.empty())
            throw Failure(QStringLiteral("The schema file begins with a statement that belongs to no table"));
        tables.back().statements << statement;
    };

    const QStringList lines = text.split(u'\n');
    for (const QString& raw : lines) {
        QString line = withoutComment(raw);
        // Trailing blanks and the \r of CRLF files go first, otherwise "; " or ";\r" would not
        // count as the end of a statement.
        while (line.endsWith(u'\r') || line.endsWith(u' ') || line.endsWith(u'\t'))
            line.chop(1);
        if (line.endsWith(u';')) {
            line.chop(1);
            pending << line;
            finish();
        } else if (!line.trimmed().isEmpty()) {
            pending << line;
        }
    }
    // Flushes a last statement that has no closing ";"; finish does nothing when only blanks are
    // left.
    finish();
    return tables;
}

QStringList installMissingTables(SqlConnection& connection, SqlDialect dialect)
{
    QStringList report;
    for (const SchemaTable& table : parseSchema(schemaText(dialect))) {
        if (!connection.query(existenceQuery(dialect, table.name)).rows().empty()) {
            report << QStringLiteral("table %1 already exists").arg(table.name);
            continue;
        }
        for (const QString& statement : table.statements)
            connection.execute(statement);
        report << QStringLiteral("created table %1").arg(table.name);
    }
    return report;
}

}  // namespace bathsrv
