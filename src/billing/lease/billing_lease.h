#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace bathsrv {

// Who bills a database, as far as another process can find out.
struct LeaseHolder {
    QString machine;       // the holder's host name; empty when unknown
    qint64 processId = 0;  // 0 when unknown
    QDateTime since;       // when it took the lease, local time; invalid when unknown
    QString program;       // what runs there, e.g. "bathsrv --headless"; empty when unknown

    bool operator==(const LeaseHolder&) const = default;
};

// "PC2, process 4242 (bathsrv bill), since 2026-12-14 18:40:02", leaving out what is not known;
// "an unknown process" when nothing is.
QString describeHolder(const std::optional<LeaseHolder>& holder);
// The same for the service log: "PC2，进程 4242（bathsrv bill），自 2026-12-14 18:40:02 起";
// "无法得知是哪个进程" when nothing is known.
QString describeHolderInChinese(const std::optional<LeaseHolder>& holder);

// The exclusive right to bill one database. Only the process that holds it runs billing passes
// there, so that two copies of the service, or `bill` beside the service, never read the same
// open segment and both charge it. The lease ends with its holder: a crashed or killed holder,
// or one whose connection died, never leaves the database unbilled.
class BillingLease {
public:
    BillingLease() = default;
    BillingLease(const BillingLease&) = delete;
    BillingLease& operator=(const BillingLease&) = delete;
    virtual ~BillingLease() = default;

    // Takes the lease when it is free, keeps it while this process holds it, and tells others
    // `self`. True when this process holds it now; false when another does. Never waits for a
    // holder. Raises Failure when the database or the lease cannot be asked (kind ConnectionLost
    // when the connection is gone).
    virtual bool take(const LeaseHolder& self) = 0;

    // The holder, while another process holds the lease; nullopt when it cannot be found out.
    // Never raises but for a lost connection.
    virtual std::optional<LeaseHolder> holder() = 0;
};

}  // namespace bathsrv
