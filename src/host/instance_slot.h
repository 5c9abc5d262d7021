#pragma once

#include "platform/native_instance_slot.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace bathsrv {

// Keeps the program to one running instance per session, and on Windows to one per PC: the
// first process to register takes the slot; a later start in the same session asks it to
// restore its window and then ends, one in another session of the PC learns who runs it and ends.
class InstanceSlot final : public QObject {
    Q_OBJECT
public:
    // "{CAF49BBB-AF40-4FDE-3333-E1D5AEB5BBBF}", or the value of the environment variable
    // BATHSRV_INSTANCE_SLOT when set (tests run in parallel and give each run its own slot).
    static QString defaultName();

    explicit InstanceSlot(QString name = defaultName(), QObject* parent = nullptr);
    ~InstanceSlot() override;  // CloseInstanceSlot

    // Opens (or creates) the named slot. Never fails visibly: when the slot cannot be made, this
    // process will run as a first instance without protection against further starts.
    void OpenInstanceSlot();

    // True: another instance runs and has been asked to restore its window, or (Windows) one runs
    // in another session of this PC (runningElsewhere() says who); the caller ends before
    // creating any window, connection or socket. False: this process is the registered instance
    // (from now on it emits restoreRequested when a later start asks), or the slot could not be
    // made. Opens the slot first when OpenInstanceSlot has not run.
    bool IsSecondInstance();

    // After IsSecondInstance answered true: set when the service runs in another session of this
    // PC, with as much as this start could learn of it; unset after a hand-over in the session.
    std::optional<platform::RunningCopy> runningElsewhere() const;

    // What a start that found the service in another session says, one line: "bathsrv: the
    // service already runs on this PC, in another session (user PC\bob, session 2, process
    // 4242); this start ends without billing." (what is unknown left out).
    static QString runningElsewhereText(const platform::RunningCopy& copy);
    // What of that copy is known, as those lines put it: " (user PC\bob, session 2, process
    // 4242)"; empty when nothing is.
    static QString describeCopy(const platform::RunningCopy& copy);

    // The exit code of such a start.
    static constexpr int kExitRunsElsewhere = 5;

    // Gives the slot up; a later start may register. Safe to call more than once.
    void CloseInstanceSlot();

    // The native window a later start restores (Windows: a hidden top-level window of this
    // process). 0 where requests do not travel as window messages.
    quintptr applicationWindow();

    // What this instance answers a status request with (`bathsrv status`), asked on this
    // object's thread while the requesting process waits.
    void setStatusSource(std::function<QByteArray()> source);

    // Asks the instance registered in the slot `name` for its status; never registers this
    // process. Waits at most `timeoutMs` for the answer.
    static platform::InstanceStatusReply queryStatus(const QString& name, int timeoutMs);

    // Asks the instance registered in the slot `name` to quit (it emits quitRequested) and waits
    // at most `timeoutMs` for it to end; never registers this process.
    static platform::InstanceQuitReply requestQuit(const QString& name, int timeoutMs);

    // Windows: makes applicationWindow() the owner of the top-level native window `window`
    // (the main window's winId()), so that a later start brings that window, or a modal dialog
    // open on it, to the foreground. The window keeps its taskbar button. Elsewhere nothing
    // happens. True when the window is now owned.
    bool ownWindow(quintptr window);

Q_SIGNALS:
    // On this object's thread, once per later start; that start waits until the slots return.
    void restoreRequested();
    // On this object's thread when `bathsrv quit` asks this instance to end as its own exit does.
    void quitRequested();

private:
    void serveRequests();

    std::unique_ptr<platform::NativeInstanceSlot> m_native;
    QSocketNotifier* m_notifier = nullptr;
    bool m_registered = false;
};

}  // namespace bathsrv
