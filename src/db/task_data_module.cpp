/*
 * Holds the task editor's connection settings and opens short-lived database connections with
 * them. Settings flow from the ini file into the fields, from there into one ConnectionSettings
 * value, and that value feeds both the descriptive connection text and the connection factory. The
 * two checks each open a connection of their own, and on failure log it and return false. Settings
 * must be loaded before a row check, which works with whatever the fields hold at that moment.
 */
#include "db/task_data_module.h"

#include "db/connection_factory.h"
#include "db/sqlserver/odbc_driver_list.h"
#include "db/service_settings.h"
#include "db/sqlserver/sqlserver_connection_string.h"
#include "db/tconfig.h"
#include "shared/app_directory.h"
#include "shared/failure.h"

#include <QStringList>

#include <exception>

namespace bathsrv {

namespace {

QString messageOf(const std::exception& e)
{
    if (const auto* f = dynamic_cast<const Failure*>(&e))
        return f->message();
    return QString::fromUtf8(e.what());
}

// Closes the connection on every path out of a check: the module never keeps one open.
class ClosingGuard final {
public:
    // Does not own the connection, so the guard must be declared after the owning pointer: locals
    // are destroyed in reverse order, and close then runs before the connection is deleted. Null
    // is tolerated.
    explicit ClosingGuard(SqlConnection* connection) : m_connection(connection) {}
    ~ClosingGuard()
    {
        if (m_connection)
            m_connection->close();
    }
    ClosingGuard(const ClosingGuard&) = delete;
    ClosingGuard& operator=(const ClosingGuard&) = delete;

private:
    SqlConnection* m_connection;
};

}  // namespace

Tdmdata::Tdmdata(Tconfig& config) : m_config(config) {}

void Tdmdata::DataModuleCreate()
{
    try {
        LoadSettings();
        ConnectOk = TestConnection();
    } catch (const std::exception& e) {
        // Reached when LoadSettings raises; TestConnection logs its own failures and returns
        // false.
        m_config.WriteLog(QStringLiteral("数据模块初始化失败！") + messageOf(e));
    }
}

void Tdmdata::LoadSettings()
{
    QStringList list;
    m_config.ReadSettings(list);
    // A shorter list changes none of the four fields.
    if (list.size() > 3) {
        Server = list.at(0);
        Database = list.at(1);
        User = list.at(2);
        Password = list.at(3);
    }
    // Which database engine, and which ODBC driver for SQL Server: the service's own keys.
    ConnectionSettings kind;
    // When this returns false, the driver and encryption members keep their earlier values, at
    // first SqlServer and AsOlderDrivers.
    if (readServiceSettings(m_config.settingsPath(), kind)) {
        m_driver = kind.driver;
        m_driverText = kind.driverText;
        m_odbcDriver = kind.odbcDriver;
        m_encryption = kind.encryption;
        m_encryptionText = kind.encryptionText;
    }
}

ConnectionSettings Tdmdata::currentSettings() const
{
    ConnectionSettings s;
    s.serverName = Server;
    s.databaseName = Database;
    s.userName = User;
    s.password = Password;
    s.driver = m_driver;
    s.driverText = m_driverText;
    s.odbcDriver = m_odbcDriver;
    s.encryption = m_encryption;
    s.encryptionText = m_encryptionText;
    return s;
}

QString Tdmdata::buildConnectionText() const
{
    const ConnectionSettings s = currentSettings();
    switch (m_driver) {
    case DatabaseDriver::SqlServer: return planSqlServerConnection(s, systemOdbcDrivers()).connectionString;
    case DatabaseDriver::Sqlite:
        return QStringLiteral("Driver=sqlite;Database=")
             + odbcQuote(AppDirectory(m_config.appFolder()).file(Database.trimmed()));
    case DatabaseDriver::Unknown: break;
    }
    // An unknown engine still gets a text here, made from the word the settings gave; it is
    // NewConnection that raises for it.
    return QStringLiteral("Driver=") + odbcQuote(m_driverText);
}

std::unique_ptr<SqlConnection> Tdmdata::NewConnection() const
{
    return createConnection(currentSettings(), AppDirectory(m_config.appFolder()), OpenMode::Existing,
                            kEditorTimeouts);
}

bool Tdmdata::TestConnection()
{
    bool result = false;
    try {
        LoadSettings();
        // Set before the connection is tried, so the text is there even if opening fails; if
        // building it raises, the previous text stays.
        ConnectionText = buildConnectionText();
        const std::unique_ptr<SqlConnection> connection = NewConnection();
        ClosingGuard closing(connection.get());
        connection->open();
        result = true;
    } catch (const std::exception& e) {
        m_config.WriteLog(QStringLiteral("连接数据库失败！") + messageOf(e));
    }
    return result;
}

bool Tdmdata::RecordExists(const QString& sql)
{
    try {
        const std::unique_ptr<SqlConnection> connection = NewConnection();
        ClosingGuard closing(connection.get());
        connection->open();
        return !connection->query(sql).rows().empty();
    } catch (const std::exception& e) {
        m_config.WriteLog(QStringLiteral("获取数据失败！") + messageOf(e));
    }
    return false;
}

}  // namespace bathsrv
