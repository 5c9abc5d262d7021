#include "host/ui/server_form.h"

#include "billing/lease/billing_lease_keeper.h"
#include "billing/trial_desk.h"
#include "billing/ui/bill_trial_window.h"

#include "host/companion_programs.h"
#include "host/service_alerts.h"
#include "host/service_cycle.h"
#include "host/service_host.h"
#include "host/service_log.h"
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

namespace {

const QColor kNavy(0x00, 0x00, 0x80);

// 宋体 where the system has it; otherwise a CJK face that is installed here.
QFont songFont(int pixelSize, bool bold = false)
{
    QFont font;
    font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("宋体"), QStringLiteral("NSimSun"),
                      QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

void setTextColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

QLabel* makeLabel(const QString& name, const QString& text, QWidget* parent, QPoint at)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->adjustSize();
    label->move(at);
    return label;
}

QLabel* makePicture(const QString& name, const QPixmap& pixmap, QWidget* parent, QRect place)
{
    auto* picture = new QLabel(parent);
    picture->setObjectName(name);
    picture->setPixmap(pixmap);
    picture->setGeometry(place);
    return picture;
}

QPushButton* makeButton(const QString& name, const QString& text, QWidget* parent, QRect place)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setGeometry(place);
    return button;
}

QFrame* makePanel(const QString& name, QWidget* parent, QRect place, int frameStyle)
{
    auto* panel = new QFrame(parent);
    panel->setObjectName(name);
    panel->setFrameStyle(frameStyle);
    panel->setGeometry(place);
    return panel;
}

}  // namespace

TServerForm::TServerForm(ServiceHost& host, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_host(host)
{
    setObjectName(QStringLiteral("ServerForm"));
    setWindowTitle(QStringLiteral("后台服务程序"));
    setWindowIcon(artwork::applicationIcon());
    setFixedSize(kClientWidth, kClientHeight);
    setFont(songFont(12));
    buildControls();

    m_trayCheck = new QTimer(this);
    m_trayCheck->setInterval(kTrayCheckMs);
    connect(m_trayCheck, &QTimer::timeout, this, &TServerForm::checkNotificationArea);

    m_tray = std::make_unique<TrayIcon>();
    connect(&m_tray->startServiceAction(), &QAction::triggered, this, &TServerForm::mnu_StartServiceClick);
    connect(&m_tray->exitAction(), &QAction::triggered, this, &TServerForm::mnu_exitClick);
    connect(m_tray.get(), &TrayIcon::restoreRequested, this, &TServerForm::mnu_StartServiceClick);
    connect(&m_tray->billTrialAction(), &QAction::triggered, this, &TServerForm::btn_BillTrialClick);

    connect(&m_host.log(), &ServiceLog::lineAppended, this, &TServerForm::appendLogLine);
    // Keys reach the window before its controls: watch them on their way through the application.
    qApp->installEventFilter(this);
    centreOnScreen();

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
        showServiceStatus();
        showBillingRole();
        cycle.FormCreate();
    });
}

TServerForm::~TServerForm()
{
    qApp->removeEventFilter(this);
}

void TServerForm::buildControls()
{
    m_titlePanel = makePanel(QStringLiteral("RzPanel1"), this, QRect(5, 7, 756, 70), QFrame::Box | QFrame::Sunken);
    m_titlePanel->setAutoFillBackground(true);
    QPalette white = m_titlePanel->palette();
    white.setColor(QPalette::Window, Qt::white);
    m_titlePanel->setPalette(white);

    m_titleLabel = makeLabel(QStringLiteral("Label1"), vendor::productTitle(), m_titlePanel, QPoint(14, 7));
    m_titleLabel->setFont(songFont(16, true));
    setTextColour(m_titleLabel, QColor(0x10, 0x5a, 0x8c));
    m_titleLabel->adjustSize();
    m_descriptionLabel = makeLabel(QStringLiteral("Label2"), vendor::description(), m_titlePanel, QPoint(14, 31));
    m_noticeLabel = makeLabel(QStringLiteral("Label3"),
                              QStringLiteral("如果你发现房间费、过夜费、棋牌房不能正常计费时，请及时打开此程序。"),
                              m_titlePanel, QPoint(14, 50));
    setTextColour(m_noticeLabel, QColor(0xc0, 0x00, 0x00));
    m_logo = makePicture(QStringLiteral("img_Log"), artwork::logo(64), m_titlePanel, QRect(686, 3, 64, 64));

    m_logPicture = makePicture(QStringLiteral("Image3"), artwork::monitor(32), this, QRect(376, 80, 32, 32));
    m_logHeading = makeLabel(QStringLiteral("Label5"), QStringLiteral("工作站点登陆监控"), this, QPoint(424, 93));
    m_logHeading->setFont(songFont(16, true));
    setTextColour(m_logHeading, kNavy);
    m_logHeading->adjustSize();

    m_logPanel = makePanel(QStringLiteral("RzPanel3"), this, QRect(376, 120, 385, 233), QFrame::NoFrame);
    m_memo = new QPlainTextEdit(m_logPanel);
    m_memo->setObjectName(QStringLiteral("Memo1"));
    m_memo->setReadOnly(true);
    m_memo->setFrameShape(QFrame::NoFrame);
    m_memo->setFont(songFont(12));
    m_memo->setMaximumBlockCount(kMaxLogLines);
    m_memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QPalette buttonFace = m_memo->palette();
    buttonFace.setColor(QPalette::Base, buttonFace.color(QPalette::Button));
    m_memo->setPalette(buttonFace);
    auto* fill = new QVBoxLayout(m_logPanel);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(m_memo);

    m_statusPanel = makePanel(QStringLiteral("RzPanel2"), this, QRect(8, 120, 353, 233), QFrame::Box | QFrame::Plain);
    setTextColour(m_statusPanel, QColor(0xa0, 0xa0, 0xa0));  // the flat border's line
    m_databaseLabel = makeLabel(QStringLiteral("lblDBase"), QStringLiteral("数据库： MiniSQL"), m_statusPanel,
                                QPoint(155, 145));
    setTextColour(m_databaseLabel, kNavy);
    m_databaseLabel->hide();
    m_lastPassLabel = makeLabel(QStringLiteral("lblLastPass"), QStringLiteral("上次成功计费：尚无"), m_statusPanel,
                                QPoint(12, 12));
    m_lastPassLabel->setFixedWidth(329);
    setTextColour(m_lastPassLabel, kNavy);
    m_warningLabel = makeLabel(QStringLiteral("lblWarning"), {}, m_statusPanel, QPoint(12, 36));
    m_warningLabel->setFont(songFont(14, true));
    m_warningLabel->setWordWrap(true);
    m_warningLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_warningLabel->setFixedSize(329, 100);
    setTextColour(m_warningLabel, QColor(0xc0, 0x00, 0x00));
    m_warningLabel->hide();
    m_adminNoticeLabel = makeLabel(QStringLiteral("lblAdminNotice"), adminNoticeText(), m_statusPanel, QPoint(12, 160));
    m_adminNoticeLabel->setWordWrap(true);
    m_adminNoticeLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_adminNoticeLabel->setFixedSize(329, 28);
    setTextColour(m_adminNoticeLabel, QColor(0xc0, 0x00, 0x00));
    m_adminNoticeLabel->hide();
    m_billingRoleLabel = makeLabel(QStringLiteral("lblBillingRole"), {}, m_statusPanel, QPoint(12, 190));
    m_billingRoleLabel->setWordWrap(true);
    m_billingRoleLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_billingRoleLabel->setFixedSize(329, 42);
    setTextColour(m_billingRoleLabel, kNavy);

    m_updateButton = makeButton(QStringLiteral("btn_Updata"), QStringLiteral("软件升级"), this, QRect(160, 309, 98, 26));
    connect(m_updateButton, &QPushButton::clicked, this, &TServerForm::btn_UpdataClick);
    m_taskButton = makeButton(QStringLiteral("btn_TimeTask"), QStringLiteral("定时任务"), this, QRect(47, 357, 105, 26));
    m_taskButton->hide();
    connect(m_taskButton, &QPushButton::clicked, this, &TServerForm::btn_TimeTaskClick);
    m_backButton = makeButton(QStringLiteral("Btn_BackServer"), QStringLiteral("最小化窗口"), this,
                              QRect(665, 374, 96, 26));
    connect(m_backButton, &QPushButton::clicked, this, &TServerForm::Btn_BackServerClick);
    m_billTrialButton = makeButton(QStringLiteral("btn_BillTrial"), QStringLiteral("计费试算"), this,
                                   QRect(265, 309, 90, 26));
    connect(m_billTrialButton, &QPushButton::clicked, this, &TServerForm::btn_BillTrialClick);
    m_exitButton = makeButton(QStringLiteral("btn_Exit"), QStringLiteral("退出服务程序"), this, QRect(265, 374, 96, 26));
    m_exitButton->setIcon(artwork::exitIcon());
    m_exitButton->hide();
    connect(m_exitButton, &QPushButton::clicked, this, &TServerForm::mnu_exitClick);

    m_rightsLabel = makeLabel(QStringLiteral("lbl_Rights"), vendor::rightsNotice(), this, QPoint(376, 358));
    m_webLabel = new LinkLabel(QStringLiteral("官网：") + vendor::webAddress(), this);
    m_webLabel->setObjectName(QStringLiteral("lbl_Web"));
    m_webLabel->adjustSize();
    m_webLabel->move(376, 374);
    connect(m_webLabel, &LinkLabel::clicked, this, &TServerForm::lbl_WebClick);
    m_emailLabel = makeLabel(QStringLiteral("lbl_Email"), vendor::serviceLine(), this, QPoint(376, 390));

    m_backButton->setFocus();
}

void TServerForm::setTaskData(Tdmdata& dmdata)
{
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
    if (!notificationAreaAvailable() && m_formShown && !isVisible())
        showMinimized();
}

bool TServerForm::notificationAreaAvailable()
{
    const bool available =
        m_notificationAreaProbe ? m_notificationAreaProbe() : QSystemTrayIcon::isSystemTrayAvailable();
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
    m_lastPassLabel->setText(lines.value(0));
    m_warningLabel->setText(lines.mid(1).join(QLatin1Char('\n')));
    m_warningLabel->setVisible(warning);
    setWindowIcon(warning ? artwork::warningIcon() : artwork::applicationIcon());
}

void TServerForm::showBillingRole()
{
    const BillingLeaseKeeper& lease = m_host.billingLease();
    switch (lease.role()) {
    case BillingRole::Billing:
        m_billingRoleLabel->setText(QStringLiteral("计费：由本程序计费"));
        return;
    case BillingRole::StandingBy:
        m_billingRoleLabel->setText(
            QStringLiteral("计费：待命，由另一进程计费（%1）").arg(describeHolderInChinese(lease.holder())));
        return;
    case BillingRole::Undecided:
        break;
    }
    m_billingRoleLabel->setText(QStringLiteral("计费：尚未连接数据库"));
}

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
    m_editorOpen = true;
    guarded([this] {
        // A fresh editor each time; it goes when this scope ends, whether exec() returned or raised.
        const std::unique_ptr<QDialog> editor = m_editorFactory(this);
        if (editor)
            editor->exec();
    });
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
        if (!m_billTrialWindow) {
            if (!m_trialDesk)
                m_trialDesk = std::make_unique<TrialDesk>(m_host.queryHelpers());
            m_billTrialWindow = new BillTrialWindow(*m_trialDesk, this);
            m_billTrialWindow->setAttribute(Qt::WA_DeleteOnClose);
        } else {
            m_billTrialWindow->reloadPlans();
        }
        if (isHidden())
            mnu_StartServiceClick();
        m_billTrialWindow->show();
        m_billTrialWindow->raise();
        m_billTrialWindow->activateWindow();
    });
}

void TServerForm::FormKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    const Qt::KeyboardModifiers all = Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier;
    if ((modifiers & all) != all)
        return;
    if (key == Qt::Key_M)
        btn_TimeTaskClick();
}

bool TServerForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || m_closed || !isActiveWindow())
        return false;
    // A key event is offered to the focus widget first and then, while ignored, to each parent
    // in turn; answer only its first delivery so that one press is one FormKeyDown.
    auto* target = qobject_cast<QWidget*>(watched);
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
    if (m_formShown || event->spontaneous())
        return;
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
    event->accept();
    if (m_closed)
        return;
    m_closed = true;
    m_trayCheck->stop();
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
        QTimer::singleShot(0, this, [this] {
            setWindowState(windowState() & ~Qt::WindowMinimized);
            hide();
        });
    }
}

void TServerForm::appendLogLine(const QString& line)
{
    m_memo->appendPlainText(line);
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
        QRect place = frameGeometry();
        place.moveCenter(screen->availableGeometry().center());
        move(place.topLeft());
    }
}

void TServerForm::guarded(const std::function<void()>& work)
{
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
    try {
        m_host.cycle().RouteException(message);
    } catch (...) {
        // The router itself is not there: the log still gets the line.
        m_host.log().append(message);
    }
}

}  // namespace bathsrv
