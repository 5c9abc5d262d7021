#pragma once

#include <QString>

namespace bathsrv {

// The fixed texts that mean "the service has lost its database": when one of them reaches the
// service's error router, the service goes back to connecting.
namespace failure_text {
inline QString connectFailed() { return QStringLiteral("连接SQL服务器失败!"); }
inline QString disconnected() { return QStringLiteral("连接已断开!"); }
inline QString failedWithStop() { return QStringLiteral("连接失败."); }
inline QString failed() { return QStringLiteral("连接失败"); }
inline QString settingsMissing() { return QStringLiteral("系统配置文件丢失或已破坏！"); }
}  // namespace failure_text

// True exactly when the whole message equals one of the four connection-failure texts.
bool IsConnectionFailureText(const QString& message);

}  // namespace bathsrv
