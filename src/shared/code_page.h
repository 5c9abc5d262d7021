#pragma once

#include <QByteArray>
#include <QString>

namespace bathsrv::codepage {

// The system's narrow texts (datagrams, the task log, settings files) are in the Simplified
// Chinese ANSI code page 936 (GBK).
QByteArray toAnsi(const QString& text);
QString fromAnsi(const QByteArray& bytes);

}  // namespace bathsrv::codepage
