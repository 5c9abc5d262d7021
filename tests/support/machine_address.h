#pragma once

#include <QString>

namespace bathsrv::test {

// The IPv4 address workstations should be told for this machine, found apart from the code
// under test: the host name as the resolver gives it (`getent ahostsv4`), and when that is a
// loopback address, the first address outside 127.0.0.0/8 of an interface that is up, as
// `ip -4 -o addr show up` lists them (the loopback address itself when there is none). Empty
// with `error` set when either program fails.
QString machineIpv4Address(QString& error);

}  // namespace bathsrv::test
