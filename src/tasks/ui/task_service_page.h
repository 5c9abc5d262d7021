#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QLineEdit;
class QPlainTextEdit;

namespace bathsrv {

class TaskServiceControl;
namespace platform {
class ServiceManager;
}

// The "服务启停" page: installs and starts the task service from a chosen executable, stops and
// removes or queries a service by the name in its box, and reports in its memo mm_svr. The
// controls carry their names as objectName (edt_svrfile, SpeedButton1, Button2, edt_Svrname,
// Button4, Button3, mm_svr). The handlers raise what the service control raises.
class TaskServicePage final : public QWidget {
    Q_OBJECT
public:
    // `services` must outlive the page; `startFolder` is where the file dialog opens.
    TaskServicePage(platform::ServiceManager& services, QString startFolder, QWidget* parent = nullptr);
    ~TaskServicePage() override;

    // Asks for the service executable; returns its path, or empty when the user cancels.
    using FilePicker = std::function<QString(QWidget* parent, const QString& startFolder)>;
    void setFilePicker(FilePicker picker);

    // The handlers of the page's buttons; `guard` (set by the window) runs each of them, so
    // that an error reaches the window's router.
    using Guard = std::function<void(const std::function<void()>&)>;
    void setGuard(Guard guard);

    void SpeedButton1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();

private:
    void run(const std::function<void()>& body);

    QString m_startFolder;
    FilePicker m_filePicker;
    Guard m_guard;
    QLineEdit* m_svrFile = nullptr;
    QLineEdit* m_svrName = nullptr;
    QPlainTextEdit* m_svrLog = nullptr;
    std::unique_ptr<TaskServiceControl> m_serviceControl;
};

}  // namespace bathsrv
