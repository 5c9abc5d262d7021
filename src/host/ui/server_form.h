#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QDialog;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace bathsrv {

class LinkLabel;
class ServiceHost;
class Tdmdata;
class TrayIcon;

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

    TrayIcon& tray() { return *m_tray; }

    // Handlers, named after what triggers them.
    // "显示用户界面(&S)" and a double-click on the icon: the window comes back, normal, raised and
    // active; its content is unchanged, and the show step of the cycle does not run again.
    void mnu_StartServiceClick();
    // "退出服务程序(&X)": closes the window, which runs the close query and ends the program.
    void mnu_exitClick();
    // "最小化窗口": the cycle's minimise-to-tray action (it asks this window to hide).
    void Btn_BackServerClick();
    // "软件升级": starts the upgrade program when it is present; nothing happens otherwise.
    void btn_UpdataClick();
    // The web link: asks the desktop to open the vendor's page.
    void lbl_WebClick();
    // The hidden "定时任务" and Ctrl+Alt+Shift+M: a new task editor, shown modally, destroyed
    // when it closes (also when it raised).
    void btn_TimeTaskClick();
    // Every key pressed while this window is active, before its controls see it. Only
    // Ctrl+Alt+Shift+M does something (opens the task editor); the key is never consumed.
    void FormKeyDown(int key, Qt::KeyboardModifiers modifiers);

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
    void centreOnScreen();
    // Runs one handler's work; what escapes goes to the cycle's router.
    void guarded(const std::function<void()>& work);
    // The cycle's exception router (the log alone should the cycle not be there).
    void route(const QString& message);

    ServiceHost& m_host;
    TaskEditorFactory m_editorFactory;
    std::unique_ptr<TrayIcon> m_tray;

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
    QPushButton* m_updateButton = nullptr;  // btn_Updata
    QPushButton* m_taskButton = nullptr;  // btn_TimeTask
    QPushButton* m_backButton = nullptr;  // Btn_BackServer
    QLabel* m_rightsLabel = nullptr;  // lbl_Rights
    LinkLabel* m_webLabel = nullptr;  // lbl_Web
    QLabel* m_emailLabel = nullptr;  // lbl_Email

    bool m_formShown = false;
    bool m_closed = false;
    bool m_editorOpen = false;
};

}  // namespace bathsrv
