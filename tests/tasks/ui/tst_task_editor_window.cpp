// The task editor window on a real SQLite file in a temporary application folder, driven
// through its buttons on Qt's offscreen platform; message boxes are answered from a queue.

#include "db/schema_installer.h"
#include "db/sqlite/sqlite_connection.h"
#include "db/task_data_module.h"
#include "db/tconfig.h"
#include "platform/service_manager.h"
#include "shared/clock.h"
#include "shared/ui/message_box.h"
#include "support/temp_app_dir.h"
#include "tasks/ui/task_editor_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStringDecoder>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTimeEdit>
#include <QToolButton>

#include <map>
#include <memory>

using namespace bathsrv;

namespace {

// Stands in for the machine's service manager: remembers what it was asked, answers as told.
class ServiceManagerDouble final : public platform::ServiceManager {
public:
    // The texts of one createService call. The manager handle is not recorded, as the tests only
    // check which names and path were asked for.
    struct Created {
        std::string name, display, path;
    };
    std::vector<Created> created;
    std::vector<std::string> opened;
    // These count calls, not successes: a call with a zero handle is counted as well, although it
    // returns false.
    int stops = 0, deletes = 0, starts = 0;
    // What queryState reports. With this default the editor's query button writes that the service
    // is running.
    std::uint32_t state = 4;
    // Set to false, it makes openService return 0, and start, stop, delete and queryState answer
    // false for that handle.
    bool installed = true;

    // Handles are just numbers that differ by origin: 1 for the manager, 2 for a created service,
    // 3 for an opened one. Zero means failure throughout.
    platform::ServiceHandle openManager() override { return 1; }
    platform::ServiceHandle createService(platform::ServiceHandle, const std::string& name,
                                          const std::string& display, const std::string& path) override
    {
        created.push_back({name, display, path});
        return 2;
    }
    platform::ServiceHandle openService(platform::ServiceHandle, const std::string& name) override
    {
        opened.push_back(name);
        return installed ? 3 : 0;
    }
    // The comma expression counts the call first and then returns whether the handle was valid.
    // The next two methods work the same way.
    bool startService(platform::ServiceHandle service) override { return ++starts, service != 0; }
    bool stopService(platform::ServiceHandle service) override { return ++stops, service != 0; }
    bool deleteService(platform::ServiceHandle service) override { return ++deletes, service != 0; }
    bool queryState(platform::ServiceHandle service, std::uint32_t& current) override
    {
        // On failure "current" is left untouched, so a caller has to look at the return value
        // before using it.
        if (service == 0)
            return false;
        current = state;
        return true;
    }
    void closeHandle(platform::ServiceHandle) override {}
};

// Lists all 29 columns, including isrun and lastruntime, which the editor must leave alone, so
// that tests can see whether it did. Ordering by id puts the oldest task at index 0.
const char* const kReadBack =
    "select id, taskID, taskname, taskproc, isActive, isrun, lastruntime, RunFreq, week1, week2, week3, week4, "
    "week5, week6, week7, monthday1, monthday2, monthday3, monthday4, DayFreq, onetime, cycletype, "
    "cycleInterval, cyclestart, cyclestop, begindate, isenddate, enddate, memo from ar_tasklist order by id";

}  // namespace

// A test prepares the database, queues its answers, builds a window with newWindow(), clicks, and
// then reads the file through a second connection. Answers must be queued before the click or the
// construction that raises the box, because that call returns only once the box is closed.
// Failures reach a test in one of three ways: as a box, as a line in m_routed, or in the task log.
class TaskEditorWindowTest final : public QObject {
    Q_OBJECT

private:
    // Holds the database, system.ini and the log of the current test. init() replaces it only
    // after the data module that works in it has been dropped.
    std::unique_ptr<test::TempAppDir> m_dir;
    std::unique_ptr<Tdmdata> m_dm;
    std::unique_ptr<ServiceManagerDouble> m_servicesOwner;
    // Shortcut to the object owned above, set again in init(). Windows get a reference to that
    // object, so they must be gone before it is replaced; each test keeps its window local for
    // that reason.
    ServiceManagerDouble* m_services = nullptr;
    // Messages the window passes to the callback given in newWindow(). A failed save or delete is
    // expected here and not in a message box.
    QStringList m_routed;
    // Stands still at this time and is given to both the configuration and the window. The
    // 14:22:33 comes back in the begindate of new tasks.
    ManualClock m_clock{*DayTime::parse(u"2024-03-05 14:22:33")};

    // A box that no queued answer covered would wait for a user: this closes it and keeps
    // its text, so that the test fails instead of hanging.
    QTimer m_strayBoxes;
    // Filled by the timer set up in initTestCase(). cleanup() fails the test if anything is in it,
    // init() empties it for the next one.
    QStringList m_strayTexts;

    QString dbPath() const { return m_dir->file(QStringLiteral("zy_sos.db")); }

    // Runs statements on the database file directly, beside the window's own connection.
    void exec(const QString& sql) const
    {
        // The file already exists here, hence false; init() passes true when it makes the
        // database. The connection closes at the end of each call, so it holds no lock while the
        // window works.
        SqliteConnection c(dbPath(), false);
        c.open();
        c.execute(sql);
    }
    ResultSet rows(const QString& sql = QString::fromUtf8(kReadBack)) const
    {
        SqliteConnection c(dbPath(), false);
        c.open();
        return c.query(sql);
    }
    // Every column of the saved rows, by name.
    std::vector<std::map<QString, QString>> savedTasks() const
    {
        // Values are turned into text so that tests compare exactly what is stored, down to the
        // fraction of a second. NULL becomes the word NULL, which keeps an unset column apart from
        // an empty text.
        const ResultSet r = rows();
        std::vector<std::map<QString, QString>> out;
        for (const auto& row : r.rows()) {
            std::map<QString, QString> task;
            for (qsizetype i = 0; i < r.columns.size(); ++i)
                task[r.columns.at(i)] = row.at(std::size_t(i)).isNull() ? QStringLiteral("NULL")
                                                                          : row.at(std::size_t(i)).asText();
            out.push_back(std::move(task));
        }
        return out;
    }
    // Saving looks the procedure up in sysobjects, so a test has to register a name before it can
    // be saved. Quotes are doubled for the literal: usp_o'brien goes in as usp_o''brien.
    void addProcedure(const QString& name) const
    {
        exec(QStringLiteral("insert into sysobjects (name, xtype) values ('%1', 'P')")
                 .arg(QString(name).replace(QLatin1Char('\''), QStringLiteral("''"))));
    }
    // Columns not named in extraColumns stay NULL, unlike in a task made by the window. Names and
    // values go into the statement as they are, so they must bring their own quoting. The task ID
    // is built from the name, "ID-" and the name, which makes it easy to recognise afterwards.
    void addTask(const QString& name, const QString& extraColumns = {}, const QString& extraValues = {},
                 const QString& procedure = QStringLiteral("usp_clean")) const
    {
        exec(QStringLiteral("insert into ar_tasklist (taskID, taskname, taskproc%1) values ('%2', '%3', '%4'%5)")
                 .arg(extraColumns.isEmpty() ? QString() : QStringLiteral(", ") + extraColumns,
                      QStringLiteral("ID-") + name, name, procedure,
                      extraValues.isEmpty() ? QString() : QStringLiteral(", ") + extraValues));
    }
    // Re-reads system.ini into a fresh data module, as at a program start.
    void restartDataModule()
    {
        // Replaces the module a window may refer to, so it has to be called before newWindow(),
        // not while a window is alive.
        m_dm = std::make_unique<Tdmdata>(Config());
        m_dm->DataModuleCreate();
    }
    // The constructor already opens the list. Rows to be shown, a dropped table and the answer to
    // a connection error must therefore be in place before this call.
    std::unique_ptr<TFrmMain> newWindow()
    {
        auto w = std::make_unique<TFrmMain>(*m_dm, *m_services,
                                            [this](const QString& message) { m_routed.append(message); });
        w->setClock(&m_clock);
        return w;
    }
    // Joins every file in the TaskLog folder, so tests need not know the file name. The log is in
    // GBK; read as UTF-8 its Chinese text would not be recognised. Without a log the result is
    // empty.
    QString taskLog() const
    {
        QDir logs(m_dir->file(QStringLiteral("TaskLog")));
        QString text;
        for (const QString& name : logs.entryList(QDir::Files)) {
            QFile f(logs.filePath(name));
            if (f.open(QIODevice::ReadOnly))
                text += QStringDecoder("GBK").decode(f.readAll());
        }
        return text;
    }

    // Looks the control up by type and object name. The function returns a value, so the QVERIFY
    // macros, which return nothing, cannot be used in it; a missing control ends the run through
    // qFatal, with its name.
    template <typename T>
    static T* child(const TFrmMain& w, const char* name)
    {
        T* found = w.findChild<T*>(QString::fromLatin1(name));
        if (!found)
            qFatal("no control %s", name);
        return found;
    }
    // Works for push buttons and tool buttons alike. click() does nothing on a disabled button, so
    // a test that expects an effect also relies on the button being enabled.
    static void click(const TFrmMain& w, const char* button) { child<QAbstractButton>(w, button)->click(); }
    // Replaces the whole content in one go and sends no key events. setText emits textChanged but
    // not textEdited, so a field that listened to the latter alone would miss the value.
    static void type(const TFrmMain& w, const char* edit, const QString& text)
    {
        child<QLineEdit>(w, edit)->setText(text);
    }
    // Making a row current is also what fills the detail page, as deleteAsksFirst checks right
    // after its call.
    static void selectRow(const TFrmMain& w, int row)
    {
        auto* grid = child<QTableView>(w, "DBGridEh1");
        grid->setCurrentIndex(grid->model()->index(row, 0));
    }
    static int gridRows(const TFrmMain& w) { return child<QTableView>(w, "DBGridEh1")->model()->rowCount(); }

    // Buttons and pages: browsing (false) or editing (true).
    static void verifyState(const TFrmMain& w, bool editing)
    {
        // List and detail controls are opposites: what is open while browsing is closed while
        // editing. btndelete is left out because it follows a rule of its own, shown in
        // deleteAsksFirst. The close button stays enabled in both states.
        QCOMPARE(child<QTableView>(w, "DBGridEh1")->isEnabled(), !editing);
        QCOMPARE(child<QPushButton>(w, "btnRefresh")->isEnabled(), !editing);
        QCOMPARE(child<QPushButton>(w, "btnNew")->isEnabled(), !editing);
        QCOMPARE(child<QPushButton>(w, "btnEdit")->isEnabled(), !editing);
        QCOMPARE(child<QPushButton>(w, "btnSave")->isEnabled(), editing);
        QCOMPARE(child<QPushButton>(w, "btnCancel")->isEnabled(), editing);
        QCOMPARE(child<QPushButton>(w, "Button5")->isEnabled(), true);
        QCOMPARE(child<QTabWidget>(w, "PageControl1")->isTabEnabled(1), editing);
        QCOMPARE(w.editing(), editing);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A box runs its own event loop, in which this timer still fires, so a forgotten box is
        // closed within about a second.
        m_strayBoxes.setInterval(1000);
        connect(&m_strayBoxes, &QTimer::timeout, this, [this] {
            // Only message boxes are touched. The editor window is modal too in
            // escapeNeverClosesTheWindow, but the cast leaves it alone.
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                m_strayTexts.append(box->text());
                box->reject();
            }
        });
        m_strayBoxes.start();
    }

    void init()
    {
        m_strayTexts.clear();
        // The data module has the database of the previous test open, so it must go before the
        // next line removes that test's folder.
        m_dm.reset();
        m_dir = std::make_unique<test::TempAppDir>();
        QVERIFY(m_dir->isValid());
        m_dir->writeSqliteSettings();
        {
            // Its own block, so that this connection is closed before the data module opens the
            // same file.
            SqliteConnection c(dbPath(), true);
            c.open();
            installMissingTables(c, SqlDialect::Sqlite);
        }
        // Comes after the settings file is written and before the data module is built, as the
        // module is created from Config().
        SetConfig(std::make_unique<Tconfig>(m_dir->path(), &m_clock));
        restartDataModule();
        // Without a connection every later check would fail for the wrong reason, so the test
        // stops here.
        QVERIFY(m_dm->ConnectOk);
        MessageBoxes::reset();
        m_routed.clear();
        m_servicesOwner = std::make_unique<ServiceManagerDouble>();
        m_services = m_servicesOwner.get();
        // The procedure that most tests save with. Without this row each save would be refused
        // with the message about an unknown procedure.
        addProcedure(QStringLiteral("usp_clean"));
    }

    void cleanup()
    {
        // On failure this returns at once and skips the lines below. init() repeats both resets,
        // so the next test still starts from a known state.
        QVERIFY2(m_strayTexts.isEmpty(), qPrintable(m_strayTexts.join(QLatin1Char('|'))));
        MessageBoxes::reset();
        m_dm.reset();
    }

    void opensTheListAtCreation()
    {
        addTask(QStringLiteral("甲"));
        addTask(QStringLiteral("乙"));
        const auto w = newWindow();
        // A list that opens at creation does so without a word; a box here would mean that the
        // connection or the table failed.
        QVERIFY(MessageBoxes::answeredTexts().isEmpty());
        QCOMPARE(w->windowTitle(), QStringLiteral("岚舟任务管理软件"));
        QVERIFY(w->windowState() & Qt::WindowMaximized);
        QVERIFY(w->listOpen());
        QCOMPARE(child<QPushButton>(*w, "btnRefresh")->text(), QStringLiteral("刷新"));
        QCOMPARE(gridRows(*w), 2);
        auto* pages = child<QTabWidget>(*w, "PageControl1");
        QCOMPARE(pages->count(), 4);
        QCOMPARE(pages->tabText(0), QStringLiteral("任务列表"));
        QCOMPARE(pages->tabText(1), QStringLiteral("任务明细"));
        QCOMPARE(pages->tabText(2), QStringLiteral("数据库设置"));
        QCOMPARE(pages->tabText(3), QStringLiteral("服务启停"));
        QCOMPARE(pages->currentIndex(), 0);
        verifyState(*w, false);
        QVERIFY(child<QPushButton>(*w, "btndelete")->isEnabled());
        // The detail page shows the first task, read-only.
        QCOMPARE(child<QLineEdit>(*w, "edtTaskName")->text(), QStringLiteral("甲"));
        // The service name is already filled in at creation, so the stop and query buttons can be
        // used without typing.
        QCOMPARE(child<QLineEdit>(*w, "edt_Svrname")->text(), QStringLiteral("TolvaneTaskSvr"));
    }

    void settingsPageShowsTheDataModuleValues()
    {
        // Overwrites the settings written by init(). The data module has read those already, so it
        // is built again before the window shows its values.
        m_dir->write(QStringLiteral("system.ini"), "[SETTING]\r\ndriver=sqlite\r\nServerName=db-host\r\n"
                                                   "DataBase=zy_sos.db\r\nUserName=kasse\r\nPassWord=geheim\r\n");
        restartDataModule();
        const auto w = newWindow();
        QCOMPARE(child<QLineEdit>(*w, "Edit1")->text(), QStringLiteral("db-host"));
        QCOMPARE(child<QLineEdit>(*w, "Edit2")->text(), QStringLiteral("zy_sos.db"));
        QCOMPARE(child<QLineEdit>(*w, "Edit3")->text(), QStringLiteral("kasse"));
        QCOMPARE(child<QLineEdit>(*w, "Edit4")->text(), QStringLiteral("geheim"));
        QCOMPARE(child<QLineEdit>(*w, "Edit4")->echoMode(), QLineEdit::Password);
    }

    void failedConnectionRefusesTheList()
    {
        m_dir->writeSqliteSettings(QStringLiteral("missing.db"));
        restartDataModule();
        QVERIFY(!m_dm->ConnectOk);
        // Queued before the window exists, because the constructor itself raises the box.
        MessageBoxes::queueAnswer(QMessageBox::Ok);
        const auto w = newWindow();
        QCOMPARE(MessageBoxes::answeredTexts(), QStringList{QStringLiteral("数据库连接失败，请重新设置！")});
        QVERIFY(!w->listOpen());
        QCOMPARE(child<QPushButton>(*w, "btnRefresh")->text(), QStringLiteral("打开任务"));

        MessageBoxes::reset();
        // One answer for each of the two clicks: without an open list, both New and Edit refuse
        // with the same message and do not start editing.
        MessageBoxes::queueAnswer(QMessageBox::Ok);
        MessageBoxes::queueAnswer(QMessageBox::Ok);
        click(*w, "btnNew");
        click(*w, "btnEdit");
        QCOMPARE(MessageBoxes::answeredTexts(),
                 QStringList({QStringLiteral("请先打开任务！"), QStringLiteral("请先打开任务！")}));
        verifyState(*w, false);

        // Nothing to show, nothing to delete: no page change and no question.
        w->DBGridEh1DblClick();
        QCOMPARE(child<QTabWidget>(*w, "PageControl1")->currentIndex(), 0);
        MessageBoxes::reset();
        click(*w, "btndelete");
        QVERIFY(MessageBoxes::answeredTexts().isEmpty());
        QVERIFY(QFileInfo::exists(dbPath()));
        // By default SQLite creates a file that is not there. A wrong name in the settings must
        // give a failed connection, not a new empty database.
        QVERIFY(!QFileInfo::exists(m_dir->file(QStringLiteral("missing.db"))));
    }

    void newTaskIsSavedWithItsDefaults()
    {
        const auto w = newWindow();
        click(*w, "btnNew");
        verifyState(*w, true);
        QCOMPARE(child<QTabWidget>(*w, "PageControl1")->currentIndex(), 1);
        // Only the two mandatory fields are typed; everything else in the row has to come from the
        // defaults.
        type(*w, "edtTaskName", QStringLiteral("夜间清理"));
        type(*w, "edtTaskProc", QStringLiteral("usp_clean"));
        click(*w, "btnSave");
        QVERIFY(MessageBoxes::answeredTexts().isEmpty());
        QVERIFY(m_routed.isEmpty());
        verifyState(*w, false);
        // The saved task stays on show, read-only.
        QCOMPARE(child<QTabWidget>(*w, "PageControl1")->currentIndex(), 1);
        QCOMPARE(gridRows(*w), 1);

        const auto saved = savedTasks();
        QCOMPARE(saved.size(), std::size_t(1));
        auto task = saved.front();
        QCOMPARE(task[QStringLiteral("taskID")].size(), 36);
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(task[QStringLiteral("taskID")])
                    .hasMatch());
        // The values as text in the file. The two run-state columns stay NULL because the insert
        // does not name them, and begindate is the time of the test clock.
        const std::map<QString, QString> expected = {
            {QStringLiteral("taskname"), QStringLiteral("夜间清理")},
            {QStringLiteral("taskproc"), QStringLiteral("usp_clean")},
            {QStringLiteral("isActive"), QStringLiteral("1")},
            {QStringLiteral("isrun"), QStringLiteral("NULL")},
            {QStringLiteral("lastruntime"), QStringLiteral("NULL")},
            {QStringLiteral("RunFreq"), QStringLiteral("1")},
            {QStringLiteral("week1"), QStringLiteral("0")},
            {QStringLiteral("week7"), QStringLiteral("0")},
            {QStringLiteral("monthday1"), QStringLiteral("0")},
            {QStringLiteral("monthday4"), QStringLiteral("0")},
            {QStringLiteral("DayFreq"), QStringLiteral("2")},
            {QStringLiteral("onetime"), QStringLiteral("2017-07-01 08:00:00")},
            {QStringLiteral("cycletype"), QStringLiteral("秒钟")},
            {QStringLiteral("cycleInterval"), QStringLiteral("5")},
            {QStringLiteral("cyclestart"), QStringLiteral("2017-07-01 01:00:00")},
            {QStringLiteral("cyclestop"), QStringLiteral("2017-07-01 23:00:00")},
            {QStringLiteral("begindate"), QStringLiteral("2024-03-05 14:22:33")},
            {QStringLiteral("isenddate"), QStringLiteral("0")},
            {QStringLiteral("enddate"), QStringLiteral("2099-12-31 00:00:00")},
        };
        // The message names the column and its actual value, since the comparison alone would not
        // say which of the columns was wrong.
        for (const auto& [column, value] : expected)
            QVERIFY2(task[column] == value, qPrintable(column + QStringLiteral(": ") + task[column]));
    }

    void twoNewTasksGetDifferentIds()
    {
        const auto w = newWindow();
        // Both tasks come from the same window under a clock that stands still, so an id kept from
        // the first task or derived from the time would show up as a duplicate.
        for (const QString& name : {QStringLiteral("一"), QStringLiteral("二")}) {
            click(*w, "btnNew");
            type(*w, "edtTaskName", name);
            type(*w, "edtTaskProc", QStringLiteral("usp_clean"));
            click(*w, "btnSave");
        }
        const auto saved = savedTasks();
        QCOMPARE(saved.size(), std::size_t(2));
        QCOMPARE(saved.at(0).at(QStringLiteral("taskID")).size(), 36);
        QCOMPARE(saved.at(1).at(QStringLiteral("taskID")).size(), 36);
        QVERIFY(saved.at(0).at(QStringLiteral("taskID")) != saved.at(1).at(QStringLiteral("taskID")));
        QCOMPARE(gridRows(*w), 2);
        QVERIFY(m_routed.isEmpty());
    }

    void saveRefusesIncompleteTasks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("proc");
        QTest::addColumn<QString>("message");
        // Name of the box that must have the focus after the refusal. It is empty for an unknown
        // procedure, where the test asks for no particular focus.
        QTest::addColumn<QString>("focus");
        QTest::newRow("no name") << QString() << QStringLiteral("usp_clean") << QStringLiteral("任务名称不能为空")
                                 << QStringLiteral("edtTaskName");
        // A text of blanks counts as no text, both for the name and for the procedure.
        QTest::newRow("blank name") << QStringLiteral("   ") << QStringLiteral("usp_clean")
                                    << QStringLiteral("任务名称不能为空") << QStringLiteral("edtTaskName");
        QTest::newRow("no procedure") << QStringLiteral("清理") << QString() << QStringLiteral("过程名称不能为空")
                                      << QStringLiteral("edtTaskProc");
        QTest::newRow("blank procedure") << QStringLiteral("清理") << QStringLiteral("  ")
                                         << QStringLiteral("过程名称不能为空") << QStringLiteral("edtTaskProc");
        QTest::newRow("unknown procedure") << QStringLiteral("清理") << QStringLiteral("usp_nothing")
                                           << QStringLiteral("当前数据库中没有该过程名，请重新录入") << QString();
        // Blanks are ignored when testing for emptiness, but not in the lookup: " usp_clean" is
        // another name than the registered "usp_clean".
        QTest::newRow("procedure with a leading blank")
            << QStringLiteral("清理") << QStringLiteral(" usp_clean")
            << QStringLiteral("当前数据库中没有该过程名，请重新录入") << QString();
        // With its quotes taken as part of the statement, the condition would read name='x' or
        // name<>'' and find usp_clean. As a plain name it matches nothing and is refused.
        QTest::newRow("quote cannot widen the lookup")
            << QStringLiteral("清理") << QStringLiteral("x' or name<>'")
            << QStringLiteral("当前数据库中没有该过程名，请重新录入") << QString();
    }

    void saveRefusesIncompleteTasks()
    {
        QFETCH(QString, name);
        QFETCH(QString, proc);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        const auto w = newWindow();
        // focusWidget() gives a control only while the application has an active window, so the
        // window must be shown and active before the focus can be checked.
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        click(*w, "btnNew");
        type(*w, "edtTaskName", name);
        type(*w, "edtTaskProc", proc);
        MessageBoxes::queueAnswer(QMessageBox::Ok);
        click(*w, "btnSave");
        // The lists must be equal, so exactly one message appears, even if more than one field is
        // at fault.
        QCOMPARE(MessageBoxes::answeredTexts(), QStringList{message});
        verifyState(*w, true);
        QVERIFY(savedTasks().empty());
        // The focus is polled for, as it may arrive only after pending events are handled.
        if (!focus.isEmpty())
            QTRY_COMPARE(QApplication::focusWidget(), child<QWidget>(*w, qPrintable(focus)));
        // Still editing: completing the task saves it.
        type(*w, "edtTaskName", QStringLiteral("清理"));
        type(*w, "edtTaskProc", QStringLiteral("usp_clean"));
        click(*w, "btnSave");
        QCOMPARE(savedTasks().size(), std::size_t(1));
        verifyState(*w, false);
    }

    void procedureNameIsLookedUpAsTyped_data()
    {
        QTest::addColumn<QString>("procedure");
        // The counterpart to the refusals above: odd names are accepted when they are registered
        // in just that form.
        QTest::newRow("quote") << QStringLiteral("usp_o'brien");
        QTest::newRow("leading blank") << QStringLiteral(" usp_padded");
        QTest::newRow("chinese") << QStringLiteral("过程_日结");
    }

    void procedureNameIsLookedUpAsTyped()
    {
        QFETCH(QString, procedure);
        addProcedure(procedure);
        const auto w = newWindow();
        click(*w, "btnNew");
        type(*w, "edtTaskName", QStringLiteral("任务"));
        type(*w, "edtTaskProc", procedure);
        click(*w, "btnSave");
        QVERIFY(MessageBoxes::answeredTexts().isEmpty());
        const auto saved = savedTasks();
        QCOMPARE(saved.size(), std::size_t(1));
        // The saved name is the typed one, including the leading blank of " usp_padded". Trimming
        // it would store a name that does not exist.
        QCOMPARE(saved.front().at(QStringLiteral("taskproc")), procedure);
    }

    void detailControlsWriteTheirColumns()
    {
        const auto w = newWindow();
        click(*w, "btnNew");
        type(*w, "edtTaskName", QStringLiteral("月结"));
        type(*w, "edtTaskProc", QStringLiteral("usp_clean"));
        type(*w, "edtMemo", QStringLiteral("每月两次"));
        child<QCheckBox>(*w, "chkIsActive")->setChecked(false);
        // Monthly frequency, yet a weekday is ticked below as well. Both are expected in the row:
        // the window saves each control as it stands and does not clear those the frequency leaves
        // unused.
        child<QRadioButton>(*w, "rbRunFreq3")->setChecked(true);
        child<QCheckBox>(*w, "chkWeek3")->setChecked(true);
        // The list starts at 0, so the index equals the day: index 15 stores 15 and index 31
        // stores 31.
        child<QComboBox>(*w, "cbMonthday2")->setCurrentIndex(15);
        child<QComboBox>(*w, "cbMonthday4")->setCurrentIndex(31);
        child<QRadioButton>(*w, "rbDayFreq1")->setChecked(true);
        child<QTimeEdit>(*w, "tmOnetime")->setTime(QTime(9, 30, 15));
        child<QSpinBox>(*w, "spnCycleInterval")->setValue(10);
        child<QComboBox>(*w, "cbCycletype")->setCurrentText(QStringLiteral("分钟"));
        child<QTimeEdit>(*w, "tmCyclestart")->setTime(QTime(6, 0, 0));
        child<QTimeEdit>(*w, "tmCyclestop")->setTime(QTime(22, 45, 0));
        child<QDateEdit>(*w, "dtBegindate")->setDate(QDate(2024, 4, 1));
        child<QCheckBox>(*w, "chkIsenddate")->setChecked(true);
        child<QDateEdit>(*w, "dtEnddate")->setDate(QDate(2024, 12, 31));
        click(*w, "btnSave");
        QVERIFY(MessageBoxes::answeredTexts().isEmpty());

        // A non-const copy, because operator[] of std::map is used below and needs one.
        auto task = savedTasks().at(0);
        const std::map<QString, QString> expected = {
            {QStringLiteral("memo"), QStringLiteral("每月两次")},
            {QStringLiteral("isActive"), QStringLiteral("0")},
            {QStringLiteral("RunFreq"), QStringLiteral("3")},
            {QStringLiteral("week2"), QStringLiteral("0")},
            {QStringLiteral("week3"), QStringLiteral("1")},
            {QStringLiteral("monthday1"), QStringLiteral("0")},
            {QStringLiteral("monthday2"), QStringLiteral("15")},
            {QStringLiteral("monthday4"), QStringLiteral("31")},
            {QStringLiteral("DayFreq"), QStringLiteral("1")},
            // Time boxes change the time of day only.
            {QStringLiteral("onetime"), QStringLiteral("2017-07-01 09:30:15")},
            {QStringLiteral("cycleInterval"), QStringLiteral("10")},
            {QStringLiteral("cycletype"), QStringLiteral("分钟")},
            {QStringLiteral("cyclestart"), QStringLiteral("2017-07-01 06:00:00")},
            {QStringLiteral("cyclestop"), QStringLiteral("2017-07-01 22:45:00")},
            // Date boxes change the date only.
            {QStringLiteral("begindate"), QStringLiteral("2024-04-01 14:22:33")},
            {QStringLiteral("isenddate"), QStringLiteral("1")},
            {QStringLiteral("enddate"), QStringLiteral("2024-12-31 00:00:00")},
        };
        for (const auto& [column, value] : expected)
            QVERIFY2(task[column] == value, qPrintable(column + QStringLiteral(": ") + task[column]));
    }

    void cycleTypeTakesFreeTextUpToItsSize()
    {
        const auto w = newWindow();
        click(*w, "btnNew");
        auto* unit = child<QComboBox>(*w, "cbCycletype");
        // Three suggestions and a free text: the same three units as cycleTypeChoices(), but the
        // box may be typed into.
        QCOMPARE(unit->count(), 3);
        QCOMPARE(unit->itemText(0), QStringLiteral("小时"));
        QCOMPARE(unit->itemText(1), QStringLiteral("分钟"));
        QCOMPARE(unit->itemText(2), QStringLiteral("秒钟"));
        QVERIFY(unit->isEditable());
        // Eight bytes of the code page: four Chinese characters fit, a fifth does not.
        unit->lineEdit()->clear();
        // insert() checks the result against the limit as typing does, which setText would not.
        // Four characters of two bytes each make 8 bytes and fit; a fifth would make 10 and is
        // dropped whole.
        unit->lineEdit()->insert(QStringLiteral("每隔一天"));
        unit->lineEdit()->insert(QStringLiteral("多"));
        QCOMPARE(unit->currentText(), QStringLiteral("每隔一天"));
        type(*w, "edtTaskName", QStringLiteral("自定义"));
        type(*w, "edtTaskProc", QStringLiteral("usp_clean"));
        click(*w, "btnSave");
        // The free text reaches the table unchanged, so readers of cycletype may meet other values
        // than the three units.
        QCOMPARE(savedTasks().at(0).at(QStringLiteral("cycletype")), QStringLiteral("每隔一天"));
        // Month days are a choice of 0 to 31 only.
        auto* day = child<QComboBox>(*w, "cbMonthday1");
        QVERIFY(!day->isEditable());
        QCOMPARE(day->count(), 32);
        QCOMPARE(day->itemText(0), QStringLiteral("0"));
        QCOMPARE(day->itemText(31), QStringLiteral("31"));
    }

    void editingKeepsWhatWasNotTouched()
    {
        // A daily task with weekday flags and a month day set, and with the remaining columns
        // NULL. Both are easily lost by an editor that writes back whatever its controls show.
        addTask(QStringLiteral("旧任务"),
                QStringLiteral("isActive, isrun, lastruntime, RunFreq, week2, week6, monthday3, DayFreq, onetime, "
                               "cycletype, cycleInterval, begindate, isenddate, enddate"),
                QStringLiteral("1, 1, '2023-01-02 03:04:05', 1, 1, 1, 17, 1, '2017-07-01 08:15:00', '小时', 2, "
                               "'2023-01-01 10:11:12', 1, '2023-06-30 00:00:00'"));
        // Taken before the window opens, as the reference for every column that neither the user
        // nor the outside update changes.
        const auto before = savedTasks().at(0);
        const auto w = newWindow();
        QCOMPARE(child<QLineEdit>(*w, "edtTaskName")->text(), QStringLiteral("旧任务"));
        click(*w, "btnEdit");
        verifyState(*w, true);
        QCOMPARE(child<QTabWidget>(*w, "PageControl1")->currentIndex(), 1);
        type(*w, "edtTaskName", QStringLiteral("新名字"));
        // The task service may have run it in the meantime.
        exec(QStringLiteral("update ar_tasklist set isrun = 0, lastruntime = '2024-02-02 02:02:02'"));
        click(*w, "btnSave");
        QVERIFY(m_routed.isEmpty());
        verifyState(*w, false);

        auto after = savedTasks().at(0);
        QCOMPARE(after[QStringLiteral("taskname")], QStringLiteral("新名字"));
        // The values written while the window was editing, not those it had read (1 and
        // 2023-01-02). Writing them back would undo what the service recorded.
        QCOMPARE(after[QStringLiteral("isrun")], QStringLiteral("0"));
        QCOMPARE(after[QStringLiteral("lastruntime")], QStringLiteral("2024-02-02 02:02:02"));
        // Leaves out the three columns checked above and compares all the others with the row as
        // it was.
        for (const auto& [column, value] : before) {
            if (column == QStringLiteral("taskname") || column == QStringLiteral("isrun")
                || column == QStringLiteral("lastruntime"))
                continue;
            // Columns held NULL stay NULL; weekday flags and month days of a daily task stay.
            QVERIFY2(after[column] == value, qPrintable(column + QStringLiteral(": ") + after[column]));
        }
        QCOMPARE(savedTasks().size(), std::size_t(1));
    }

    void cancelDropsThePendingTask()
    {
        // One stored task, so that there is something to return to: after each Cancel the detail
        // page must show it again, not the dropped text.
        addTask(QStringLiteral("保留"));
        const auto before = savedTasks();
        const auto w = newWindow();
        click(*w, "btnEdit");
        type(*w, "edtTaskName", QStringLiteral("改了又不要"));
        click(*w, "btnCancel");
        verifyState(*w, false);
        // Cancel ends the editing but stays on the detail page, as a successful save does.
        QCOMPARE(child<QTabWidget>(*w, "PageControl1")->currentIndex(), 1);
        QCOMPARE(child<QLineEdit>(*w, "edtTaskName")->text(), QStringLiteral("保留"));

        click(*w, "btnNew");
        type(*w, "edtTaskName", QStringLiteral("不要的新任务"));
        // Everything needed for a save is filled in, so it is Cancel alone that keeps the row out
        // of the table.
        type(*w, "edtTaskProc", QStringLiteral("usp_clean"));
        click(*w, "btnCancel");
        verifyState(*w, false);
        QCOMPARE(child<QLineEdit>(*w, "edtTaskName")->text(), QStringLiteral("保留"));
        QCOMPARE(savedTasks(), before);
        QCOMPARE(gridRows(*w), 1);
    }

    void editOnAnEmptyListStartsANewTask()
    {
        const auto w = newWindow();
        QCOMPARE(gridRows(*w), 0);
        // With no row to edit, Edit behaves as New does: it loads the defaults, visible in the
        // second DayFreq choice, and the save inserts a row with a GUID.
        click(*w, "btnEdit");
        verifyState(*w, true);
        QCOMPARE(child<QRadioButton>(*w, "rbDayFreq2")->isChecked(), true);
        type(*w, "edtTaskName", QStringLiteral("第一个"));
        type(*w, "edtTaskProc", QStringLiteral("usp_clean"));
        click(*w, "btnSave");
        const auto saved = savedTasks();
        QCOMPARE(saved.size(), std::size_t(1));
        QCOMPARE(saved.front().at(QStringLiteral("taskID")).size(), 36);
        QCOMPARE(saved.front().at(QStringLiteral("RunFreq")), QStringLiteral("1"));
    }

    void deleteAsksFirst()
    {
        addTask(QStringLiteral("一"));
        addTask(QStringLiteral("二"));
        const auto w = newWindow();
        // The second row, to show that the selected task is deleted and not the first one.
        selectRow(*w, 1);
        QCOMPARE(child<QLineEdit>(*w, "edtTaskName")->text(), QStringLiteral("二"));

        MessageBoxes::queueAnswer(QMessageBox::Cancel);
        click(*w, "btndelete");
        QCOMPARE(MessageBoxes::answeredTexts(), QStringList{QStringLiteral("是否确认删除")});
        // Declining leaves both rows in the table.
        QCOMPARE(savedTasks().size(), std::size_t(2));

        MessageBoxes::queueAnswer(QMessageBox::Ok);
        click(*w, "btndelete");
        auto saved = savedTasks();
        QCOMPARE(saved.size(), std::size_t(1));
        QCOMPARE(saved.front().at(QStringLiteral("taskname")), QStringLiteral("一"));
        QCOMPARE(gridRows(*w), 1);
        // One row is left, so the button stays enabled and the remaining task moves to the detail
        // page.
        QVERIFY(child<QPushButton>(*w, "btndelete")->isEnabled());
        QCOMPARE(child<QLineEdit>(*w, "edtTaskName")->text(), QStringLiteral("一"));

        // Emptying the list disables 删除 until an editing cycle ends.
        MessageBoxes::queueAnswer(QMessageBox::Ok);
        click(*w, "btndelete");
        QVERIFY(savedTasks().empty());
        QCOMPARE(gridRows(*w), 0);
        QVERIFY(!child<QPushButton>(*w, "btndelete")->isEnabled());
        QCOMPARE(child<QLineEdit>(*w, "edtTaskName")->text(), QString());
        // New followed by Cancel is the shortest editing cycle. It enables the button again
        // although the list is still empty.
        click(*w, "btnNew");
        click(*w, "btnCancel");
        QVERIFY(child<QPushButton>(*w, "btndelete")->isEnabled());
        QVERIFY(m_routed.isEmpty());
    }

    void refreshRereadsAndGoesToTheFirstTask()
    {
        addTask(QStringLiteral("一"));
        addTask(QStringLiteral("二"));
        const auto w = newWindow();
        selectRow(*w, 1);
        // Added through another connection, so the window cannot know of it until it reads the
        // list again.
        addTask(QStringLiteral("三"));
        click(*w, "btnRefresh");
        QCOMPARE(gridRows(*w), 3);
        // The selection goes back to the top instead of staying on the second row.
        QCOMPARE(child<QTableView>(*w, "DBGridEh1")->currentIndex().row(), 0);
        QCOMPARE(child<QLineEdit>(*w, "edtTaskName")->text(), QStringLiteral("一"));
        QVERIFY(MessageBoxes::answeredTexts().isEmpty());
        // The running flag and the last run stay out of sight after a re-read.
        auto* grid = child<QTableView>(*w, "DBGridEh1");
        // Finds the columns by their titles, so the check does not depend on their position. It
        // also fails if any other column is hidden.
        for (int column = 0; column < grid->model()->columnCount(); ++column) {
            const QString title = grid->model()->headerData(column, Qt::Horizontal).toString();
            const bool hidden = title == QStringLiteral("是否运行中") || title == QStringLiteral("最后运行时间");
            QCOMPARE(grid->isColumnHidden(column), hidden);
        }
        QCOMPARE(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(grid->selectionBehavior(), QAbstractItemView::SelectRows);
    }

    void refreshFailureGoesToTheTaskLog()
    {
        addTask(QStringLiteral("一"));
        const auto w = newWindow();
        // Takes the table away under an open list, so that the next read fails in the database.
        exec(QStringLiteral("drop table ar_tasklist"));
        click(*w, "btnRefresh");
        QVERIFY(MessageBoxes::answeredTexts().isEmpty());
        QVERIFY(m_routed.isEmpty());
        // A failed refresh does not keep the old rows: the list counts as closed and is empty, and
        // New is refused again as it was before the first opening.
        QVERIFY(!w->listOpen());
        QCOMPARE(gridRows(*w), 0);
        const QString log = taskLog();
        // The log line holds a fixed text; the next check looks for the table name, which shows
        // that the cause is logged too.
        QVERIFY2(log.contains(QStringLiteral("]  :执行SQL失败")), qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("ar_tasklist")), qPrintable(log));

        MessageBoxes::queueAnswer(QMessageBox::Ok);
        click(*w, "btnNew");
        QCOMPARE(MessageBoxes::answeredTexts(), QStringList{QStringLiteral("请先打开任务！")});
    }

    void openingFailureAtCreationGoesToTheTaskLog()
    {
        // The connection itself succeeds here, only the table is missing. That is why no box
        // appears, unlike in failedConnectionRefusesTheList.
        exec(QStringLiteral("drop table ar_tasklist"));
        const auto w = newWindow();
        QVERIFY(MessageBoxes::answeredTexts().isEmpty());
        QVERIFY(!w->listOpen());
        QCOMPARE(child<QPushButton>(*w, "btnRefresh")->text(), QStringLiteral("打开任务"));
        QVERIFY(taskLog().contains(QStringLiteral("执行SQL失败")));
        // Once the table is there, 打开任务 opens it.
        {
            // The table is put back through a connection of its own; the window keeps the one it
            // has and finds the table on the next click.
            SqliteConnection c(dbPath(), false);
            c.open();
            installMissingTables(c, SqlDialect::Sqlite);
        }
        click(*w, "btnRefresh");
        QVERIFY(w->listOpen());
        QCOMPARE(child<QPushButton>(*w, "btnRefresh")->text(), QStringLiteral("刷新"));
    }

    void failedPostKeepsThePendingTask()
    {
        const auto w = newWindow();
        click(*w, "btnNew");
        type(*w, "edtTaskName", QStringLiteral("重试"));
        type(*w, "edtTaskProc", QStringLiteral("usp_clean"));
        // Dropped only after editing has begun. Name and procedure are valid, so the save gets
        // past its checks and fails in the insert.
        exec(QStringLiteral("drop table ar_tasklist"));
        click(*w, "btnSave");
        QCOMPARE(m_routed.size(), 1);
        QVERIFY2(m_routed.front().contains(QStringLiteral("ar_tasklist")), qPrintable(m_routed.front()));
        QVERIFY(MessageBoxes::answeredTexts().isEmpty());
        // Still editing with the text in place, so the user can try again without typing it anew.
        verifyState(*w, true);
        QCOMPARE(child<QLineEdit>(*w, "edtTaskName")->text(), QStringLiteral("重试"));

        {
            SqliteConnection c(dbPath(), false);
            c.open();
            installMissingTables(c, SqlDialect::Sqlite);
        }
        click(*w, "btnSave");
        // Still the one message from the first attempt: the second save adds none.
        QCOMPARE(m_routed.size(), 1);
        verifyState(*w, false);
        QCOMPARE(savedTasks().size(), std::size_t(1));
        QCOMPARE(savedTasks().front().at(QStringLiteral("taskname")), QStringLiteral("重试"));
    }

    void failedDeleteKeepsTheList()
    {
        addTask(QStringLiteral("一"));
        const auto w = newWindow();
        exec(QStringLiteral("drop table ar_tasklist"));
        MessageBoxes::queueAnswer(QMessageBox::Ok);
        click(*w, "btndelete");
        QCOMPARE(m_routed.size(), 1);
        // The row stays on screen because a failed delete does not read the list again. A read
        // would fail too and close the list.
        QCOMPARE(gridRows(*w), 1);
        QVERIFY(w->listOpen());
        verifyState(*w, false);
    }

    void doubleClickShowsTheTaskReadOnly()
    {
        addTask(QStringLiteral("一"));
        const auto w = newWindow();
        // The handler is called directly instead of sending mouse events to the grid.
        w->DBGridEh1DblClick();
        auto* pages = child<QTabWidget>(*w, "PageControl1");
        QCOMPARE(pages->currentIndex(), 1);
        // The page is shown although its tab is disabled: a user cannot get there by clicking the
        // tab, only the window itself switches to it.
        QVERIFY(!pages->isTabEnabled(1));
        QVERIFY(!child<QLineEdit>(*w, "edtTaskName")->isEnabled());
        QCOMPARE(child<QLineEdit>(*w, "edtTaskName")->text(), QStringLiteral("一"));
    }

    void closingDropsAnUnsavedTask()
    {
        const auto w = newWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        click(*w, "btnNew");
        type(*w, "edtTaskName", QStringLiteral("未保存"));
        type(*w, "edtTaskProc", QStringLiteral("usp_clean"));
        // The task is complete and could be saved. Closing drops it all the same, without a
        // question and without a row.
        click(*w, "Button5");
        QVERIFY(!w->isVisible());
        QVERIFY(MessageBoxes::answeredTexts().isEmpty());
        QVERIFY(savedTasks().empty());
    }

    // Esc in any box, on the list or on the window itself leaves the window open and the task
    // pending; the close box still closes it, modal as the main window runs it.
    void escapeNeverClosesTheWindow()
    {
        addTask(QStringLiteral("一"));
        const auto w = newWindow();
        // The results are kept in variables and checked after exec(). A failing check inside the
        // lambda would return before close(), and the window's event loop would not end.
        bool visibleAfterEscapes = false;
        bool editingAfterEscapes = false;
        QString nameAfterEscapes;
        // Queued now, but it runs only once exec() below has started the event loop, so the keys
        // reach the window while it is modal.
        QTimer::singleShot(0, w.get(), [&] {
            // Esc is sent once while browsing, then while editing to boxes of different kinds, to
            // a box on another page and to the window itself.
            QTest::keyClick(child<QTableView>(*w, "DBGridEh1"), Qt::Key_Escape);
            click(*w, "btnNew");
            auto* name = child<QLineEdit>(*w, "edtTaskName");
            name->setFocus();
            QTest::keyClicks(name, QStringLiteral("pending"));
            QTest::keyClick(name, Qt::Key_Escape);
            QTest::keyClick(child<QLineEdit>(*w, "edtTaskProc"), Qt::Key_Escape);
            QTest::keyClick(child<QDateEdit>(*w, "dtBegindate"), Qt::Key_Escape);
            QTest::keyClick(child<QLineEdit>(*w, "Edit1"), Qt::Key_Escape);
            QTest::keyClick(w.get(), Qt::Key_Escape);
            visibleAfterEscapes = w->isVisible();
            editingAfterEscapes = w->editing();
            nameAfterEscapes = name->text();
            // Ends exec(); without it the test would wait here for a user.
            w->close();
        });
        const int result = w->exec();
        QVERIFY(visibleAfterEscapes);
        QVERIFY(editingAfterEscapes);
        QCOMPARE(nameAfterEscapes, QStringLiteral("pending"));
        // close() ends the dialog as rejected, and the one row counted below is the task added at
        // the start, so nothing was saved.
        QCOMPARE(result, int(QDialog::Rejected));
        QVERIFY(!w->isVisible());
        QCOMPARE(savedTasks().size(), std::size_t(1));
    }

    // Someone else deleted or changed the row being edited: the save is a failed post (routed,
    // still editing, the edit kept on screen) and the row stays as the other one left it.
    void editOfAVanishedOrChangedRowIsAFailedPost_data()
    {
        QTest::addColumn<QString>("meanwhile");
        // Number of rows after the outside change. It also tells the test whether there is a row
        // left to edit again.
        QTest::addColumn<int>("rowsLeft");
        QTest::newRow("deleted") << QStringLiteral("delete from ar_tasklist") << 0;
        QTest::newRow("name changed") << QStringLiteral("update ar_tasklist set taskname='别人改的'") << 1;
    }
    void editOfAVanishedOrChangedRowIsAFailedPost()
    {
        QFETCH(QString, meanwhile);
        QFETCH(int, rowsLeft);
        addTask(QStringLiteral("旧任务"));
        const auto w = newWindow();
        click(*w, "btnEdit");
        type(*w, "edtTaskName", QStringLiteral("我的名字"));
        // Comes after Edit, so the window holds values that no longer match the row. The update
        // compares the old name and finds nothing to write.
        exec(meanwhile);
        const auto before = savedTasks();
        click(*w, "btnSave");
        QCOMPARE(m_routed, QStringList{QStringLiteral("该任务已被删除或已被他人修改，本次修改没有保存，请刷新后重新修改")});
        QVERIFY(MessageBoxes::answeredTexts().isEmpty());
        verifyState(*w, true);
        QCOMPARE(child<QLineEdit>(*w, "edtTaskName")->text(), QStringLiteral("我的名字"));
        QCOMPARE(savedTasks(), before);
        QCOMPARE(savedTasks().size(), std::size_t(rowsLeft));

        // Cancel, re-read, and the edit goes through on the row as it is now.
        click(*w, "btnCancel");
        click(*w, "btnRefresh");
        // Nothing is left to edit in this case: on an empty list, Edit would start a new task.
        if (rowsLeft == 0)
            return;
        click(*w, "btnEdit");
        type(*w, "edtTaskName", QStringLiteral("我的名字"));
        click(*w, "btnSave");
        // Only the message from the first save. After the refresh the edit is measured against the
        // current name, so this one passes.
        QCOMPARE(m_routed.size(), 1);
        verifyState(*w, false);
        QCOMPARE(savedTasks().front().at(QStringLiteral("taskname")), QStringLiteral("我的名字"));
    }

    void deleteOfAVanishedRowIsRouted()
    {
        addTask(QStringLiteral("一"));
        const auto w = newWindow();
        exec(QStringLiteral("delete from ar_tasklist"));
        MessageBoxes::queueAnswer(QMessageBox::Ok);
        click(*w, "btndelete");
        QCOMPARE(m_routed, QStringList{QStringLiteral("该任务已被删除，请刷新任务列表")});
        // The vanished row is still listed, as no read follows the failed delete. The message asks
        // the user to refresh.
        QCOMPARE(gridRows(*w), 1);
        verifyState(*w, false);
    }

    // Saving an edit of the name writes the name only: date-times with fractions of a second,
    // and every other column, stay byte for byte as stored.
    void editWritesOnlyWhatTheUserChanged()
    {
        // Fractions of one and of three digits, and a memo with blanks at both ends. Reading these
        // into the controls and writing them back would cut or reformat them.
        addTask(QStringLiteral("旧任务"),
                QStringLiteral("begindate, enddate, onetime, cyclestart, cyclestop, lastruntime, memo"),
                QStringLiteral("'2023-01-01 10:11:12.345', '2030-06-30 23:59:59.997', '2017-07-01 08:15:00.250', "
                               "'2017-07-01 01:00:00.5', '2017-07-01 23:00:00', '2024-02-02 02:02:02.123', '  说明  '"));
        const auto w = newWindow();
        click(*w, "btnEdit");
        type(*w, "edtTaskName", QStringLiteral("新名字"));
        click(*w, "btnSave");
        QVERIFY(m_routed.isEmpty());
        verifyState(*w, false);

        const auto after = savedTasks().at(0);
        QCOMPARE(after.at(QStringLiteral("taskname")), QStringLiteral("新名字"));
        QCOMPARE(after.at(QStringLiteral("begindate")), QStringLiteral("2023-01-01 10:11:12.345"));
        QCOMPARE(after.at(QStringLiteral("enddate")), QStringLiteral("2030-06-30 23:59:59.997"));
        QCOMPARE(after.at(QStringLiteral("onetime")), QStringLiteral("2017-07-01 08:15:00.250"));
        QCOMPARE(after.at(QStringLiteral("cyclestart")), QStringLiteral("2017-07-01 01:00:00.5"));
        QCOMPARE(after.at(QStringLiteral("cyclestop")), QStringLiteral("2017-07-01 23:00:00"));
        QCOMPARE(after.at(QStringLiteral("lastruntime")), QStringLiteral("2024-02-02 02:02:02.123"));
        QCOMPARE(after.at(QStringLiteral("memo")), QStringLiteral("  说明  "));
        // NULL although the page has controls for the frequency: showing a task must not count as
        // changing it.
        QCOMPARE(after.at(QStringLiteral("RunFreq")), QStringLiteral("NULL"));
        QCOMPARE(after.at(QStringLiteral("taskID")), QStringLiteral("ID-旧任务"));
    }

    void settingsAreSavedAfterConfirmation()
    {
        // The raw bytes, so that after a declined question even a rewrite with equal settings but
        // another layout would be noticed.
        const QByteArray original = m_dir->read(QStringLiteral("system.ini"));
        const auto w = newWindow();
        type(*w, "Edit1", QStringLiteral("10.0.0.5"));
        type(*w, "Edit2", QStringLiteral("zy_new"));
        type(*w, "Edit3", QStringLiteral("operator"));
        // A semicolon and a quote in the password have to survive being written to the file and
        // read back.
        type(*w, "Edit4", QStringLiteral("p;w'd"));

        MessageBoxes::queueAnswer(QMessageBox::Cancel);
        click(*w, "Button1");
        QCOMPARE(MessageBoxes::answeredTexts(), QStringList{QStringLiteral("是否确认修改")});
        QCOMPARE(m_dir->read(QStringLiteral("system.ini")), original);

        MessageBoxes::reset();
        // Two answers for two boxes: the question, then the notice that the settings were saved.
        MessageBoxes::queueAnswer(QMessageBox::Ok);
        MessageBoxes::queueAnswer(QMessageBox::Ok);
        click(*w, "Button1");
        QCOMPARE(MessageBoxes::answeredTexts(),
                 QStringList({QStringLiteral("是否确认修改"), QStringLiteral("保存成功")}));
        QStringList stored;
        // Read back through the configuration and not from the file text, so the check covers
        // writing and reading together.
        Config().ReadSettings(stored);
        QCOMPARE(stored, QStringList({QStringLiteral("10.0.0.5"), QStringLiteral("zy_new"),
                                      QStringLiteral("operator"), QStringLiteral("p;w'd"), QStringLiteral("1")}));
        // Nothing reopens: the data module and the open list go on as they were.
        QCOMPARE(m_dm->Database, QStringLiteral("zy_sos.db"));
        // The saved settings name another database, but the refresh succeeds because the data
        // module goes on using the connection it has.
        click(*w, "btnRefresh");
        QVERIFY(w->listOpen());
        QVERIFY(m_routed.isEmpty());
    }

    void failedSettingsWriteIsRouted()
    {
        const auto w = newWindow();
        // A folder in place of the file makes the write fail, because a folder cannot be opened
        // for writing.
        QVERIFY(QFile::remove(m_dir->file(QStringLiteral("system.ini"))));
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("system.ini")));
        MessageBoxes::queueAnswer(QMessageBox::Ok);
        // A spare answer. Should the window wrongly report success, that box would be answered and
        // its text would show up in the comparison below.
        MessageBoxes::queueAnswer(QMessageBox::Ok);
        click(*w, "Button1");
        QCOMPARE(MessageBoxes::answeredTexts(), QStringList{QStringLiteral("是否确认修改")});
        QCOMPARE(m_routed.size(), 1);
        QVERIFY(m_routed.front().contains(QStringLiteral("system.ini")));
        // Throws away the answer that was not used.
        MessageBoxes::reset();
    }

    void startServiceChecksTheFileFirst_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("line");
        QTest::newRow("empty") << QString() << QStringLiteral("请选择要启动的服务文件");
        // Only a really empty box gets the "please choose" line. Blanks are taken as a file name,
        // and no such file exists.
        QTest::newRow("blanks") << QStringLiteral("   ") << QStringLiteral("录入的文件不存在，请重新选择");
        QTest::newRow("missing") << QStringLiteral("/nonexistent/TolvTaskSvr")
                                 << QStringLiteral("录入的文件不存在，请重新选择");
        // The path exists but is a folder, so checking for existence alone would not be enough.
        QTest::newRow("folder") << QStringLiteral("/") << QStringLiteral("录入的文件不存在，请重新选择");
    }

    void startServiceChecksTheFileFirst()
    {
        QFETCH(QString, file);
        QFETCH(QString, line);
        const auto w = newWindow();
        type(*w, "edt_svrfile", file);
        click(*w, "Button2");
        QCOMPARE(child<QPlainTextEdit>(*w, "mm_svr")->toPlainText(), line);
        // The check comes before any request to the service manager: neither a service is created
        // nor a start attempted.
        QVERIFY(m_services->created.empty());
        QCOMPARE(m_services->starts, 0);
    }

    void startServiceUsesTheFixedNames()
    {
        const QString exe = m_dir->file(QStringLiteral("TolvTaskSvr"));
        // The file only has to exist; with the double in place nothing runs it.
        m_dir->write(QStringLiteral("TolvTaskSvr"), "#!/bin/sh\n");
        const auto w = newWindow();
        // The name box is meant for stopping and querying. Installing ignores it and uses the
        // fixed service and display names, as the checks below show.
        type(*w, "edt_Svrname", QStringLiteral("SomethingElse"));
        type(*w, "edt_svrfile", exe);
        click(*w, "Button2");
        QCOMPARE(m_services->created.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(m_services->created.front().name), QStringLiteral("TolvaneTaskSvr"));
        QCOMPARE(QString::fromStdString(m_services->created.front().display), QStringLiteral("岚舟任务服务"));
        QCOMPARE(QString::fromStdString(m_services->created.front().path), exe);
        // Two lines in this order: the service is created first and started afterwards.
        QCOMPARE(child<QPlainTextEdit>(*w, "mm_svr")->toPlainText(),
                 QStringLiteral("服务安装成功\n服务启动成功"));
    }

    void stopTrimsAndQueryTakesTheNameAsTyped()
    {
        const auto w = newWindow();
        type(*w, "edt_Svrname", QStringLiteral("  TolvaneTaskSvr "));
        click(*w, "Button4");
        // The query passes the blanks on, both to the service manager and into the line it writes.
        QCOMPARE(m_services->opened, std::vector<std::string>{"  TolvaneTaskSvr "});
        QCOMPARE(child<QPlainTextEdit>(*w, "mm_svr")->toPlainText(), QStringLiteral("  TolvaneTaskSvr 运行中..."));

        // Forgets the name from the query, so that the next comparison sees only what the stop
        // button asked for.
        m_services->opened.clear();
        click(*w, "Button3");
        // The list holds a single entry: stopping and removing share one opened handle, under the
        // trimmed name.
        QCOMPARE(m_services->opened, std::vector<std::string>{"TolvaneTaskSvr"});
        QCOMPARE(m_services->stops, 1);
        QCOMPARE(m_services->deletes, 1);
        // Only the end of the text is checked, whatever the query wrote before it.
        QVERIFY(child<QPlainTextEdit>(*w, "mm_svr")->toPlainText().endsWith(
            QStringLiteral("TolvaneTaskSvr 服务已停止\nTolvaneTaskSvr 卸载服务成功")));
    }

    void browseFillsTheServiceFile()
    {
        const auto w = newWindow();
        QString startedIn;
        // Replaces the file dialog, which would wait for a user. It records the folder it is
        // given, expected to be the application folder.
        w->setFilePicker([&startedIn](QWidget*, const QString& folder) {
            startedIn = folder;
            return QStringLiteral("/opt/tasks/TolvTaskSvr");
        });
        click(*w, "SpeedButton1");
        QCOMPARE(child<QLineEdit>(*w, "edt_svrfile")->text(), QStringLiteral("/opt/tasks/TolvTaskSvr"));
        QCOMPARE(startedIn, Config().appFolder());
        // An empty path is how the picker reports a cancelled choice. The file chosen before must
        // then stay in the box.
        w->setFilePicker([](QWidget*, const QString&) { return QString(); });
        click(*w, "SpeedButton1");
        QCOMPARE(child<QLineEdit>(*w, "edt_svrfile")->text(), QStringLiteral("/opt/tasks/TolvTaskSvr"));
    }

    // Writes the pictures of the list and detail pages for the documentation when
    // BATHSRV_SCREENSHOTS names a folder; otherwise nothing to do.
    void screenshots()
    {
        const QString folder = qEnvironmentVariable("BATHSRV_SCREENSHOTS");
        // Skipped, not failed, so an ordinary test run leaves no pictures behind.
        if (folder.isEmpty())
            QSKIP("BATHSRV_SCREENSHOTS not set");
        // Registers the procedures named by the sample tasks below, next to the usp_clean from
        // init().
        addProcedure(QStringLiteral("usp_daily_close"));
        addProcedure(QStringLiteral("usp_purge_bills"));
        addProcedure(QStringLiteral("usp_member_points"));
        addTask(QStringLiteral("夜间日结"),
                QStringLiteral("isActive, RunFreq, DayFreq, onetime, cycletype, cycleInterval, cyclestart, "
                               "cyclestop, begindate, isenddate, enddate, memo, monthday1, monthday2, monthday3, "
                               "monthday4, week1, week2, week3, week4, week5, week6, week7"),
                QStringLiteral("1, 1, 1, '2017-07-01 02:30:00', '秒钟', 5, '2017-07-01 01:00:00', "
                               "'2017-07-01 23:00:00', '2024-01-01 09:00:00', 0, '2099-12-31', "
                               "'每天凌晨结算前一天的营业数据', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0"),
                QStringLiteral("usp_daily_close"));
        addTask(QStringLiteral("清理过期挂单"),
                QStringLiteral("isActive, RunFreq, DayFreq, onetime, cycletype, cycleInterval, cyclestart, "
                               "cyclestop, begindate, isenddate, enddate, memo, monthday1, monthday2, monthday3, "
                               "monthday4, week1, week2, week3, week4, week5, week6, week7"),
                QStringLiteral("1, 2, 2, '2017-07-01 08:00:00', '分钟', 30, '2017-07-01 10:00:00', "
                               "'2017-07-01 23:30:00', '2024-02-15 00:00:00', 1, '2025-12-31', "
                               "'营业时间内每半小时清理一次', 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0"),
                QStringLiteral("usp_purge_bills"));
        addTask(QStringLiteral("月初会员积分"),
                QStringLiteral("isActive, RunFreq, DayFreq, onetime, cycletype, cycleInterval, cyclestart, "
                               "cyclestop, begindate, isenddate, enddate, memo, monthday1, monthday2, monthday3, "
                               "monthday4, week1, week2, week3, week4, week5, week6, week7"),
                QStringLiteral("0, 3, 1, '2017-07-01 06:00:00', '小时', 1, '2017-07-01 01:00:00', "
                               "'2017-07-01 23:00:00', '2024-03-01 00:00:00', 0, '2099-12-31', "
                               "'每月1号和16号核算积分', 1, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0"),
                QStringLiteral("usp_member_points"));
        const auto w = newWindow();
        // The window starts maximised, and the pictures should have the same size everywhere, so
        // that state is removed before it is resized to 1200 by 700.
        w->setWindowState(Qt::WindowNoState);
        w->show();
        w->resize(1200, 700);
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        // Leaves time for the layout and painting to settle before the window is grabbed. The same
        // wait follows the switch to the detail page.
        QTest::qWait(50);
        QDir().mkpath(folder);
        QVERIFY(w->grab().save(QDir(folder).filePath(QStringLiteral("task_editor_list.png"))));
        // The second task is the weekly one with an end date, so the detail picture shows more of
        // the page in use.
        selectRow(*w, 1);
        click(*w, "btnEdit");
        QTest::qWait(50);
        QVERIFY(w->grab().save(QDir(folder).filePath(QStringLiteral("task_editor_detail.png"))));
        click(*w, "btnCancel");
    }
};

// Widgets need a QApplication, which this main provides since the QtWidgets headers are included.
QTEST_MAIN(TaskEditorWindowTest)
#include "tst_task_editor_window.moc"
