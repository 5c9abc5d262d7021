#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace bathsrv {

class SqlConnection;

enum class SqlDialect { SqlServer, Sqlite };

// One table of the embedded schema file: its CREATE TABLE statement followed by the
// statements that belong to it (its indexes), in file order.
struct SchemaTable {
    QString name;
    QStringList statements;
};

// The embedded schema file of the dialect (Qt resource :/schema/sqlserver.sql or
// :/schema/sqlite.sql) as it stands.
QString schemaText(SqlDialect dialect);

// The schema file split into its tables. A statement ends with a ";" at the end of a line;
// "--" comments are dropped. An index statement joins the table it names.
std::vector<SchemaTable> parseSchema(const QString& text);

// Creates the tables of the schema that the database lacks, with their indexes; never drops or
// alters an existing table. Returns one line per table, "created table <name>" or
// "table <name> already exists", in schema order. Raises what the connection raises.
QStringList installMissingTables(SqlConnection& connection, SqlDialect dialect);

}  // namespace bathsrv
