#pragma once

#include <QString>

#include <functional>

namespace bathsrv {

// Where the billing engine reports what it skipped and why: the service log.
using BillingLog = std::function<void(const QString& line)>;

}  // namespace bathsrv
