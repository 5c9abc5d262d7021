#pragma once

#include "host/service_host.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace bathsrv {

class Tdmdata;

// The modules of a running service, created in the program's start-up order; the tray program
// and the run without windows both start through here, so both find the same files and log the
// same lines:
//   1. the shared settings and task-log object on the application folder (SetConfig);
//   2. the service host: the service data module and everything the cycle drives;
//   3. the window step the caller gives: the tray program builds its main window there, the run
//      without windows attaches its stdout to the service log; either runs cycle().FormCreate();
//   4. the task editor's data module. Creating it reads system.ini through the settings object,
//      which creates an empty file when there is none; the connect step then finds the file and
//      tries the default settings instead of stopping at the missing-file error. A line of the
//      service log names the file made, so a new installation learns where its settings go.
// The caller runs the show step and the event loop. Destroyed in reverse order.
class ServiceModules final {
public:
    // May return the window it built (kept until the modules go), or null.
    using WindowStep = std::function<std::unique_ptr<QObject>(ServiceHost& host)>;

    ServiceModules(const AppDirectory& appDir, ErrorBox& errorBox, ServiceHostOptions options,
                   const WindowStep& windowStep);
    ~ServiceModules();
    ServiceModules(const ServiceModules&) = delete;
    ServiceModules& operator=(const ServiceModules&) = delete;

    ServiceHost& host() { return *m_host; }
    QObject* window() { return m_window.get(); }
    Tdmdata& taskData() { return *m_taskData; }

    // The service-log line naming the settings file that start-up created at `path`.
    static QString settingsFileCreatedLine(const QString& path);

private:
    std::unique_ptr<ServiceHost> m_host;
    std::unique_ptr<QObject> m_window;
    std::unique_ptr<Tdmdata> m_taskData;
};

}  // namespace bathsrv
