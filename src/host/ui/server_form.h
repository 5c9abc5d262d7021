#pragma once

#include <QString>
#include <QStringList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QDialog;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace bathsrv {

class BillTrialWindow;
class LinkLabel;
class ServiceAlerts;
class ServiceHost;
class Tdmdata;
class TrayIcon;
class TrialDesk;

// The main window of the tray program: the title panel, the service log (Memo1), the
// minimise-to-tray and upgrade buttons, the vendor labels, and the notification-area icon with
// its menu. The service itself runs in the host's cycle; this window shows it and hands user
// actions to it. Every handler catches what its work raises and passes the message to the
// cycle's exception router, so no error leaves a handler.
class TServerForm final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 769;
    static constexpr int kClientHeight = 411;
    // Lines Memo1 keeps; the oldest go first, so a service that runs for months stays small.
    static constexpr int kMaxLogLines = 5000;
    // How often the window looks whether the notification area is still there.
    static constexpr int kTrayCheckMs = 30'000;
    // The service-log line written when the program finds no notification area.
    static QString noNotificationAreaLine();

    // Makes the task editor window (a modal dialog) on top of `parent`; may raise.
    using TaskEditorFactory = std::function<std::unique_ptr<QDialog>(QWidget* parent)>;

    // Builds the window (not shown) and its notification-area icon, subscribes Memo1 to the
    // service log and runs cycle().FormCreate(). `host` must outlive the window.
    explicit TServerForm(ServiceHost& host, QWidget* parent = nullptr);
    ~TServerForm() override;

    // The task editor opened by Ctrl+Alt+Shift+M: TFrmMain on `dmdata` (which must outlive the
    // window). Until one is set, the shortcut does nothing.
    void setTaskData(Tdmdata& dmdata);
    void setTaskEditorFactory(TaskEditorFactory factory);

    // Whether the desktop has a notification area to hold the icon; the default asks the
    // platform. Tests name one of their own.
    void setNotificationAreaProbe(std::function<bool()> probe);

    TrayIcon& tray() { return *m_tray; }
    // The warnings the tray shows; null only if the cycle could not be reached at creation.
    ServiceAlerts* alerts() { return m_alerts.get(); }

    // Handlers, named after what triggers them.
    // "显示用户界面(&S)" and a double-click on the icon: the window comes back, normal, raised and
    // active; its content is unchanged, and the show step of the cycle does not run again.
    void mnu_StartServiceClick();
    // "退出服务程序(&X)": closes the window, which runs the close query and ends the program.
    void mnu_exitClick();
    // "最小化窗口": the cycle's minimise-to-tray action (it asks this window to hide).
    void Btn_BackServerClick();
    // Where the cycle's hide step and "最小化窗口" send the window: to the notification area,
    // or, on a desktop without one, to a minimised window with its taskbar entry (the first
    // time, the service log says why). The program is never left without anything to click.
    void sendToBackground();
    // The slow check (also run at each hide request): a notification area that went away
    // brings a hidden window back as a minimised one, and the window's own exit button is
    // shown whenever there is no icon whose menu could end the program.
    void checkNotificationArea();
    // "软件升级": starts the upgrade program when it is present; nothing happens otherwise.
    void btn_UpdataClick();
    // The notice of steps that need an administrator: shown, red, under the warnings as soon as
    // the service log has a line that says so (administrator_notice.h), with those lines as its
    // tool tip; the service runs on without them.
    static QString adminNoticeText();
    // The web link: asks the desktop to open the vendor's page.
    void lbl_WebClick();
    // The hidden "定时任务" and Ctrl+Alt+Shift+M: a new task editor, shown modally, destroyed
    // when it closes (also when it raised).
    void btn_TimeTaskClick();
    // Every key pressed while this window is active, before its controls see it. Only
    // Ctrl+Alt+Shift+M does something (opens the task editor); the key is never consumed.
    void FormKeyDown(int key, Qt::KeyboardModifiers modifiers);
    // "计费试算" (button and tray menu): the bill preview and plan tester window, one at a time,
    // on the service's connection; a second click brings the open one forward.
    void btn_BillTrialClick();
    BillTrialWindow* billTrialWindow() const;

Q_SIGNALS:
    // The window has been closed (after the close query): the program ends.
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildControls();
    void appendLogLine(const QString& line);
    void setDatabaseLabelVisible(bool visible);
    // Asks the probe and follows a change: exit button, the once-only log line.
    bool notificationAreaAvailable();
    // The last pass and the warnings, on the window and in the icon's hint.
    void showServiceStatus();
    // Whether this program bills the database or stands by while another process does.
    void showBillingRole();
    // A warning raised or cleared: a balloon by the icon, or the taskbar entry flashes.
    void announce(const QString& text, bool warning);
    void centreOnScreen();
    // Runs one handler's work; what escapes goes to the cycle's router.
    void guarded(const std::function<void()>& work);
    // The cycle's exception router (the log alone should the cycle not be there).
    void route(const QString& message);

    ServiceHost& m_host;
    TaskEditorFactory m_editorFactory;
    std::unique_ptr<TrayIcon> m_tray;
    std::unique_ptr<ServiceAlerts> m_alerts;
    std::function<bool()> m_notificationAreaProbe;
    std::optional<bool> m_notificationArea;  // unknown until first asked
    QTimer* m_trayCheck = nullptr;

    QFrame* m_titlePanel = nullptr;  // RzPanel1
    QLabel* m_titleLabel = nullptr;  // Label1
    QLabel* m_descriptionLabel = nullptr;  // Label2
    QLabel* m_noticeLabel = nullptr;  // Label3
    QLabel* m_logo = nullptr;  // img_Log
    QFrame* m_logPanel = nullptr;  // RzPanel3
    QPlainTextEdit* m_memo = nullptr;  // Memo1
    QLabel* m_logHeading = nullptr;  // Label5
    QLabel* m_logPicture = nullptr;  // Image3
    QFrame* m_statusPanel = nullptr;  // RzPanel2
    QLabel* m_databaseLabel = nullptr;  // lblDBase
    QLabel* m_lastPassLabel = nullptr;  // lblLastPass
    QLabel* m_warningLabel = nullptr;  // lblWarning
    QLabel* m_billingRoleLabel = nullptr;  // lblBillingRole
    QLabel* m_adminNoticeLabel = nullptr;  // lblAdminNotice: steps Windows refused to a standard user
    QStringList m_adminNotices;  // their log lines, for the notice's tool tip
    QPushButton* m_updateButton = nullptr;  // btn_Updata
    QPushButton* m_taskButton = nullptr;  // btn_TimeTask
    QPushButton* m_backButton = nullptr;  // Btn_BackServer
    QPushButton* m_billTrialButton = nullptr;  // btn_BillTrial
    std::unique_ptr<TrialDesk> m_trialDesk;
    QPointer<BillTrialWindow> m_billTrialWindow;
    QPushButton* m_exitButton = nullptr;  // btn_Exit: only while there is no notification area
    QLabel* m_rightsLabel = nullptr;  // lbl_Rights
    LinkLabel* m_webLabel = nullptr;  // lbl_Web
    QLabel* m_emailLabel = nullptr;  // lbl_Email

    bool m_formShown = false;
    bool m_closed = false;
    bool m_editorOpen = false;
};

}  // namespace bathsrv
