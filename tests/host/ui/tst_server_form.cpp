// The main window on Qt's offscreen platform, over a real service host: a SQLite system.ini in a
// temporary folder, a real UDP port, the cycle's timers on a virtual timeline (so nothing moves
// unless a test says so) and a stand-in for the machine's service manager.
#include "billing/lease/file_billing_lease.h"
#include "db/schema_installer.h"
#include "db/sqlite/sqlite_connection.h"
#include "db/task_data_module.h"
#include "db/tconfig.h"
#include "billing/trial/ui/bill_trial_window.h"
#include "host/service_cycle.h"
#include "host/service_host.h"
#include "host/log/service_log.h"
#include "host/ui/link_label.h"
#include "host/ui/server_form.h"
#include "host/ui/tray_icon.h"
#include "host/ui/vendor_texts.h"
#include "platform/service_manager.h"
#include "shared/error_box.h"
#include "shared/failure.h"
#include "tasks/ui/task_editor_window.h"
#include "support/temp_app_dir.h"
#include "support/virtual_timers.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>
#include <QUrl>

#include <map>
#include <memory>
#include <optional>

using namespace bathsrv;
using bathsrv::test::TempAppDir;
using bathsrv::test::VirtualTimers;

namespace {

// These texts are compared as whole lines or labels, so a changed word or punctuation mark in the
// program has to be repeated here.
const QString kListening = QStringLiteral("服务开始进入客户端连接监听状态...");
const QString kTaskServiceStopped = QStringLiteral("[TolvaneTaskSvr] 定时任务服务已停止");
const QString kTaskServiceRemoved = QStringLiteral("[TolvaneTaskSvr] 卸载定时任务服务成功");
const QString kBillingFailing = QStringLiteral("自动计费已连续3次失败，房间费可能没有计入，请检查数据库。");
const QString kBillingBack = QStringLiteral("自动计费已恢复正常。");
const QString kUnreachable = QStringLiteral("无法连接数据库已超过1分钟，自动计费已暂停，请检查数据库服务器。");
const QString kNoNotificationArea = QStringLiteral(
    "桌面没有通知区域，无法显示托盘图标：窗口改为最小化到任务栏，退出请用窗口上的“退出服务程序”按钮。");

// QIcon has no comparison of its own. Drawing the icon at a fixed 32 by 32 gives images that can
// be compared pixel by pixel, which is how the tests notice the warning badge.
QImage iconImage(const QIcon& icon)
{
    return icon.pixmap(32, 32).toImage();
}

// The lines of the tray icon's hint after its three fixed ones.
QStringList statusOfHint(TrayIcon& tray)
{
    // Title, rights notice and service line come first. What remains is the line of the last
    // completed pass and, while a warning stands, the warning text.
    return tray.icon().toolTip().split(QLatin1Char('\n')).mid(3);
}

// A machine on which the task service is installed and running.
class InstalledTaskService final : public platform::ServiceManager {
public:
    // Maps a service name to its state. The service starts in state 4, stopService() changes it to
    // 1, and deleteService() removes the entry, so an empty map means it was uninstalled.
    std::map<std::string, std::uint32_t> services{{"TolvaneTaskSvr", 4}};

    // Handles are plain constants here: 1 for the manager, 2 for the task service and 0 for a
    // refusal. The calls that act on the service accept only 2, so passing the manager's handle by
    // mistake fails.
    platform::ServiceHandle openManager() override { return 1; }
    platform::ServiceHandle createService(platform::ServiceHandle, const std::string&, const std::string&,
                                          const std::string&) override
    {
        // Creating is refused throughout; the service this machine has is the one in the map from
        // the start.
        return 0;
    }
    platform::ServiceHandle openService(platform::ServiceHandle, const std::string& name) override
    {
        return services.count(name) ? 2 : 0;
    }
    bool startService(platform::ServiceHandle) override { return false; }
    bool stopService(platform::ServiceHandle h) override { return set(h, 1); }
    bool deleteService(platform::ServiceHandle h) override
    {
        // erase() returns 1 only while the entry exists, so a second removal reports failure.
        return h == 2 && services.erase("TolvaneTaskSvr") == 1;
    }
    bool queryState(platform::ServiceHandle h, std::uint32_t& state) override
    {
        // The entry is looked up before operator[] is used, because operator[] would insert a
        // missing name with state 0 and so bring a deleted service back. On failure the caller's
        // state is left untouched.
        if (h != 2 || !services.count("TolvaneTaskSvr"))
            return false;
        state = services["TolvaneTaskSvr"];
        return true;
    }
    void closeHandle(platform::ServiceHandle) override {}

private:
    bool set(platform::ServiceHandle h, std::uint32_t state)
    {
        // Guarded like queryState(): stopping a service that has been deleted fails and does not
        // create it anew.
        if (h != 2 || !services.count("TolvaneTaskSvr"))
            return false;
        services["TolvaneTaskSvr"] = state;
        return true;
    }
};

// Collects the texts instead of opening a box, which would wait for a click that no test makes.
// The title is dropped.
class RecordingErrorBox final : public ErrorBox {
public:
    void show(const QString& text, const QString&) override { shown << text; }
    QStringList shown;
};

// Binding to port 0 lets the system choose a free port. The probe socket closes on return, so the
// service host can bind the number afterwards. The result is 0 when binding fails, and init()
// turns that into a failed test.
quint16 freeUdpPort()
{
    QUdpSocket probe;
    return probe.bind(QHostAddress::AnyIPv4, 0) ? probe.localPort() : 0;
}

// Closes every modal window that comes up while it lives, counting the task editors among them.
class ModalCloser final : public QObject {
public:
    // Polling by timer is needed because a modal dialog runs its own event loop inside the call
    // that opened it. The test's next line isn't reached until the dialog closes, but the timer
    // still fires in that inner loop.
    ModalCloser()
    {
        connect(&m_timer, &QTimer::timeout, this, &ModalCloser::poll);
        m_timer.start(20);
    }
    int editors = 0;
    // A QPointer turns null when its widget is deleted, so the tests can check that an editor is
    // gone and not merely hidden.
    QList<QPointer<QWidget>> editorWindows;
    QStringList boxes;

private:
    void poll()
    {
        // Handles one window per tick, the active modal one. A window that is not visible yet is
        // left for a later tick.
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        // The order of the casts matters. QMessageBox is itself a QDialog, so the general branch
        // has to come last, or the texts of message boxes would not be recorded.
        if (auto* editor = qobject_cast<TFrmMain*>(modal)) {
            ++editors;
            editorWindows.append(editor);
            editor->reject();
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            boxes.append(box->text());
            box->accept();
        } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject();
        }
    }
    QTimer m_timer;
};

// Receives what QDesktopServices::openUrl is asked to open.
class UrlCatcher final : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    // QDesktopServices calls the handler by its name through the meta-object system, so this has
    // to remain a slot called "open" that takes a QUrl.
    void open(const QUrl& url) { opened.append(url); }
};

// The window over a service host in a fresh application folder.
class Harness {
public:
    // The virtual timeline begins at 14:00:00 on 2026-12-13. Times expected by the tests count
    // from there: after ten seconds the clock reads 14:00:10.
    Harness() : timers(DayTime::fromDateAndTime(QDate(2026, 12, 13), QTime(14, 0)))
    {
        port = freeUdpPort();
        // Written before the host is made, with the port found just above. The settings name a
        // database file that is not created here, so connecting fails unless a test makes the file
        // first.
        dir.write(QStringLiteral("system.ini"),
                  "[SETTING]\r\ndriver=sqlite\r\ndatabase=zy_sos.db\r\nudpport=" + QByteArray::number(port) + "\r\n");
        ServiceHost::Options options;
        options.registerAutoStart = false;
        // Clock and timers come from the same object, so advancing the timeline moves the time of
        // day and the due timers together.
        options.clock = &timers.clock();
        options.timers = &timers;
        options.serviceManager = &services;
        host = std::make_unique<ServiceHost>(dir.appDirectory(), errorBox, options);
        form = std::make_unique<TServerForm>(*host);
        // A desktop with a notification area, unless a test takes it away (the offscreen
        // platform has none of its own).
        form->setNotificationAreaProbe([this] { return notificationArea; });
    }

    // Shows the window (the cycle's show step runs) and waits until it is active.
    bool showActive()
    {
        // Activation arrives through the event loop, hence the wait. Tests that set focus or send
        // keys need an active window, and the result is false if it never becomes active.
        form->show();
        form->activateWindow();
        return QTest::qWaitForWindowActive(form.get());
    }

    QStringList memoLines() const
    {
        // One entry per line of the log box. An empty box gives a list with one empty string, not
        // an empty list.
        return form->findChild<QPlainTextEdit*>(QStringLiteral("Memo1"))->toPlainText().split(QLatin1Char('\n'));
    }

    template <typename T = QWidget>
    T* control(const QString& name) const
    {
        // Searches all levels below the window. The result is null if no object has the name or if
        // the one that has it is of another type, so asking for a specific class also checks the
        // class.
        return form->findChild<T*>(name);
    }

    // The order of these members matters. They are destroyed from the last to the first: the
    // window goes before the host it was built on, and the host before the timers, the service
    // manager, the error box and the folder it was given.
    TempAppDir dir;
    VirtualTimers timers;
    InstalledTaskService services;
    RecordingErrorBox errorBox;
    quint16 port = 0;
    // The probe reads this flag each time it is asked, so a test can take the notification area
    // away or give it back while the window lives.
    bool notificationArea = true;
    std::unique_ptr<ServiceHost> host;
    std::unique_ptr<TServerForm> form;
};

}  // namespace

// Each test function, and each row of a table, gets its own Harness from init() and loses it in
// cleanup(). Nothing logged, hidden or closed in one test carries over to the next.
class TestServerForm final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void windowProperties();
    void controls_data();
    void controls();
    void controlStyles();
    void trayMenu();
    void billTrialFromMenuAndButton();
    void hideAndRestore_data();
    void hideAndRestore();
    void hideStepOfTheCycle();
    void minimisingHidesToTheTray();
    void exitFromTheMenu();
    void shortcut_data();
    void shortcut();
    void shortcutOpensAFreshEditorEachTime();
    void editorThatFailsIsRouted();
    void serviceLogInMemo();
    void memoKeepsTheNewestLines();
    void administratorNotice();
    void databaseLabelFollowsTheCycle();
    void billingRoleFollowsTheLease();
    void upgradeButton_data();
    void upgradeButton();
    void webLink();
    void warningsInTrayAndWindow();
    void unreachableDatabaseWarnsThroughTheCycle();
    void offscreenPlatformHasNoNotificationArea();
    void withoutNotificationArea();
    void notificationAreaGoingAway();
    void screenshot();
    void warningScreenshot();
    void noNotificationAreaScreenshot();
    void trayBalloonScreenshot();

private:
    std::unique_ptr<Harness> h;
};

void TestServerForm::initTestCase()
{
    // Runs once, before init() builds the first host. The process number in the value keeps two
    // runs of this test on the same machine apart.
    qputenv("BATHSRV_INSTANCE_SLOT",
            QByteArrayLiteral("bathsrv-tst-server-form-") + QByteArray::number(QCoreApplication::applicationPid()));
}

void TestServerForm::init()
{
    // The harness is built first and checked afterwards. If one of the checks fails, Qt Test does
    // not run the test function itself.
    h = std::make_unique<Harness>();
    QVERIFY(h->dir.isValid());
    QVERIFY(h->port != 0);
}

void TestServerForm::cleanup()
{
    // Runs after a failed test as well, so window and host are gone before the next init() builds
    // new ones.
    h.reset();
}

void TestServerForm::windowProperties()
{
    TServerForm& form = *h->form;
    QCOMPARE(form.windowTitle(), QStringLiteral("后台服务程序"));
    QCOMPARE(form.size(), QSize(769, 411));
    // Minimum and maximum equal the actual size, which is what keeps a user from resizing the
    // window.
    QCOMPARE(form.minimumSize(), QSize(769, 411));
    QCOMPARE(form.maximumSize(), QSize(769, 411));
    const Qt::WindowFlags flags = form.windowFlags();
    QVERIFY(flags.testFlag(Qt::Window));
    QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    // With CustomizeWindowHint the title bar shows only what is asked for. None of these buttons
    // may be there, so the window can't be closed from its title bar. A failure prints the
    // offending flag in hexadecimal.
    for (Qt::WindowType button : {Qt::WindowCloseButtonHint, Qt::WindowMinimizeButtonHint,
                                  Qt::WindowMaximizeButtonHint, Qt::WindowSystemMenuHint})
        QVERIFY2(!flags.testFlag(button), QByteArray::number(int(button), 16).constData());
    QVERIFY(!form.windowIcon().isNull());

    QVERIFY(h->showActive());
    QCOMPARE(form.geometry().size(), QSize(769, 411));
    const QPoint centre = form.screen()->availableGeometry().center();
    // Centres are whole pixels, so halving odd sizes can be off by one in each direction. A total
    // distance of 2 allows for that and no more.
    QVERIFY2((form.frameGeometry().center() - centre).manhattanLength() <= 2,
             qPrintable(QStringLiteral("window centre %1,%2, screen centre %3,%4, frame %5,%6 geometry %7,%8")
                            .arg(form.frameGeometry().center().x())
                            .arg(form.frameGeometry().center().y())
                            .arg(centre.x())
                            .arg(centre.y())
                            .arg(form.frameGeometry().x())
                            .arg(form.frameGeometry().y())
                            .arg(form.geometry().x())
                            .arg(form.geometry().y())));
}

void TestServerForm::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QString>("text");  // empty: not compared
    // Place in the parent; a width or height of -1 is not compared.
    QTest::addColumn<QRect>("place");
    QTest::addColumn<bool>("visible");

    const QString form = QStringLiteral("ServerForm");
    // The first column repeats the row name, so a failing row names its control. An empty text, or
    // a width or height of -1, skips that comparison in controls(); sizes that depend on the font
    // are left open that way.
    auto row = [](const char* name, const QString& parent, const QString& text, QRect place, bool visible) {
        QTest::newRow(name) << QString::fromLatin1(name) << parent << text << place << visible;
    };
    row("RzPanel1", form, {}, QRect(5, 7, 756, 70), true);
    row("Label1", QStringLiteral("RzPanel1"), vendor::productTitle(), QRect(14, 7, -1, -1), true);
    row("Label2", QStringLiteral("RzPanel1"), vendor::description(), QRect(14, 31, -1, -1), true);
    row("Label3", QStringLiteral("RzPanel1"),
        QStringLiteral("如果你发现房间费、过夜费、棋牌房不能正常计费时，请及时打开此程序。"), QRect(14, 50, -1, -1), true);
    row("img_Log", QStringLiteral("RzPanel1"), {}, QRect(686, 3, 64, 64), true);
    row("RzPanel3", form, {}, QRect(376, 120, 385, 233), true);
    row("Memo1", QStringLiteral("RzPanel3"), {}, QRect(0, 0, 385, 233), true);
    row("Label5", form, QStringLiteral("工作站点登陆监控"), QRect(424, 93, -1, -1), true);
    row("Image3", form, {}, QRect(376, 80, 32, 32), true);
    row("RzPanel2", form, {}, QRect(8, 120, 353, 233), true);
    // Hidden controls are listed too: they must exist in the right place, because other parts of
    // the program show them later. databaseLabelFollowsTheCycle() does so with this label.
    row("lblDBase", QStringLiteral("RzPanel2"), QStringLiteral("数据库： MiniSQL"), QRect(155, 145, -1, -1), false);
    row("btn_Updata", form, QStringLiteral("软件升级"), QRect(160, 309, 98, -1), true);
    row("btn_BillTrial", form, QStringLiteral("计费试算"), QRect(265, 309, 90, -1), true);
    row("btn_TimeTask", form, QStringLiteral("定时任务"), QRect(47, 357, 105, -1), false);
    row("Btn_BackServer", form, QStringLiteral("最小化窗口"), QRect(665, 374, 96, 26), true);
    row("lbl_Rights", form, vendor::rightsNotice(), QRect(376, 358, -1, -1), true);
    row("lbl_Web", form, QStringLiteral("官网：") + vendor::webAddress(), QRect(376, 374, -1, -1), true);
    row("lbl_Email", form, vendor::serviceLine(), QRect(376, 390, -1, -1), true);
    row("lblLastPass", QStringLiteral("RzPanel2"), QStringLiteral("上次成功计费：尚无"), QRect(12, 12, 329, -1), true);
    row("lblWarning", QStringLiteral("RzPanel2"), {}, QRect(12, 36, 329, 100), false);
    // Only once a step needed an administrator.
    row("lblAdminNotice", QStringLiteral("RzPanel2"),
        QStringLiteral("部分步骤需要管理员权限，未能完成（见右侧日志）；计费和工作站服务照常。"), QRect(12, 160, 329, 28), false);
    row("lblBillingRole", QStringLiteral("RzPanel2"), QStringLiteral("计费：尚未确定"), QRect(12, 190, 138, 42), true);
    // Only without a notification area.
    row("btn_Exit", form, QStringLiteral("退出服务程序"), QRect(265, 374, 96, 26), false);
}

void TestServerForm::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, parentName);
    QFETCH(QString, text);
    QFETCH(QRect, place);
    QFETCH(bool, visible);

    QVERIFY(h->showActive());
    QWidget* control = h->control(name);
    QVERIFY2(control, qPrintable(name));
    QVERIFY(control->parentWidget());
    // Positions are relative to the parent, so the parent is checked first. The same numbers in
    // another panel would be another place in the window.
    QCOMPARE(control->parentWidget()->objectName(), parentName);
    QCOMPARE(control->pos(), place.topLeft());
    if (place.width() >= 0)
        QCOMPARE(control->width(), place.width());
    if (place.height() >= 0)
        QCOMPARE(control->height(), place.height());
    // Asks whether the control would show with the window on screen, which reads the control's own
    // hidden state and that of the parents between them.
    QCOMPARE(control->isVisibleTo(h->form.get()), visible);
    // A table row that expects a text on something other than a label or a button is a mistake in
    // the table, and QFAIL reports it as one.
    if (!text.isEmpty()) {
        if (auto* label = qobject_cast<QLabel*>(control))
            QCOMPARE(label->text(), text);
        else if (auto* button = qobject_cast<QPushButton*>(control))
            QCOMPARE(button->text(), text);
        else
            QFAIL("a caption on a control without one");
    }
    // Everything stays inside the client area, and the vendor labels keep to the bottom right,
    // left of "最小化窗口".
    const QRect inForm(control->mapTo(h->form.get(), QPoint(0, 0)), control->size());
    // Here the place is converted to window coordinates. lblBillingRole, for example, is at 12,190
    // in RzPanel2, which is itself at 8,120, so it starts at 20,310 in the window.
    QVERIFY2(h->form->rect().contains(inForm), qPrintable(name));
    // The underscore picks out lbl_Rights, lbl_Web and lbl_Email; names such as lblDBase do not
    // match. Their area runs from x 376 up to 665, where Btn_BackServer begins, and from y 353
    // down to the window's lower edge at 411.
    if (name.startsWith(QLatin1String("lbl_")))
        QVERIFY2(QRect(376, 353, 665 - 376, 411 - 353).contains(inForm), qPrintable(name));
}

void TestServerForm::controlStyles()
{
    const QColor navy(0, 0, 0x80);
    auto* heading = h->control<QLabel>(QStringLiteral("Label5"));
    QCOMPARE(heading->palette().color(QPalette::WindowText), navy);
    QVERIFY(heading->font().bold());
    QCOMPARE(heading->font().pixelSize(), 16);
    QCOMPARE(h->control<QLabel>(QStringLiteral("lblDBase"))->palette().color(QPalette::WindowText), navy);

    auto* memo = h->control<QPlainTextEdit>(QStringLiteral("Memo1"));
    QVERIFY(memo->isReadOnly());
    QCOMPARE(memo->frameShape(), QFrame::NoFrame);
    QCOMPARE(memo->font().pixelSize(), 12);
    // Checks the family that is asked for, not the one drawn, so the test also passes on a machine
    // without that font.
    QVERIFY(memo->font().families().contains(QStringLiteral("宋体")));
    QCOMPARE(memo->palette().color(QPalette::Base), memo->palette().color(QPalette::Button));
    // The limit is enforced by the text control itself; memoKeepsTheNewestLines() shows its
    // effect.
    QCOMPARE(memo->maximumBlockCount(), TServerForm::kMaxLogLines);

    auto* panel = h->control<QFrame>(QStringLiteral("RzPanel1"));
    QCOMPARE(panel->palette().color(QPalette::Window), QColor(Qt::white));
    QVERIFY(panel->autoFillBackground());
    QCOMPARE(panel->frameShadow(), QFrame::Sunken);

    auto* web = h->control<LinkLabel>(QStringLiteral("lbl_Web"));
    QVERIFY(web);
    QVERIFY(web->font().underline());
    QCOMPARE(web->palette().color(QPalette::WindowText), QColor(Qt::blue));
}

void TestServerForm::trayMenu()
{
    TrayIcon& tray = h->form->tray();
    QCOMPARE(tray.icon().objectName(), QStringLiteral("Tray"));
    QVERIFY(!tray.icon().icon().isNull());
    QCOMPARE(tray.icon().contextMenu(), &tray.menu());
    // The whole hint is compared here, in order. statusOfHint() relies on the first three lines
    // being exactly these.
    QCOMPARE(tray.icon().toolTip().split(QLatin1Char('\n')),
             QStringList({QStringLiteral("后台服务程序 V1.5"), vendor::rightsNotice(), vendor::serviceLine(),
                          QStringLiteral("上次成功计费：尚无")}));

    QCOMPARE(tray.menu().objectName(), QStringLiteral("PopupMenu1"));
    const QList<QAction*> items = tray.menu().actions();
    // The separator counts as an action too, so the three commands make four entries, and the
    // indexes below follow the order on screen.
    QCOMPARE(items.size(), 4);
    QCOMPARE(items[0]->objectName(), QStringLiteral("mnu_StartService"));
    QCOMPARE(items[0]->text(), QStringLiteral("显示用户界面(&S)"));
    QCOMPARE(items[1]->objectName(), QStringLiteral("N1"));
    QVERIFY(items[1]->isSeparator());
    QCOMPARE(items[2]->objectName(), QStringLiteral("mnu_exit"));
    QCOMPARE(items[2]->text(), QStringLiteral("退出服务程序(&X)"));
    QCOMPARE(items[3]->objectName(), QStringLiteral("mnu_BillTrial"));
    QCOMPARE(items[3]->text(), QStringLiteral("计费试算"));
    // The accessors must return the very actions in the menu, since other tests trigger them in
    // place of a user's click.
    QCOMPARE(&tray.startServiceAction(), items[0]);
    QCOMPARE(&tray.exitAction(), items[2]);
}

// "计费试算" from the menu, with the window hidden in the tray, and from the button: one window,
// over the main window, brought forward again by the second request.
void TestServerForm::billTrialFromMenuAndButton()
{
    // Starting hidden shows that the menu entry brings the main window back as well as opening the
    // trial window over it.
    h->form->hide();
    h->form->tray().billTrialAction().trigger();
    QPointer<BillTrialWindow> window = h->form->billTrialWindow();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QVERIFY(h->form->isVisible());
    QCOMPARE(window->parentWidget(), h->form.get());
    QCOMPARE(window->windowTitle(), QStringLiteral("计费试算"));

    auto* button = h->form->findChild<QPushButton*>(QStringLiteral("btn_BillTrial"));
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
    // The same pointer as before: the second request reuses the open window and does not make
    // another.
    QCOMPARE(h->form->billTrialWindow(), window.data());
    window->close();
    // Closing also deletes the window, but only once the event loop runs, so the check retries
    // until the QPointer is null.
    QTRY_VERIFY(!window);
}

void TestServerForm::hideAndRestore_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("hideFirst");
    QTest::addColumn<bool>("restored");
    // The columns are the way of asking, whether the window is hidden beforehand, and whether it
    // must be visible at the end. In the last row the window is never hidden, and asking for it
    // must do no harm.
    QTest::newRow("menu") << QStringLiteral("menu") << true << true;
    QTest::newRow("double-click") << QStringLiteral("double-click") << true << true;
    QTest::newRow("single click does not restore") << QStringLiteral("click") << true << false;
    QTest::newRow("menu while shown") << QStringLiteral("menu") << false << true;
}

void TestServerForm::hideAndRestore()
{
    QFETCH(QString, how);
    QFETCH(bool, hideFirst);
    QFETCH(bool, restored);

    QVERIFY(h->showActive());
    auto* memo = h->control<QPlainTextEdit>(QStringLiteral("Memo1"));
    // A line of the test's own goes into the log, so that a box emptied or refilled on restoring
    // would differ from the text saved here.
    h->host->log().append(QStringLiteral("一行日志"));
    const QString before = memo->toPlainText();
    QCOMPARE(before.count(kListening), 1);
    const QPoint where = h->form->pos();

    if (hideFirst) {
        QTest::mouseClick(h->control(QStringLiteral("Btn_BackServer")), Qt::LeftButton);
        QTRY_VERIFY(!h->form->isVisible());
    }
    // The icon's signals are emitted directly, because the offscreen platform has no notification
    // area in which a real icon could be clicked.
    TrayIcon& tray = h->form->tray();
    if (how == QLatin1String("menu"))
        tray.startServiceAction().trigger();
    else if (how == QLatin1String("double-click"))
        Q_EMIT tray.icon().activated(QSystemTrayIcon::DoubleClick);
    else
        Q_EMIT tray.icon().activated(QSystemTrayIcon::Trigger);

    if (!restored) {
        // Checking that nothing happens needs a fixed wait. A retrying check would succeed at
        // once, before a wrong restore had time to show the window.
        QTest::qWait(50);
        QVERIFY(!h->form->isVisible());
        return;
    }
    QTRY_VERIFY(h->form->isVisible());
    QVERIFY(QTest::qWaitForWindowActive(h->form.get()));
    QVERIFY(!h->form->isMinimized());
    QCOMPARE(h->form->pos(), where);
    // The content is as it was, and the show step did not run again (one binding, one line).
    QCOMPARE(memo->toPlainText(), before);
    QVERIFY(h->errorBox.shown.isEmpty());
}

void TestServerForm::hideStepOfTheCycle()
{
    QVERIFY(h->showActive());
    // Moves the virtual timeline to the cycle's hide step; no real time has to pass. The retry
    // below leaves room for work still waiting in the event loop.
    h->timers.advance(ServiceCycle::kHideIntervalMs);
    QTRY_VERIFY(!h->form->isVisible());
    // The icon stays.
    QVERIFY(h->form->tray().icon().isVisible());
}

void TestServerForm::minimisingHidesToTheTray()
{
    QVERIFY(h->showActive());
    h->form->setWindowState(Qt::WindowMinimized);
    QTRY_VERIFY(!h->form->isVisible());
    // Calls the same handler as the menu entry. It has to clear the minimised state as well as
    // show the window, or the window would come back only on the taskbar.
    h->form->mnu_StartServiceClick();
    QTRY_VERIFY(h->form->isVisible());
    QVERIFY(!h->form->isMinimized());
}

void TestServerForm::exitFromTheMenu()
{
    QVERIFY(h->showActive());
    QSignalSpy closed(h->form.get(), &TServerForm::closed);
    h->form->tray().exitAction().trigger();
    // closed() has been emitted by the time trigger() returns. By then the task service has also
    // been stopped and uninstalled, which the log lines and the empty map below confirm.
    QCOMPARE(closed.count(), 1);
    QVERIFY(!h->form->isVisible());
    const QStringList lines = h->memoLines();
    QVERIFY2(lines.contains(kTaskServiceStopped), qPrintable(lines.join(QLatin1Char('|'))));
    QVERIFY(lines.contains(kTaskServiceRemoved));
    QVERIFY(h->services.services.empty());

    // A second request (the session ending afterwards) neither asks again nor announces again.
    h->form->mnu_exitClick();
    // Still one signal and the same log: after the first exit the handler has nothing more to do.
    QCOMPARE(closed.count(), 1);
    QCOMPARE(h->memoLines(), lines);
    // Nor does the tray bring a closed window back.
    h->form->mnu_StartServiceClick();
    QVERIFY(!h->form->isVisible());
}

void TestServerForm::shortcut_data()
{
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("focus");  // the control holding the focus; empty: none
    QTest::addColumn<int>("editors");

    const Qt::KeyboardModifiers all = Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier;
    // Control, Alt and Shift are all required with M, whichever control has the focus. An
    // additional Meta key does no harm, while leaving out one of the three, or pressing another
    // letter, opens nothing.
    QTest::newRow("ctrl+alt+shift+m") << all << int(Qt::Key_M) << QStringLiteral("Btn_BackServer") << 1;
    QTest::newRow("focus in the log") << all << int(Qt::Key_M) << QStringLiteral("Memo1") << 1;
    QTest::newRow("no focus widget") << all << int(Qt::Key_M) << QString() << 1;
    QTest::newRow("with meta as well") << (all | Qt::MetaModifier) << int(Qt::Key_M) << QStringLiteral("Memo1") << 1;
    QTest::newRow("ctrl+alt+m") << (Qt::ControlModifier | Qt::AltModifier) << int(Qt::Key_M)
                                << QStringLiteral("Memo1") << 0;
    QTest::newRow("ctrl+shift+m") << (Qt::ControlModifier | Qt::ShiftModifier) << int(Qt::Key_M)
                                  << QStringLiteral("Memo1") << 0;
    QTest::newRow("alt+shift+m") << (Qt::AltModifier | Qt::ShiftModifier) << int(Qt::Key_M)
                                 << QStringLiteral("Memo1") << 0;
    QTest::newRow("m") << Qt::KeyboardModifiers() << int(Qt::Key_M) << QStringLiteral("Memo1") << 0;
    QTest::newRow("ctrl+alt+shift+n") << all << int(Qt::Key_N) << QStringLiteral("Memo1") << 0;
    QTest::newRow("ctrl+alt+shift+t") << all << int(Qt::Key_T) << QStringLiteral("Btn_BackServer") << 0;
}

void TestServerForm::shortcut()
{
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, key);
    QFETCH(QString, focus);
    QFETCH(int, editors);

    Tconfig config(h->dir.path());
    Tdmdata dmdata(config);
    // The data module is set up before the window receives it, since the shortcut below may open
    // an editor on it straight away.
    dmdata.DataModuleCreate();
    h->form->setTaskData(dmdata);
    QVERIFY(h->showActive());
    if (focus.isEmpty()) {
        if (QWidget* current = h->form->focusWidget())
            current->clearFocus();
        // Confirms that the row really runs without a focused control. Clearing the focus could
        // otherwise just have passed it on to another one.
        QVERIFY(!h->form->focusWidget());
    } else {
        h->control(focus)->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), h->control(focus));
    }

    // Must exist before the key is sent: keyClick() does not return while a modal editor is open,
    // and only this object closes it.
    ModalCloser closer;
    // The key goes to the native window and not to a widget, so it takes the same way through Qt
    // as a real key press and also works when no control has the focus.
    QTest::keyClick(h->form->windowHandle(), Qt::Key(key), modifiers);
    QCOMPARE(closer.editors, editors);
    // The editor lives only while it is shown.
    for (const QPointer<QWidget>& editor : closer.editorWindows)
        QTRY_VERIFY(editor.isNull());
    QVERIFY(h->form->isVisible());
}

void TestServerForm::shortcutOpensAFreshEditorEachTime()
{
    Tconfig config(h->dir.path());
    Tdmdata dmdata(config);
    dmdata.DataModuleCreate();
    h->form->setTaskData(dmdata);
    QVERIFY(h->showActive());

    ModalCloser closer;
    const Qt::KeyboardModifiers all = Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier;
    QTest::keyClick(h->form->windowHandle(), Qt::Key_M, all);
    QCOMPARE(closer.editors, 1);
    QTRY_VERIFY(closer.editorWindows[0].isNull());
    // The modal editor had taken the activation. Without getting it back, the second key press
    // could arrive at a window that is not active.
    h->form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(h->form.get()));
    QTest::keyClick(h->form->windowHandle(), Qt::Key_M, all);
    QCOMPARE(closer.editors, 2);
    QTRY_VERIFY(closer.editorWindows[1].isNull());

    // The hidden button runs the same handler.
    QMetaObject::invokeMethod(h->control<QPushButton>(QStringLiteral("btn_TimeTask")), &QPushButton::click);
    // The button is hidden, so a simulated mouse click would not do; its click() is invoked
    // instead. That call too returns only after the editor has been closed, so the count is
    // already 3.
    QCOMPARE(closer.editors, 3);
}

void TestServerForm::editorThatFailsIsRouted()
{
    int made = 0;
    // The counter rises before the exception, so it counts attempts even though no editor is ever
    // made. No ModalCloser is needed, as no dialog opens.
    h->form->setTaskEditorFactory([&made](QWidget*) -> std::unique_ptr<QDialog> {
        ++made;
        throw Failure(QStringLiteral("任务编辑器无法打开"));
    });
    QVERIFY(h->showActive());
    const Qt::KeyboardModifiers all = Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier;
    QTest::keyClick(h->form->windowHandle(), Qt::Key_M, all);
    QCOMPARE(made, 1);
    // The failure's text reaches the log box unchanged, as its last line, and the exception does
    // not escape from the key handler into the event loop.
    QCOMPARE(h->memoLines().last(), QStringLiteral("任务编辑器无法打开"));
    // The window goes on working: the next press tries again.
    QTest::keyClick(h->form->windowHandle(), Qt::Key_M, all);
    QCOMPARE(made, 2);
    QVERIFY(h->form->isVisible());
}

void TestServerForm::serviceLogInMemo()
{
    QVERIFY(h->showActive());
    const QStringList written = {QStringLiteral("√连接SQL服务成功！"), QStringLiteral("[TolvaneTaskSvr] 定时任务运行中..."),
                                 QStringLiteral("  leading and trailing spaces  "), QStringLiteral("连接已断开!")};
    for (const QString& line : written)
        h->host->log().append(line);
    const QStringList lines = h->memoLines();
    QCOMPARE(lines.first(), kListening);
    // Only the end of the log is compared, because the service may write lines of its own after
    // the first one. The line with outer spaces shows that nothing is trimmed.
    QCOMPARE(lines.mid(lines.size() - written.size()), written);
}

void TestServerForm::memoKeepsTheNewestLines()
{
    const int total = TServerForm::kMaxLogLines + 25;
    for (int i = 0; i < total; ++i)
        h->host->log().append(QStringLiteral("行 %1").arg(i));
    auto* memo = h->control<QPlainTextEdit>(QStringLiteral("Memo1"));
    QCOMPARE(memo->blockCount(), TServerForm::kMaxLogLines);
    const QStringList lines = h->memoLines();
    QCOMPARE(lines.first(), QStringLiteral("行 %1").arg(total - TServerForm::kMaxLogLines));
    QCOMPARE(lines.last(), QStringLiteral("行 %1").arg(total - 1));
}

// A step Windows refused to a standard user shows on the window, red, besides its log line;
// its lines (each once) are the notice's tool tip. Other lines leave it hidden.
void TestServerForm::administratorNotice()
{
    QVERIFY(h->showActive());
    auto* notice = h->control<QLabel>(QStringLiteral("lblAdminNotice"));
    QVERIFY(notice);
    // This line has the same prefix as one of those that raise the notice below, but says nothing
    // about administrator rights. The prefix alone must not be enough.
    h->host->log().append(QStringLiteral("[TolvaneTaskSvr] 定时任务服务启动失败"));
    h->host->log().append(QStringLiteral("连接SQL服务器失败!"));
    QVERIFY(notice->isHidden());
    const QString autoStart = QStringLiteral("Failed to set data for 'brennic_server'：写入开机自动启动项"
                                             "（HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run）"
                                             "需要管理员权限，安装程序会写入它；服务照常运行");
    const QString service = QStringLiteral("[TolvaneTaskSvr] 定时任务服务无法在此安装或卸载：服务控制管理器拒绝了，"
                                           "需要管理员权限（安装程序会注册它）；启动、停止和查询照常");
    h->host->log().append(autoStart);
    QVERIFY(notice->isVisible());
    QCOMPARE(notice->text(), QStringLiteral("部分步骤需要管理员权限，未能完成（见右侧日志）；计费和工作站服务照常。"));
    QCOMPARE(notice->palette().color(QPalette::WindowText), QColor(0xc0, 0x00, 0x00));
    h->host->log().append(service);
    h->host->log().append(autoStart);
    // Three lines were added but the tool tip has two, in the order of first appearance. The log
    // box keeps all three.
    QCOMPARE(notice->toolTip(), autoStart + QLatin1Char('\n') + service);
    QCOMPARE(h->memoLines().mid(h->memoLines().size() - 3), (QStringList{autoStart, service, autoStart}));
}

void TestServerForm::databaseLabelFollowsTheCycle()
{
    QVERIFY(h->showActive());
    auto* label = h->control<QLabel>(QStringLiteral("lblDBase"));
    QVERIFY(!label->isVisible());
    // The test emits the cycle's signal itself, so the label is checked without a database or any
    // passing of time.
    Q_EMIT h->host->cycle().databaseLabelVisibleChanged(true);
    QVERIFY(label->isVisible());
    Q_EMIT h->host->cycle().databaseLabelVisibleChanged(false);
    QVERIFY(!label->isVisible());
}

// Another process holds the database's billing lease: the window says this program stands by
// and who bills; once that process lets go, that this program bills.
void TestServerForm::billingRoleFollowsTheLease()
{
    {
        // The database must exist with its tables before the cycle connects. The inner block ends
        // this connection again, so the service opens the file on its own.
        SqliteConnection create(h->dir.file(QStringLiteral("zy_sos.db")), true);
        create.open();
        installMissingTables(create, SqlDialect::Sqlite);
    }
    // This object plays the other process. It takes the lease before the window is shown, and
    // therefore before the cycle can bill for the first time.
    auto other = std::make_unique<FileBillingLease>(h->dir.file(QStringLiteral("zy_sos.db")));
    QVERIFY(other->take(LeaseHolder{QStringLiteral("PC2"), 4242, QDateTime(QDate(2026, 12, 13), QTime(8, 10)),
                                    QStringLiteral("bathsrv --headless")}));
    QVERIFY(h->showActive());
    auto* label = h->control<QLabel>(QStringLiteral("lblBillingRole"));
    QCOMPARE(label->text(), QStringLiteral("计费：尚未确定"));
    QCOMPARE(label->toolTip(), QStringLiteral("连接数据库后首次计费时确定"));
    // The label wraps its text and has a fixed height. Each of the three texts is checked, since
    // one that needs more lines would be cut off.
    QVERIFY2(label->heightForWidth(label->width()) <= label->height(), qPrintable(label->text()));
    // Far enough for the cycle to connect and try its first billing pass, which finds the lease
    // taken and settles the role. Before that the label can only say that nothing is decided.
    h->timers.advanceTo(20'500);
    QCOMPARE(label->text(), QStringLiteral("计费：待命，由另一进程计费"));
    QCOMPARE(label->toolTip(),
             QStringLiteral("由另一进程计费：PC2，进程 4242（bathsrv --headless），自 2026-12-13 08:10:00 起"));
    QVERIFY2(label->heightForWidth(label->width()) <= label->height(), qPrintable(label->text()));
    // The label leaves the buttons beside it uncovered.
    const QRect onForm(label->mapTo(h->form.get(), QPoint(0, 0)), label->size());
    for (const char* button : {"btn_Updata", "btn_BillTrial"})
        QVERIFY2(!onForm.intersects(h->control<QWidget>(QString::fromLatin1(button))->geometry()), button);
    // Destroying the object gives up the lease. Ten seconds later on the timeline a further pass
    // gets it, without a restart of the service.
    other.reset();
    h->timers.advanceTo(30'500);
    QCOMPARE(label->text(), QStringLiteral("计费：由本程序计费"));
    QCOMPARE(label->toolTip(), QString());
    QVERIFY2(label->heightForWidth(label->width()) <= label->height(), qPrintable(label->text()));
}

void TestServerForm::upgradeButton_data()
{
    QTest::addColumn<bool>("present");
    QTest::newRow("present") << true;
    QTest::newRow("missing") << false;
}

void TestServerForm::upgradeButton()
{
    QFETCH(bool, present);
    const QString marker = h->dir.file(QStringLiteral("upgrade-started"));
    if (present) {
        h->dir.write(QStringLiteral("Update/Update"), "#!/bin/sh\necho started > '" + marker.toUtf8() + "'\n");
        QFile::setPermissions(h->dir.file(QStringLiteral("Update/Update")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QVERIFY(h->showActive());
    const QStringList before = h->memoLines();
    const QRect place = h->form->geometry();

    QTest::mouseClick(h->control(QStringLiteral("btn_Updata")), Qt::LeftButton);
    // The script is a separate process on real time, not on the virtual timeline, so the wait is
    // generous. Without a program to start, a short fixed wait has to do, as there is nothing to
    // wait for.
    if (present)
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 30000);
    else
        QTest::qWait(200);
    QCOMPARE(QFile::exists(marker), present);
    // Nothing logged, the window as it was.
    QCOMPARE(h->memoLines(), before);
    QVERIFY(h->form->isVisible());
    QCOMPARE(h->form->geometry(), place);
}

void TestServerForm::webLink()
{
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    QVERIFY(h->showActive());
    const QStringList before = h->memoLines();
    QTest::mouseClick(h->control(QStringLiteral("lbl_Web")), Qt::LeftButton);
    // The handler is registered for the whole process, so it is taken out before the comparisons,
    // each of which leaves the function when it fails.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QCOMPARE(catcher.opened, QList<QUrl>({QUrl(vendor::webAddress())}));
    QCOMPARE(catcher.opened.first().scheme(), QStringLiteral("https"));
    QCOMPARE(h->memoLines(), before);
}

// Billing fails three times in a row: the icon and the window's icon carry the warning badge,
// a balloon says what is wrong, the hint and the window show it; the next completed pass
// takes it all back and says so.
void TestServerForm::warningsInTrayAndWindow()
{
    QVERIFY(h->showActive());
    TrayIcon& tray = h->form->tray();
    // Both icons are kept as images before the first failure, to prove later that the badge
    // appears and that the original icons return.
    const QImage normalIcon = iconImage(tray.icon().icon());
    const QImage normalWindowIcon = iconImage(h->form->windowIcon());
    QSignalSpy messages(&tray, &TrayIcon::messageShown);
    ServiceCycle& cycle = h->host->cycle();

    Q_EMIT cycle.billingPassFailed(QStringLiteral("no such table: cm_zd_kdb"));
    Q_EMIT cycle.billingPassFailed(QStringLiteral("no such table: cm_zd_kdb"));
    // Two failures are still silent. The third in a row crosses the limit, and its message is the
    // only one sent for this series.
    QCOMPARE(messages.count(), 0);
    QVERIFY(!tray.showsWarning());
    Q_EMIT cycle.billingPassFailed(QStringLiteral("no such table: cm_zd_kdb"));

    QCOMPARE(messages.count(), 1);
    // The arguments are the title, the text and whether it is a warning. The recovery message
    // below carries false in the last place.
    QCOMPARE(messages.at(0), (QList<QVariant>{QStringLiteral("后台服务程序"), kBillingFailing, true}));
    QVERIFY(tray.showsWarning());
    QVERIFY(iconImage(tray.icon().icon()) != normalIcon);
    QVERIFY(iconImage(h->form->windowIcon()) != normalWindowIcon);
    QCOMPARE(statusOfHint(tray), (QStringList{QStringLiteral("上次成功计费：尚无"), kBillingFailing}));
    auto* warning = h->control<QLabel>(QStringLiteral("lblWarning"));
    QVERIFY(warning->isVisible());
    QCOMPARE(warning->text(), kBillingFailing);

    // The last completed pass is stamped with this time, 14:00:10. Ten seconds also stay just
    // short of the cycle's first connect step at 10.5 s, whose failure would otherwise mix into
    // the test.
    h->timers.advance(10'000);
    Q_EMIT cycle.billingPassCompleted();
    QCOMPARE(messages.count(), 2);
    QCOMPARE(messages.at(1), (QList<QVariant>{QStringLiteral("后台服务程序"), kBillingBack, false}));
    QVERIFY(!tray.showsWarning());
    QCOMPARE(iconImage(tray.icon().icon()), normalIcon);
    QCOMPARE(iconImage(h->form->windowIcon()), normalWindowIcon);
    QCOMPARE(statusOfHint(tray), QStringList{QStringLiteral("上次成功计费：2026-12-13 14:00:10")});
    QCOMPARE(h->control<QLabel>(QStringLiteral("lblLastPass"))->text(), QStringLiteral("上次成功计费：2026-12-13 14:00:10"));
    QVERIFY(!warning->isVisible());
}

// No database file beside the settings: the cycle's connect steps fail from 10.5 s on, and the
// one a minute after the first warns.
void TestServerForm::unreachableDatabaseWarnsThroughTheCycle()
{
    QVERIFY(h->showActive());
    QSignalSpy messages(&h->form->tray(), &TrayIcon::messageShown);
    // The first failure comes at 10.5 s, so a full minute is over at 70.5 s. Nothing may be
    // reported at 70 s, and exactly one message must be there at 71 s.
    h->timers.advanceTo(70'000);
    QCOMPARE(messages.count(), 0);
    h->timers.advanceTo(71'000);
    QCOMPARE(messages.count(), 1);
    QCOMPARE(messages.at(0).at(1).toString(), kUnreachable);
    QCOMPARE(statusOfHint(h->form->tray()), (QStringList{QStringLiteral("上次成功计费：尚无"), kUnreachable}));
}

// The offscreen platform has no notification area: asked the platform, the window says so
// once and keeps its own exit button.
void TestServerForm::offscreenPlatformHasNoNotificationArea()
{
    QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    // An empty probe replaces the harness's flag, so the window asks the platform itself.
    h->form->setNotificationAreaProbe({});
    QVERIFY(h->showActive());
    QVERIFY(h->control(QStringLiteral("btn_Exit"))->isVisible());
    h->timers.advance(ServiceCycle::kHideIntervalMs);
    QTRY_VERIFY(h->form->isMinimized());
    // Qt still calls a minimised window visible. This is what distinguishes minimising to the
    // taskbar from hiding in the tray throughout these tests.
    QVERIFY(h->form->isVisible());
    QCOMPARE(h->memoLines().count(kNoNotificationArea), 1);
}

// Without a notification area nothing hides the window: the hide step, "最小化窗口" and the
// desktop's minimising leave it minimised on the taskbar; the window's exit button ends the
// program as the menu's exit does; a warning still reaches the window.
void TestServerForm::withoutNotificationArea()
{
    // Set before the window is first shown, so the notice and the exit button are there from the
    // start. The notice comes after the two usual opening lines of the log.
    h->notificationArea = false;
    QVERIFY(h->showActive());
    QCOMPARE(h->memoLines().mid(0, 2), (QStringList{kListening, QStringLiteral("[TolvaneTaskSvr] 定时任务运行中...")}));
    QCOMPARE(h->memoLines().count(kNoNotificationArea), 1);
    auto* exitButton = h->control<QPushButton>(QStringLiteral("btn_Exit"));
    QVERIFY(exitButton->isVisible());

    h->timers.advance(ServiceCycle::kHideIntervalMs);
    QTRY_VERIFY(h->form->isMinimized());
    QVERIFY(h->form->isVisible());

    h->form->mnu_StartServiceClick();
    QTRY_VERIFY(!h->form->isMinimized());
    QTest::mouseClick(h->control(QStringLiteral("Btn_BackServer")), Qt::LeftButton);
    QTRY_VERIFY(h->form->isMinimized());
    QVERIFY(h->form->isVisible());

    h->form->mnu_StartServiceClick();
    QTRY_VERIFY(!h->form->isMinimized());
    h->form->setWindowState(Qt::WindowMinimized);
    // Hiding could follow a little after the change of state, so the test waits a moment before it
    // checks that the window is still there.
    QTest::qWait(50);
    QVERIFY(h->form->isVisible());
    QVERIFY(h->form->isMinimized());
    // Said once, however often the window went to the taskbar.
    QCOMPARE(h->memoLines().count(kNoNotificationArea), 1);

    for (int i = 0; i < 3; ++i)
        Q_EMIT h->host->cycle().billingPassFailed(QStringLiteral("no such table: cm_zd_kdb"));
    QCOMPARE(h->control<QLabel>(QStringLiteral("lblWarning"))->text(), kBillingFailing);

    // The window is brought back from the taskbar first, so that its exit button can be clicked.
    h->form->mnu_StartServiceClick();
    QSignalSpy closed(h->form.get(), &TServerForm::closed);
    QTest::mouseClick(exitButton, Qt::LeftButton);
    QCOMPARE(closed.count(), 1);
    QVERIFY(h->memoLines().contains(kTaskServiceStopped));
    QVERIFY(h->memoLines().contains(kTaskServiceRemoved));
}

// The notification area goes away while the window sits in it (the panel crashed, the session
// changed): the next check brings the window back minimised and shows the exit button; when
// the area is back, the button goes and hiding goes to the tray again.
void TestServerForm::notificationAreaGoingAway()
{
    QVERIFY(h->showActive());
    auto* exitButton = h->control<QPushButton>(QStringLiteral("btn_Exit"));
    // isVisibleTo() is used for the button because the window itself is hidden or minimised in
    // parts of this test, and the button's own state is what matters.
    QVERIFY(!exitButton->isVisibleTo(h->form.get()));
    h->timers.advance(ServiceCycle::kHideIntervalMs);
    QTRY_VERIFY(!h->form->isVisible());
    QCOMPARE(h->memoLines().count(kNoNotificationArea), 0);

    h->notificationArea = false;
    // The check is called directly instead of waiting for its next turn. It must find the change
    // by itself, since no signal reports that the area has gone.
    h->form->checkNotificationArea();
    QTRY_VERIFY(h->form->isVisible());
    QVERIFY(h->form->isMinimized());
    QVERIFY(exitButton->isVisibleTo(h->form.get()));
    QCOMPARE(h->memoLines().count(kNoNotificationArea), 1);
    h->form->checkNotificationArea();
    // A second check with the area still missing changes nothing and does not repeat the notice.
    QCOMPARE(h->memoLines().count(kNoNotificationArea), 1);

    h->notificationArea = true;
    h->form->checkNotificationArea();
    QVERIFY(!exitButton->isVisibleTo(h->form.get()));
    // The return of the area only removes the button. The window is not hidden on its own; that
    // happens at the next request, made below.
    QVERIFY(h->form->isVisible());
    h->form->mnu_StartServiceClick();
    QTest::mouseClick(h->control(QStringLiteral("Btn_BackServer")), Qt::LeftButton);
    QTRY_VERIFY(!h->form->isVisible());
}

// Renders the window as a person sees it after a normal start. Writes only when
// BATHSRV_SCREENSHOTS names a folder.
void TestServerForm::screenshot()
{
    const QString folder = qEnvironmentVariable("BATHSRV_SCREENSHOTS");
    if (folder.isEmpty())
        QSKIP("set BATHSRV_SCREENSHOTS=<folder> to write main_window.png");
    QVERIFY(h->showActive());
    for (const QString& line : {QStringLiteral("√连接MiniSQL服务成功！"),
                                QStringLiteral("192.168.1.23 QIANTAI-01 请求登陆...."),
                                QStringLiteral("192.168.1.31 BATAI-02 请求登陆....")})
        h->host->log().append(line);
    // Shows the database label, which stays hidden until the cycle has reported a connection.
    Q_EMIT h->host->cycle().databaseLabelVisibleChanged(true);
    QTest::qWait(50);
    const QPixmap shot = h->form->grab();
    // The picture must have the size of the client area exactly, so this assumes a screen without
    // scaling.
    QCOMPARE(shot.size(), QSize(769, 411));
    QVERIFY(shot.save(folder + QStringLiteral("/main_window.png")));
}

// The window as a front-desk manager finds it when billing has been failing: the warning in
// the status panel, the last completed pass above it. Writes only when BATHSRV_SCREENSHOTS
// names a folder.
void TestServerForm::warningScreenshot()
{
    const QString folder = qEnvironmentVariable("BATHSRV_SCREENSHOTS");
    if (folder.isEmpty())
        QSKIP("set BATHSRV_SCREENSHOTS=<folder> to write tray_warning.png");
    QVERIFY(h->showActive());
    ServiceCycle& cycle = h->host->cycle();
    h->host->log().append(QStringLiteral("√连接SQL服务成功！"));
    // Only the clock is set, to give the picture a plausible time of day. The completed pass takes
    // 15:42:10, and the failures follow 40 seconds later.
    h->timers.clock().set(DayTime::fromDateAndTime(QDate(2026, 12, 13), QTime(15, 42, 10)));
    Q_EMIT cycle.billingPassCompleted();
    h->timers.clock().set(DayTime::fromDateAndTime(QDate(2026, 12, 13), QTime(15, 42, 50)));
    for (int i = 0; i < 3; ++i) {
        h->host->log().append(QStringLiteral("[Microsoft][ODBC SQL Server Driver][SQL Server]对象名 'cm_zd_kdb' 无效。"));
        Q_EMIT cycle.billingPassFailed(QStringLiteral("对象名 'cm_zd_kdb' 无效。"));
    }
    QTest::qWait(50);
    const QPixmap shot = h->form->grab();
    QVERIFY(shot.save(folder + QStringLiteral("/tray_warning.png")));
}

// On a real X display without a notification area (Xvfb, no panel): the whole screen after
// the window was brought back, showing its exit button. Writes only when BATHSRV_SCREENSHOTS
// names a folder and the test runs on such a display.
void TestServerForm::noNotificationAreaScreenshot()
{
    const QString folder = qEnvironmentVariable("BATHSRV_SCREENSHOTS");
    // The two conditions are tested together, so an ordinary run on the offscreen platform skips
    // this even when a folder is given.
    if (folder.isEmpty() || QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("run with BATHSRV_SCREENSHOTS=<folder> under xvfb-run -platform xcb to write no_tray_window.png");
    QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    h->form->setNotificationAreaProbe({});
    QVERIFY(h->showActive());
    h->timers.advance(ServiceCycle::kHideIntervalMs);
    QTRY_VERIFY(h->form->isMinimized());
    h->form->mnu_StartServiceClick();
    QTRY_VERIFY(!h->form->isMinimized());
    QTest::qWait(300);
    // Takes the whole screen and not just the widget, so the picture shows how the window really
    // stands on the display. The wait before it gives the X server time to draw.
    const QPixmap shot = h->form->screen()->grabWindow(0);
    QVERIFY(!shot.isNull());
    QVERIFY(shot.save(folder + QStringLiteral("/no_tray_window.png")));
}

// On a real X display with a notification area (Xvfb and a stand-alone tray): the warning as
// the program draws it, the badge on the icon and the balloon beside it, the window hidden.
// Writes only when BATHSRV_SCREENSHOTS names a folder and the test runs on such a display.
void TestServerForm::trayBalloonScreenshot()
{
    const QString folder = qEnvironmentVariable("BATHSRV_SCREENSHOTS");
    if (folder.isEmpty() || QGuiApplication::platformName() != QLatin1String("xcb")
        || !QSystemTrayIcon::isSystemTrayAvailable())
        QSKIP("run with BATHSRV_SCREENSHOTS=<folder> on an X display with a tray to write tray_balloon.png");
    h->form->setNotificationAreaProbe({});
    QVERIFY(h->showActive());
    h->timers.advance(ServiceCycle::kHideIntervalMs);
    QTRY_VERIFY(!h->form->isVisible());
    QTest::qWait(500);
    // Three failures raise the warning while the window is hidden, so the balloon and the badge
    // are all a user would see. The balloon needs real time to come up, hence the longer wait
    // below.
    for (int i = 0; i < 3; ++i)
        Q_EMIT h->host->cycle().billingPassFailed(QStringLiteral("对象名 'cm_zd_kdb' 无效。"));
    QTest::qWait(1500);
    const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
    QVERIFY(!screen.isNull());
    // The corner with the tray, where the balloon comes up.
    const QPixmap shot = screen.copy(QRect(screen.width() - 380, screen.height() - 120, 380, 120));
    // The cut-out is the lower right corner of the screen, 380 by 120 pixels, so the tray has to
    // stand there for the picture to show it.
    QVERIFY(shot.save(folder + QStringLiteral("/tray_balloon.png")));
}

// Widgets need a full QApplication, which this macro creates, unlike the guiless one used for
// tests without windows. The generated moc file follows because the classes with Q_OBJECT are
// defined in this source file.
QTEST_MAIN(TestServerForm)
#include "tst_server_form.moc"
