#pragma once

#include "billing/lease/billing_lease.h"

#include <memory>

namespace bathsrv {

namespace platform {
class FileLease;
}

// The billing lease of an embedded database file: an operating-system lock on a file beside it,
// "<database>-billing.lock", that ends with the holding process. The holder writes who it is into
// that file as one JSON object ({"machine", "process_id", "since", "program"}) for the others to
// read.
class FileBillingLease final : public BillingLease {
public:
    // `databasePath` as the connection opens it; links are followed, so that every path to one
    // database file shares one lease.
    explicit FileBillingLease(const QString& databasePath);
    ~FileBillingLease() override;

    // Raises Failure when the lock file cannot be opened or locked (a folder this user may not
    // write, a file system without locks).
    bool take(const LeaseHolder& self) override;
    std::optional<LeaseHolder> holder() override;

    const QString& lockPath() const { return m_lockPath; }
    static QString lockPathFor(const QString& databasePath);

private:
    QString m_lockPath;
    std::unique_ptr<platform::FileLease> m_lease;
};

}  // namespace bathsrv
