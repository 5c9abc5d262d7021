/*
 * Decides whether this process bills by tying one lease object to the current database connection
 * and asking it again on each claim. A claim compares the data module's connection generation with
 * the one stored beside the lease, rebuilds the lease through the factory when they differ, and
 * then updates role and holder together. A reconnect is noticed only by the next claim, so the
 * role is current only right after one.
 */
#include "billing/lease/billing_lease_keeper.h"

#include "billing/lease/file_billing_lease.h"
#include "billing/lease/sqlserver_billing_lease.h"
#include "db/connection_failure.h"
#include "db/connection_settings.h"
#include "db/service_data_module.h"
#include "shared/app_directory.h"
#include "shared/clock.h"
#include "shared/failure.h"

#include <QCoreApplication>
#include <QSysInfo>

namespace bathsrv {

BillingLeaseKeeper::BillingLeaseKeeper(TDMMain& dm, const Clock& clock, QString program, LeaseFactory factory)
    : m_dm(dm), m_clock(clock), m_program(std::move(program)), m_factory(std::move(factory))
{
    if (!m_factory)
        m_factory = &BillingLeaseKeeper::leaseFor;
}

BillingLeaseKeeper::~BillingLeaseKeeper() = default;

std::unique_ptr<BillingLease> BillingLeaseKeeper::leaseFor(const ConnectionSettings& settings,
                                                          SqlConnection& connection, const AppDirectory& appDir)
{
    if (settings.driver == DatabaseDriver::Sqlite)
        return std::make_unique<FileBillingLease>(appDir.file(settings.databaseName.trimmed()));
    return std::make_unique<SqlServerBillingLease>(connection);
}

LeaseHolder BillingLeaseKeeper::self() const
{
    LeaseHolder me;
    me.machine = QSysInfo::machineHostName();
    me.processId = QCoreApplication::applicationPid();
    // This is the time of asking; both leases made by leaseFor() return early while still held and
    // do not rewrite their note with it.
    me.since = m_clock.now().toDateTime();
    me.program = m_program;
    return me;
}

BillingRole BillingLeaseKeeper::claim()
{
    SqlConnection* connection = m_dm.adoConnection();
    if (!connection || !connection->isOpen()) {
        release();
        throw Failure(failure_text::disconnected(), FailureKind::ConnectionLost);
    }
    if (!m_lease || m_leaseGeneration != m_dm.connectionGeneration()) {
        // Releasing first means that a factory that throws leaves no lease and an Undecided role
        // behind.
        release();
        m_lease = m_factory(m_dm.connectionSettings(), *connection, m_dm.appDirectory());
        m_leaseGeneration = m_dm.connectionGeneration();
    }
    try {
        if (m_lease->take(self())) {
            m_role = BillingRole::Billing;
            m_holder.reset();
        } else {
            m_role = BillingRole::StandingBy;
            m_holder = m_lease->holder();
        }
    } catch (...) {
        // The lease object is kept, so the next claim on the same connection asks it again instead
        // of building another.
        m_role = BillingRole::Undecided;
        m_holder.reset();
        throw;
    }
    return m_role;
}

void BillingLeaseKeeper::release()
{
    m_lease.reset();
    m_role = BillingRole::Undecided;
    m_holder.reset();
}

}  // namespace bathsrv
