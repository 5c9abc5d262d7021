#pragma once

#include "billing/lease/billing_lease.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace bathsrv {

class AppDirectory;
class Clock;
class SqlConnection;
class TDMMain;
struct ConnectionSettings;

// Whether this process bills its database.
enum class BillingRole {
    Undecided,   // not asked yet on the current connection (none yet, or it was lost)
    Billing,     // this process holds the billing lease
    StandingBy,  // another process holds it; this one does not bill
};

// Keeps this process's billing lease on the database of the service connection: a lease made
// for each new connection of the data module (a SQL Server lease lives and dies with its
// session) and taken before every pass.
class BillingLeaseKeeper final {
public:
    using LeaseFactory = std::function<std::unique_ptr<BillingLease>(const ConnectionSettings&, SqlConnection&,
                                                                     const AppDirectory&)>;

    // `program` tells the others what this process is ("bathsrv --headless"). `factory` empty:
    // leaseFor().
    BillingLeaseKeeper(TDMMain& dm, const Clock& clock, QString program, LeaseFactory factory = {});
    ~BillingLeaseKeeper();
    BillingLeaseKeeper(const BillingLeaseKeeper&) = delete;
    BillingLeaseKeeper& operator=(const BillingLeaseKeeper&) = delete;

    // Takes the lease when it is free or keeps it: Billing, or StandingBy with holder() telling
    // who bills. Raises Failure when there is no open connection ("连接已断开!", kind
    // ConnectionLost) or the lease cannot be asked; the role is then Undecided.
    BillingRole claim();
    // Lets go of the lease, so that another process can take over while this one has no
    // database; the role is Undecided until the next claim().
    void release();

    BillingRole role() const { return m_role; }
    // Who bills, as last found while standing by; nullopt otherwise or when unknown.
    const std::optional<LeaseHolder>& holder() const { return m_holder; }

    // The lease of the database the settings name: an application lock on SQL Server, a lock file
    // beside an embedded database.
    static std::unique_ptr<BillingLease> leaseFor(const ConnectionSettings& settings, SqlConnection& connection,
                                                  const AppDirectory& appDir);

private:
    LeaseHolder self() const;

    TDMMain& m_dm;
    const Clock& m_clock;
    QString m_program;
    LeaseFactory m_factory;
    std::unique_ptr<BillingLease> m_lease;
    quint64 m_leaseGeneration = 0;
    BillingRole m_role = BillingRole::Undecided;
    std::optional<LeaseHolder> m_holder;
};

}  // namespace bathsrv
