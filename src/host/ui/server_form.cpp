/*
 * Shows the service in a fixed-size window with a tray icon and hands user actions to the host's
 * cycle. The constructor builds the controls, connects the signals and runs the create step; the
 * first show runs the show step, and closing runs the close query before closed() is emitted. Work
 * that may raise goes through guarded(), which turns an exception into a message for route().
 * m_closed turns away late requests, and m_notificationArea remembers the last answer about the
 * tray, which decides between hiding and minimising.
 */
#include "host/ui/server_form.h"

#include "billing/lease/billing_lease_keeper.h"
#include "billing/trial/trial_desk.h"
#include "billing/trial/ui/bill_trial_window.h"

#include "host/companion_programs.h"
#include "host/service_alerts.h"
#include "host/service_cycle.h"
#include "host/service_host.h"
#include "host/log/service_log.h"
#include "host/ui/host_artwork.h"
#include "host/ui/link_label.h"
#include "host/ui/tray_icon.h"
#include "host/ui/vendor_texts.h"
#include "shared/administrator_notice.h"
#include "shared/failure.h"
#include "tasks/ui/task_editor_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <exception>

namespace bathsrv {

// CustomizeWindowHint with just the title hint leaves the frame without a system menu or minimise,
// maximise and close buttons.
TServerForm::TServerForm(ServiceHost& host, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_host(host)
{
    setObjectName(QStringLiteral("ServerForm"));
    setWindowTitle(QStringLiteral("后台服务程序"));
    setWindowIcon(artwork::applicationIcon());
    setFixedSize(kClientWidth, kClientHeight);
    // Comes before the connections below, because their slots write to the memo and the labels
    // made here.
    buildControls();

    // Only prepared here; showEvent() starts it after the first show.
    m_trayCheck = new QTimer(this);
    m_trayCheck->setInterval(kTrayCheckMs);
    connect(m_trayCheck, &QTimer::timeout, this, &TServerForm::checkNotificationArea);

    m_tray = std::make_unique<TrayIcon>();
    connect(&m_tray->startServiceAction(), &QAction::triggered, this, &TServerForm::mnu_StartServiceClick);
    connect(&m_tray->exitAction(), &QAction::triggered, this, &TServerForm::mnu_exitClick);
    connect(m_tray.get(), &TrayIcon::restoreRequested, this, &TServerForm::mnu_StartServiceClick);
    connect(&m_tray->billTrialAction(), &QAction::triggered, this, &TServerForm::btn_BillTrialClick);

    // Connected ahead of FormCreate() below, so the lines that step logs reach the memo too.
    connect(&m_host.log(), &ServiceLog::lineAppended, this, &TServerForm::appendLogLine);
    // Keys reach the window before its controls: watch them on their way through the application.
    qApp->installEventFilter(this);
    centreOnScreen();

    // If the cycle cannot be reached, m_alerts stays null and the window still exists;
    // showServiceStatus() allows for that.
    guarded([this] {
        ServiceCycle& cycle = m_host.cycle();
        connect(&cycle, &ServiceCycle::hideRequested, this, &TServerForm::sendToBackground);
        connect(&cycle, &ServiceCycle::databaseLabelVisibleChanged, this, &TServerForm::setDatabaseLabelVisible);
        connect(&cycle, &ServiceCycle::billingRoleChanged, this, &TServerForm::showBillingRole);
        m_alerts = std::make_unique<ServiceAlerts>(cycle, m_host.clock());
        connect(m_alerts.get(), &ServiceAlerts::statusChanged, this, &TServerForm::showServiceStatus);
        connect(m_alerts.get(), &ServiceAlerts::raised, this,
                [this](ServiceAlerts::Alert, const QString& text) { announce(text, true); });
        connect(m_alerts.get(), &ServiceAlerts::cleared, this,
                [this](ServiceAlerts::Alert, const QString& text) { announce(text, false); });
        // Filled in once by hand, as the signals connected above report later changes only.
        showServiceStatus();
        showBillingRole();
        // Last, so that a signal emitted during the create step already finds its slot.
        cycle.FormCreate();
    });
}

TServerForm::~TServerForm()
{
    // Taken off before the members are destroyed, so an event passing through the application
    // cannot reach a half-destroyed window.
    qApp->removeEventFilter(this);
}

void TServerForm::setTaskData(Tdmdata& dmdata)
{
    // The factory holds a reference to `dmdata`, not a copy. What the editor reports goes through
    // route(), the same way as an exception caught by guarded().
    setTaskEditorFactory([this, &dmdata](QWidget* parent) -> std::unique_ptr<QDialog> {
        return std::make_unique<TFrmMain>(dmdata, m_host.serviceManager(),
                                          [this](const QString& message) { route(message); },
                                          parent);
    });
}

QString TServerForm::noNotificationAreaLine()
{
    return QStringLiteral("桌面没有通知区域，无法显示托盘图标：窗口改为最小化到任务栏，"
                          "退出请用窗口上的“退出服务程序”按钮。");
}

void TServerForm::setNotificationAreaProbe(std::function<bool()> probe)
{
    m_notificationAreaProbe = std::move(probe);
    // Forgets the last answer, so the next check counts as a change and sets the exit button, and
    // the log line if need be, by the new probe.
    m_notificationArea.reset();
}

void TServerForm::setTaskEditorFactory(TaskEditorFactory factory)
{
    m_editorFactory = std::move(factory);
}

void TServerForm::mnu_StartServiceClick()
{
    if (m_closed)
        return;
    // showNormal() undoes hiding and minimising alike. The show event it causes does not repeat
    // the cycle's show step, because m_formShown is already set.
    showNormal();
    raise();
    activateWindow();
}

void TServerForm::mnu_exitClick()
{
    close();
}

void TServerForm::Btn_BackServerClick()
{
    guarded([this] { m_host.cycle().Btn_BackServerClick(); });
}

void TServerForm::sendToBackground()
{
    if (m_closed)
        return;
    if (notificationAreaAvailable())
        hide();
    else
        showMinimized();
}

void TServerForm::checkNotificationArea()
{
    if (m_closed)
        return;
    // The question stands first so that its side effects, the exit button and the log line, follow
    // on each tick. A minimised window still counts as visible in Qt, so it is left alone.
    if (!notificationAreaAvailable() && m_formShown && !isVisible())
        showMinimized();
}

bool TServerForm::notificationAreaAvailable()
{
    const bool available =
        m_notificationAreaProbe ? m_notificationAreaProbe() : QSystemTrayIcon::isSystemTrayAvailable();
    // An unset optional equals neither true nor false, so the first answer always counts as a
    // change. Answers false, false, true, false log the line twice: at the first and at the last,
    // each time the area turns out to be gone.
    if (m_notificationArea == available)
        return available;
    m_notificationArea = available;
    m_exitButton->setVisible(!available);
    if (!available)
        m_host.log().append(noNotificationAreaLine());
    return available;
}

void TServerForm::showServiceStatus()
{
    if (!m_alerts)
        return;
    const QStringList lines = m_alerts->statusLines();
    const bool warning = m_alerts->anyActive();
    m_tray->showStatus(lines, warning);
    // The first line is the last pass, the rest are warnings. value(0) gives an empty string for
    // an empty list, where indexing would be out of range.
    m_lastPassLabel->setText(lines.value(0));
    m_warningLabel->setText(lines.mid(1).join(QLatin1Char('\n')));
    m_warningLabel->setVisible(warning);
    setWindowIcon(warning ? artwork::warningIcon() : artwork::applicationIcon());
}

void TServerForm::showBillingRole()
{
    // The label has the room left of the two buttons below the status: the role in a few words,
    // what it rests on in the tool tip.
    const BillingLeaseKeeper& lease = m_host.billingLease();
    switch (lease.role()) {
    case BillingRole::Billing:
        m_billingRoleLabel->setText(QStringLiteral("计费：由本程序计费"));
        // Cleared because the tool tip of an earlier standby would otherwise remain.
        m_billingRoleLabel->setToolTip({});
        return;
    case BillingRole::StandingBy:
        m_billingRoleLabel->setText(QStringLiteral("计费：待命，由另一进程计费"));
        m_billingRoleLabel->setToolTip(
            QStringLiteral("由另一进程计费：%1").arg(describeHolderInChinese(lease.holder())));
        return;
    case BillingRole::Undecided:
        break;
    }
    m_billingRoleLabel->setText(QStringLiteral("计费：尚未确定"));
    m_billingRoleLabel->setToolTip(QStringLiteral("连接数据库后首次计费时确定"));
}

// The taskbar flashes only for a warning and only once the area is known to be missing: while
// m_notificationArea is unset, the comparison with false fails.
void TServerForm::announce(const QString& text, bool warning)
{
    m_tray->showMessage(QStringLiteral("后台服务程序"), text, warning);
    // No balloon without a notification area: the taskbar entry asks for attention instead.
    if (warning && m_notificationArea == false)
        QApplication::alert(this);
}

void TServerForm::btn_UpdataClick()
{
    guarded([this] { m_host.companions().startIfPresent(CompanionPrograms::updateProgram()); });
}

void TServerForm::lbl_WebClick()
{
    // Whether a browser came up is not our concern: nothing is reported either way.
    QDesktopServices::openUrl(QUrl(vendor::webAddress()));
}

void TServerForm::btn_TimeTaskClick()
{
    if (m_editorOpen || !m_editorFactory)
        return;
    // exec() runs a nested event loop, so this handler can be entered again before it returns; the
    // flag turns that second call away.
    m_editorOpen = true;
    guarded([this] {
        // A fresh editor each time; it goes when this scope ends, whether exec() returned or raised.
        const std::unique_ptr<QDialog> editor = m_editorFactory(this);
        if (editor)
            editor->exec();
    });
    // Also reached when the editor raised, since guarded() catches it; otherwise the shortcut
    // would stay dead.
    m_editorOpen = false;
}

BillTrialWindow* TServerForm::billTrialWindow() const
{
    return m_billTrialWindow;
}

void TServerForm::btn_BillTrialClick()
{
    if (m_closed)
        return;
    guarded([this] {
        // The window deletes itself on close and the QPointer then turns null, so the next click
        // builds a new one. The desk is made at the first use and kept for later windows.
        if (!m_billTrialWindow) {
            if (!m_trialDesk)
                m_trialDesk = std::make_unique<TrialDesk>(m_host.queryHelpers());
            m_billTrialWindow = new BillTrialWindow(*m_trialDesk, this);
            m_billTrialWindow->setAttribute(Qt::WA_DeleteOnClose);
        } else {
            m_billTrialWindow->reloadPlans();
        }
        // The tray menu can ask for this while the main window is hidden, so that one is brought
        // back first.
        if (isHidden())
            mnu_StartServiceClick();
        m_billTrialWindow->show();
        m_billTrialWindow->raise();
        m_billTrialWindow->activateWindow();
    });
}

void TServerForm::FormKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    // All three modifiers must be held; others, such as the keypad flag, are masked out.
    // Ctrl+Shift+M lacks Alt and returns here.
    const Qt::KeyboardModifiers all = Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier;
    if ((modifiers & all) != all)
        return;
    if (key == Qt::Key_M)
        btn_TimeTaskClick();
}

bool TServerForm::eventFilter(QObject* watched, QEvent* event)
{
    // Installed on the application, the filter sees events of all its objects, so the cheap tests
    // come first. Each path returns false, which lets the key travel on to its control.
    if (event->type() != QEvent::KeyPress || m_closed || !isActiveWindow())
        return false;
    // A key event is offered to the focus widget first and then, while ignored, to each parent
    // in turn; answer only its first delivery so that one press is one FormKeyDown.
    auto* target = qobject_cast<QWidget*>(watched);
    // With no focus widget the window itself receives the key. Qt also sends the key through a
    // QWindow, where the cast above gives null and the comparison below fails.
    QWidget* first = focusWidget() ? focusWidget() : this;
    if (target == first && target->window() == this) {
        const auto* key = static_cast<QKeyEvent*>(event);
        FormKeyDown(key->key(), key->modifiers());
    }
    return false;
}

void TServerForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when the desktop restores the
    // window; they must not start the show step.
    if (m_formShown || event->spontaneous())
        return;
    // Set before FormShow() runs, so a further show event during that step does not start it
    // again.
    m_formShown = true;
    // The frame is known now, so the whole window, title bar included, goes to the middle.
    centreOnScreen();
    guarded([this] { m_host.cycle().FormShow(); });
    // After the show step's lines: whether there is a notification area to hide to.
    notificationAreaAvailable();
    m_trayCheck->start();
}

void TServerForm::closeEvent(QCloseEvent* event)
{
    // Accepted without condition: the close query does its work but cannot keep the window open.
    event->accept();
    if (m_closed)
        return;
    // Set before the close query, so a second close or a hide request arriving while it runs is
    // ignored.
    m_closed = true;
    m_trayCheck->stop();
    // An error in the close query is routed and closed() still follows, so the program can end.
    guarded([this] { m_host.cycle().FormCloseQuery(); });
    Q_EMIT closed();
}

void TServerForm::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Minimising (the window has no button for it, but the desktop may) sends the program to the
    // notification area, like "最小化窗口" without its side effects. Without one, the window
    // stays minimised on the taskbar.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && !m_closed && notificationAreaAvailable()) {
        // Put off until this state change has been handled. The minimised bit is cleared before
        // hiding, so the window does not come back minimised.
        QTimer::singleShot(0, this, [this] {
            setWindowState(windowState() & ~Qt::WindowMinimized);
            hide();
        });
    }
}

void TServerForm::appendLogLine(const QString& line)
{
    m_memo->appendPlainText(line);
    // Repeats of the same line reach the memo but not the tool tip, which lists each distinct line
    // once.
    if (saysAdministratorNeeded(line) && !m_adminNotices.contains(line)) {
        m_adminNotices.append(line);
        m_adminNoticeLabel->setToolTip(m_adminNotices.join(QLatin1Char('\n')));
        m_adminNoticeLabel->show();
    }
}

QString TServerForm::adminNoticeText()
{
    return QStringLiteral("部分步骤") + administratorNeeded() + QStringLiteral("，未能完成（见右侧日志）；计费和工作站服务照常。");
}

void TServerForm::setDatabaseLabelVisible(bool visible)
{
    m_databaseLabel->setVisible(visible);
}

void TServerForm::centreOnScreen()
{
    if (const QScreen* screen = this->screen()) {
        // The frame geometry includes the title bar, and the available area leaves out the
        // taskbar, so the visible whole is centred.
        QRect place = frameGeometry();
        place.moveCenter(screen->availableGeometry().center());
        move(place.topLeft());
    }
}

void TServerForm::guarded(const std::function<void()>& work)
{
    // Success returns from inside the try block; the code after the catch blocks runs only with a
    // message to report, once the exception itself has been dealt with.
    QString message;
    try {
        work();
        return;
    } catch (const Failure& failure) {
        message = failure.message();
    } catch (const std::exception& error) {
        message = QString::fromUtf8(error.what());
    } catch (...) {
        message = QStringLiteral("未知错误");
    }
    route(message);
}

void TServerForm::route(const QString& message)
{
    // Both reaching the cycle and its router may raise. That covers a failure during construction:
    // the line goes to the log, which is already connected to the memo.
    try {
        m_host.cycle().RouteException(message);
    } catch (...) {
        // The router itself is not there: the log still gets the line.
        m_host.log().append(message);
    }
}

}  // namespace bathsrv
