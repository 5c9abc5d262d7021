/*
 * Owns the service's single database connection and replaces it on a connect or an adoption.
 * Either way the two standing queries are closed first, then the old connection, and the
 * generation count moves on. Connect failures are kept as text and raised as one uniform Failure.
 */
#include "db/service_data_module.h"

#include "db/connection_failure.h"
#include "db/sqlserver/odbc_driver_list.h"
#include "db/service_settings.h"
#include "db/sqlserver/sqlserver_connection_string.h"
#include "shared/error_box.h"
#include "shared/failure.h"

namespace bathsrv {

TDMMain::TDMMain(AppDirectory appDir, ErrorBox& errorBox, ConnectionFactory factory, const OdbcDriverList* drivers)
    : m_appDir(std::move(appDir)), m_drivers(drivers ? *drivers : systemOdbcDrivers()), m_errorBox(errorBox),
      m_factory(std::move(factory))
{
    if (!m_factory) {
        // Capturing this is sound because the class can be neither copied nor moved.
        m_factory = [this](const ConnectionSettings& settings) {
            return createConnection(settings, m_appDir, OpenMode::Existing, kServiceTimeouts, m_drivers);
        };
    }
}

TDMMain::~TDMMain()
{
    ado_Fee.close();
    ado_public.close();
    if (m_connection)
        m_connection->close();
}

QString TDMMain::settingsPath() const
{
    return m_appDir.file(QStringLiteral("system.ini"));
}

void TDMMain::adoptConnection(std::unique_ptr<SqlConnection> connection)
{
    ado_Fee.close();
    ado_public.close();
    if (m_connection)
        m_connection->close();
    m_connection = std::move(connection);
    ++m_generation;
}

void TDMMain::noteDriver(const QString& line)
{
    if (line == m_lastDriverNote)
        return;
    m_lastDriverNote = line;
    if (m_driverLog)
        m_driverLog(line);
}

bool TDMMain::ConnectDatabase()
{
    ConnectionSettings settings;
    // Read into a local, so a missing file leaves m_settings, the queries and the connection
    // untouched.
    if (!readServiceSettings(settingsPath(), settings)) {
        m_errorBox.show(failure_text::settingsMissing());
        return false;
    }
    m_settings = settings;
    m_lastConnectError.clear();
    try {
        // Results still held by the standing queries belong to the old connection.
        ado_Fee.close();
        ado_public.close();
        if (m_connection)
            m_connection->close();
        m_connection.reset();
        // Counted before the attempt, so a failed connect moves the number too: the old session is
        // gone either way.
        ++m_generation;
        if (m_settings.driver == DatabaseDriver::SqlServer) {
            try {
                noteDriver(planSqlServerConnection(m_settings, m_drivers).choice.describe());
            } catch (const Failure& failure) {
                noteDriver(failure.message());
                // The rethrow lands in the outer handler below, which stores the message; the
                // factory is then not called.
                throw;
            }
        }
        m_connection = m_factory(m_settings);
        m_connection->open();
    } catch (const Failure& failure) {
        m_lastConnectError = failure.message();
    } catch (const std::exception& e) {
        m_lastConnectError = QString::fromUtf8(e.what());
    }
    // Also covers a factory that returns null and an open() that returns without opening. After a
    // failed open() m_connection stays set, so adoConnection() can return a closed connection.
    if (!m_lastConnectError.isEmpty() || !m_connection || !m_connection->isOpen())
        throw Failure(failure_text::connectFailed(), FailureKind::ConnectionLost);
    return true;
}

}  // namespace bathsrv
