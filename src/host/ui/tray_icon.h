#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QSystemTrayIcon>

#include <memory>

class QAction;
class QMenu;

namespace bathsrv {

// The program's notification-area icon `Tray` with its menu `PopupMenu1`. It only reports what
// the user asked for; the main window decides what that means.
class TrayIcon final : public QObject {
    Q_OBJECT
public:
    // The icon is shown at once and stays until this object is destroyed. Without a
    // notification area (some desktops, the offscreen platform) nothing is visible, and the
    // menu and its actions still work.
    explicit TrayIcon(QObject* parent = nullptr);
    ~TrayIcon() override;

    // The three-line hint: title with version, rights notice, service line.
    static QString toolTipText();

    // The service's state as the icon shows it: `statusLines` follow the three lines of the
    // hint; with `warning` the icon carries a red badge.
    void showStatus(const QStringList& statusLines, bool warning);
    bool showsWarning() const { return m_warning; }
    // A balloon message beside the icon (warning or information), where the desktop shows
    // them; always reported by messageShown().
    void showMessage(const QString& title, const QString& text, bool warning);

    QSystemTrayIcon& icon() { return *m_icon; }
    QMenu& menu() { return *m_menu; }
    // mnu_StartService "显示用户界面(&S)" and mnu_exit "退出服务程序(&X)".
    QAction& startServiceAction() { return *m_startService; }
    QAction& exitAction() { return *m_exit; }
    // "计费试算", after them: the bill preview and plan tester window.
    QAction& billTrialAction() { return *m_billTrial; }

Q_SIGNALS:
    // A left double-click on the icon.
    void restoreRequested();
    // showMessage() was asked to show this.
    void messageShown(const QString& title, const QString& text, bool warning);

private:
    void onActivated(QSystemTrayIcon::ActivationReason reason);

    std::unique_ptr<QMenu> m_menu;  // no parent widget: a tray menu belongs to no window
    QSystemTrayIcon* m_icon = nullptr;
    QAction* m_startService = nullptr;
    QAction* m_exit = nullptr;
    QAction* m_billTrial = nullptr;
    bool m_warning = false;
};

}  // namespace bathsrv
