#pragma once

#include <QDialog>
#include <QString>

#include <functional>

namespace bathsrv {

class Tdmdata;
namespace platform {
class ServiceManager;
}

// The task editor: modal, a new window each time (the main window creates it, runs exec(),
// deletes it).
class TFrmMain final : public QDialog {
    Q_OBJECT
public:
    // Runs FormCreate (which may already show "数据库连接失败，请重新设置！"). `routeException`
    // receives the message of every error this window does not handle itself (posting,
    // deleting, writing the settings): the main window's exception router.
    TFrmMain(Tdmdata& dmdata, platform::ServiceManager& services, std::function<void(const QString&)> routeException,
             QWidget* parent = nullptr);
    ~TFrmMain() override;

private:
    Tdmdata& m_dmdata;
    platform::ServiceManager& m_services;
    std::function<void(const QString&)> m_routeException;
};

}  // namespace bathsrv
