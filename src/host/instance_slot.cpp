/*
 * Puts a Qt face on the native instance slot: requests from later starts come out as signals, and
 * the static calls let another process query or stop the running one. IsSecondInstance() opens the
 * slot if needed, tries to register, and on success starts watching the request descriptor where
 * the platform has one. CloseInstanceSlot() undoes this and also runs from the destructor.
 */
#include "host/instance_slot.h"

#include "platform/native_instance_slot.h"
#include "platform/window_owner.h"

#include <QSocketNotifier>
#include <QStringList>

namespace bathsrv {

QString InstanceSlot::defaultName()
{
    const QString fromEnvironment = qEnvironmentVariable("BATHSRV_INSTANCE_SLOT");
    return fromEnvironment.isEmpty() ? QStringLiteral("{CAF49BBB-AF40-4FDE-3333-E1D5AEB5BBBF}") : fromEnvironment;
}

InstanceSlot::InstanceSlot(QString name, QObject* parent)
    : QObject(parent),
      m_native(std::make_unique<platform::NativeInstanceSlot>(name.toLocal8Bit().toStdString(),
                                                              [this] { Q_EMIT restoreRequested(); }))
{
    // Queued: the request is answered first, and the quit may end this object's event loop.
    m_native->setQuitHandler([this] { QMetaObject::invokeMethod(this, &InstanceSlot::quitRequested, Qt::QueuedConnection); });
}

InstanceSlot::~InstanceSlot() { CloseInstanceSlot(); }

void InstanceSlot::OpenInstanceSlot() { m_native->open(); }

bool InstanceSlot::IsSecondInstance()
{
    // A repeated call must stop here, or it would ask the native slot again and create a second
    // notifier for the same descriptor.
    if (m_registered)
        return false;
    if (!m_native->isOpen())
        m_native->open();
    if (m_native->isSecondInstance(m_native->applicationWindow()))
        return true;
    // This is also reached when the slot could not be made, so the flag says that this process
    // runs as first instance, not that later starts will be held off.
    m_registered = true;
    // Where requests arrive on a descriptor, the event loop answers them one at a time on this
    // thread, as the window message is answered elsewhere.
    if (const int fd = m_native->requestDescriptor(); fd >= 0) {
        m_notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &InstanceSlot::serveRequests);
    }
    return false;
}

std::optional<platform::RunningCopy> InstanceSlot::runningElsewhere() const { return m_native->runningElsewhere(); }

QString InstanceSlot::describeCopy(const platform::RunningCopy& copy)
{
    // Session 0 counts as known and only a negative id is left out, whereas process id 0 means
    // unknown. With no user, session 2 and process 4242 the result is " (session 2, process
    // 4242)"; its leading space lets the caller append it directly to a word.
    QStringList who;
    if (!copy.user.empty())
        who << QStringLiteral("user ") + QString::fromUtf8(copy.user.c_str());
    if (copy.sessionId >= 0)
        who << QStringLiteral("session ") + QString::number(copy.sessionId);
    if (copy.processId != 0)
        who << QStringLiteral("process ") + QString::number(copy.processId);
    return who.isEmpty() ? QString() : QStringLiteral(" (") + who.join(QStringLiteral(", ")) + QLatin1Char(')');
}

QString InstanceSlot::runningElsewhereText(const platform::RunningCopy& copy)
{
    return QStringLiteral("bathsrv: the service already runs on this PC, in another session%1; this start ends "
                          "without billing.")
        .arg(describeCopy(copy));
}

void InstanceSlot::CloseInstanceSlot()
{
    // The notifier stops before its descriptor is closed; it may be the very notifier whose
    // signal is being handled, so it is deleted later.
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    m_native->close();
    // With the flag cleared, a later IsSecondInstance() tries to register again instead of
    // answering false at once.
    m_registered = false;
}

quintptr InstanceSlot::applicationWindow() { return quintptr(m_native->applicationWindow()); }

bool InstanceSlot::ownWindow(quintptr window)
{
    const quintptr owner = applicationWindow();
    return owner != 0 && platform::setWindowOwner(std::uintptr_t(window), std::uintptr_t(owner));
}

void InstanceSlot::setStatusSource(std::function<QByteArray()> source)
{
    // An empty function is passed on as empty. Wrapped in the lambda below it would look like a
    // set source, and calling it would throw std::bad_function_call.
    if (!source) {
        m_native->setStatusSource({});
        return;
    }
    m_native->setStatusSource([source = std::move(source)] { return source().toStdString(); });
}

platform::InstanceStatusReply InstanceSlot::queryStatus(const QString& name, int timeoutMs)
{
    // The name must be converted exactly as in the constructor, or a non-ASCII name could address
    // a different slot.
    return platform::queryInstanceStatus(name.toLocal8Bit().toStdString(), timeoutMs);
}

platform::InstanceQuitReply InstanceSlot::requestQuit(const QString& name, int timeoutMs)
{
    return platform::requestInstanceQuit(name.toLocal8Bit().toStdString(), timeoutMs);
}

void InstanceSlot::serveRequests() { m_native->serveRequests(); }

}  // namespace bathsrv
