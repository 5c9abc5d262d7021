// Services as systemd units. systemd itself cannot run here, so a small stand-in for systemctl
// (a shell script keeping unit states in files) answers; the unit files, the argument lists
// and the refusals are the real ones.
#include <QtGlobal>

#ifdef Q_OS_LINUX

#include "platform/systemd_service_manager_linux.h"
#include "tasks/task_service_control.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace bathsrv;
using namespace bathsrv::platform;

// Exercises a systemd-backed service manager and the TaskServiceControl layered on it, without a
// running systemd. Each test that needs an environment builds its own FakeSystemd: a temporary
// tree holding a unit folder, a runtime marker, a state folder and a shell script in place of
// systemctl. Tests plant marker files in the state folder to shape the script's answers, then
// drive the manager or the control. They judge the outcome by return values, reported lines, the
// files left in the unit folder and the script's log of calls. Outside Linux the program only
// returns success.
Q_DECLARE_METATYPE(bathsrv::TaskServiceTexts)

namespace {

// The state folder replaces %1 and the unit folder %2. Every call is logged with its full argument
// list before anything is shifted off, so tests can compare exact command lines. A fail-<command>
// marker makes that command exit 1 before it has any effect. The positions are fixed by the
// manager's argument order: in "show -p LIST -- UNIT" the unit is $4 once the command is shifted
// off, in "start --no-block -- UNIT" it is $3 and in "enable -- UNIT" it is $2. Changing the
// manager's arguments means changing these too.
const char* const kFakeSystemctl = R"(#!/bin/sh
D='%1'
U='%2'
printf '%s\n' "$*" >> "$D/calls.log"
[ "$1" = "--no-ask-password" ] && shift
cmd="$1"; shift
[ -e "$D/fail-$cmd" ] && exit 1
known() { [ -e "$U/$1" ] || [ -e "$D/foreign-$1" ]; }
case "$cmd" in
show)
  unit="$4"
  if [ -e "$D/foreign-$unit" ]; then frag="/lib/systemd/system/$unit"; elif [ -e "$U/$unit" ]; then frag="$U/$unit"; else
    printf 'LoadState=not-found\nActiveState=inactive\nSubState=dead\nFragmentPath=\n'; exit 0; fi
  active=inactive; [ -e "$D/active-$unit" ] && active=$(cat "$D/active-$unit")
  freezer=running; [ -e "$D/freezer-$unit" ] && freezer=$(cat "$D/freezer-$unit")
  load=loaded; [ -e "$D/load-$unit" ] && load=$(cat "$D/load-$unit")
  file=disabled; { [ -e "$D/enabled-$unit" ] || [ -e "$D/foreign-$unit" ]; } && file=enabled
  [ -e "$D/unitfile-$unit" ] && file=$(cat "$D/unitfile-$unit")
  printf 'LoadState=%s\nActiveState=%s\nSubState=x\nFreezerState=%s\nFragmentPath=%s\nUnitFileState=%s\n' "$load" "$active" "$freezer" "$frag" "$file" ;;
daemon-reload) ;;
enable) known "$2" || exit 5; touch "$D/enabled-$2" ;;
disable) rm -f "$D/enabled-$2" ;;
start) known "$3" || exit 5; echo active > "$D/active-$3" ;;
stop) known "$3" || exit 5; echo inactive > "$D/active-$3" ;;
*) exit 1 ;;
esac
)";

// Owns the temporary tree, which QTemporaryDir deletes when the object goes out of scope, so a
// FakeSystemd has to outlive the manager calls made against it. Tests that need a broken
// environment copy "where" and redirect one path in the copy, which leaves the helpers below
// pointing at the real folders.
struct FakeSystemd {
    QTemporaryDir dir;
    SystemdLocations where;

    // Creates the folders first, then writes the script with both paths filled in and makes it
    // executable. No marker exists at this point, so each unit asked about is reported as
    // not-found until a test plants a foreign- marker or a unit file appears.
    FakeSystemd()
    {
        QDir(dir.path()).mkpath(QStringLiteral("units"));
        QDir(dir.path()).mkpath(QStringLiteral("run"));
        QDir(dir.path()).mkpath(QStringLiteral("state"));
        where.unitFolder = dir.filePath(QStringLiteral("units"));
        where.runtimeMarker = dir.filePath(QStringLiteral("run"));
        where.systemctl = dir.filePath(QStringLiteral("systemctl"));
        QFile script(where.systemctl);
        if (script.open(QIODevice::WriteOnly)) {
            // The two-argument arg() replaces %1 and %2 in one pass, so a path that happened to
            // contain "%2" would not be substituted again. The %s in the printf formats is no
            // place marker and stays as it is.
            script.write(QString::fromUtf8(kFakeSystemctl).arg(state(), where.unitFolder).toUtf8());
            // Closing flushes the buffered text; the script must be complete on disk, and no
            // longer open for writing, before it is executed.
            script.close();
        }
        // A newly created file has no execute bit, and without one the script could not be started
        // as a program.
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // With no name this yields the state folder itself with a trailing slash, which is the form
    // the constructor puts into the script.
    QString state(const QString& name = {}) const { return dir.filePath(QStringLiteral("state/") + name); }
    // Plants or replaces a marker. Empty content suffices where the script only tests for
    // existence (foreign-, enabled-, fail-). For active-, freezer-, load- and unitfile- the script
    // prints the content, so an empty file there means an empty property and not the default.
    void put(const QString& name, const QByteArray& content = {}) const
    {
        QFile f(state(name));
        if (f.open(QIODevice::WriteOnly))
            f.write(content);
    }
    QString unitFile(const QString& unit) const { return QDir(where.unitFolder).filePath(unit); }
    // A file that cannot be opened reads as empty, so calls() gives an empty list when the script
    // has never run and the log does not exist yet.
    QByteArray read(const QString& path) const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QStringList calls() const { return QString::fromUtf8(read(state(QStringLiteral("calls.log")))).split(u'\n', Qt::SkipEmptyParts); }
    // Lists regular files only. A link to a device such as /dev/null does not show up here, which
    // is why the mask test looks at the link itself.
    QStringList units() const { return QDir(where.unitFolder).entryList(QDir::Files); }
};

}  // namespace

// Qt Test runs each private slot as a test, and one with a matching _data slot once per row. No
// state is kept in the class, so tests and rows do not depend on the order they run in.
class TestServiceManager : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void unavailable_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("systemd not running") << QStringLiteral("marker");
        QTest::newRow("no systemctl") << QStringLiteral("systemctl");
    }
    void unavailable()
    {
        QFETCH(QString, what);
        FakeSystemd fake;
        SystemdLocations where = fake.where;
        if (what == u"marker")
            where.runtimeMarker = fake.dir.filePath(QStringLiteral("absent"));
        else if (what == u"systemctl")
            where.systemctl = fake.dir.filePath(QStringLiteral("absent"));
        // The script itself is intact in the marker row, so the empty log there shows that
        // openManager gave up before running systemctl at all.
        SystemdServiceManager manager(where);
        QCOMPARE(manager.openManager(), ServiceHandle(0));
        QVERIFY(fake.calls().isEmpty());
    }

    // A service running as its own user cannot write the unit folder: it still sees, starts and
    // stops units, creates none, and says why once.
    void withoutRightsOnTheUnitFolder()
    {
        FakeSystemd fake;
        SystemdLocations where = fake.where;
        where.unitFolder = fake.dir.filePath(QStringLiteral("absent"));
        // This marker makes the script report a loaded unit under /lib/systemd/system, so "other"
        // can be opened although the manager's own unit folder does not exist.
        fake.put(QStringLiteral("foreign-other.service"));
        SystemdServiceManager manager(where);
        const ServiceHandle m = manager.openManager();
        QVERIFY(m != 0);
        const ServiceRegistration r = manager.registration(m, "svc");
        // The missing right is reported by kind together with the folder concerned, and the
        // control builds its message from such a folder path below.
        QCOMPARE(int(r.kind), int(ServiceRegistration::Kind::NoRights));
        QCOMPARE(QString::fromStdString(r.where), where.unitFolder);
        QCOMPARE(manager.createService(m, "svc", "d", "/bin/true"), ServiceHandle(0));
        // A refused creation must stop before systemctl is asked to enable anything. The log holds
        // whole command lines, so a search of the joined text is enough.
        QVERIFY(!fake.calls().join(u'\n').contains(QStringLiteral("enable")));

        const ServiceHandle s = manager.openService(m, "other");
        QVERIFY(s != 0);
        QVERIFY(manager.startService(s));
        std::uint32_t state = 0;
        QVERIFY(manager.queryState(s, state));
        // The script's start wrote "active" to the unit's marker and its FreezerState defaults to
        // "running", which together map to 4.
        QCOMPARE(state, 4u);
        QVERIFY(manager.stopService(s));
        manager.closeHandle(s);
        manager.closeHandle(m);

        QStringList lines;
        TaskServiceControl control(TaskServiceTexts::Host, manager, [&](const QString& l) { lines << l; });
        control.InstallAndStartService(QStringLiteral("TolvaneTaskSvr"), QStringLiteral("岚舟任务服务"), QStringLiteral("/usr/bin/TolvTaskSvr"));
        // The repeated call shows which lines are given once: five lines are expected in all, the
        // rights notice a single time and the install and start failures for both calls.
        control.InstallAndStartService(QStringLiteral("TolvaneTaskSvr"), QStringLiteral("岚舟任务服务"), QStringLiteral("/usr/bin/TolvTaskSvr"));
        QCOMPARE(lines, (QStringList{QStringLiteral("[TolvaneTaskSvr] 定时任务服务无法在此安装或卸载：没有写入 ") + where.unitFolder
                                         + QStringLiteral(" 的权限（需要 root）；启动、停止和查询照常"),
                                     QStringLiteral("[TolvaneTaskSvr] 定时任务服务安装失败"),
                                     QStringLiteral("[TolvaneTaskSvr] 定时任务服务启动失败"),
                                     QStringLiteral("[TolvaneTaskSvr] 定时任务服务安装失败"),
                                     QStringLiteral("[TolvaneTaskSvr] 定时任务服务启动失败")}));
        QVERIFY(!control.isPackagedService(QStringLiteral("TolvaneTaskSvr")));
    }

    // The task runner as its package installs it: the control starts, stops and describes that
    // unit, never writes one of its own over it and never removes it.
    void packagedUnit_data()
    {
        // A column of this type works because the enum is declared as a metatype at the top.
        QTest::addColumn<TaskServiceTexts>("variant");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("started");
        QTest::addColumn<QString>("stopped");
        QTest::addColumn<QString>("running");
        QTest::newRow("host") << TaskServiceTexts::Host
                              << QStringLiteral("[TolvaneTaskSvr] 定时任务服务由软件包安装（/lib/systemd/system/TolvaneTaskSvr.service）：只启动、停止和查询，不在此安装或卸载")
                              << QStringLiteral("[TolvaneTaskSvr] 定时任务服务启动成功")
                              << QStringLiteral("[TolvaneTaskSvr] 定时任务服务已停止")
                              << QStringLiteral("[TolvaneTaskSvr] 定时任务运行中...");
        QTest::newRow("editor") << TaskServiceTexts::Editor
                                << QStringLiteral("TolvaneTaskSvr 服务由软件包安装（/lib/systemd/system/TolvaneTaskSvr.service）：只启动、停止和查询，不在此安装或卸载")
                                << QStringLiteral("服务启动成功") << QStringLiteral("TolvaneTaskSvr 服务已停止")
                                << QStringLiteral("TolvaneTaskSvr运行中...");
    }
    void packagedUnit()
    {
        QFETCH(TaskServiceTexts, variant);
        QFETCH(QString, notice);
        QFETCH(QString, started);
        QFETCH(QString, stopped);
        QFETCH(QString, running);
        // The result must be the same whether or not the unit folder could be written: being
        // packaged, and not a lack of rights, decides what the control does. Each pass gets a new
        // fake, so the log and markers of the first cannot satisfy the checks of the second.
        for (const bool writable : {true, false}) {
            FakeSystemd fake;
            SystemdLocations where = fake.where;
            if (!writable)
                where.unitFolder = fake.dir.filePath(QStringLiteral("absent"));
            fake.put(QStringLiteral("foreign-TolvaneTaskSvr.service"));
            SystemdServiceManager manager(where);
            QStringList lines;
            TaskServiceControl control(variant, manager, [&](const QString& l) { lines << l; });
            QVERIFY(control.isPackagedService(QStringLiteral("TolvaneTaskSvr")));

            // The path passed differs from anything the package would hold; it must be ignored, as
            // the empty unit folder confirms at the end of the pass.
            control.InstallAndStartService(QStringLiteral("TolvaneTaskSvr"), QStringLiteral("岚舟任务服务"),
                                           QStringLiteral("/opt/elsewhere/TolvTaskSvr"));
            QCOMPARE(lines, (QStringList{notice, started}));
            QCOMPARE(control.ServiceStateText(QStringLiteral("TolvaneTaskSvr")), running);
            lines.clear();
            control.StopAndRemoveService(QStringLiteral("TolvaneTaskSvr"));
            // A single line is expected: the unit is stopped and no removal is attempted or
            // reported as failed.
            QCOMPARE(lines, QStringList{stopped});
            lines.clear();
            control.InstallAndStartService(QStringLiteral("TolvaneTaskSvr"), QStringLiteral("岚舟任务服务"),
                                           QStringLiteral("/opt/elsewhere/TolvTaskSvr"));
            // The same control has already given the package notice, so the second start reports
            // only its success.
            QCOMPARE(lines, QStringList{started});

            QVERIFY(fake.units().isEmpty());
            const QString calls = fake.calls().join(u'\n');
            // Both words have to be searched for, because "disable" does not contain "enable".
            QVERIFY2(!calls.contains(QStringLiteral("enable")) && !calls.contains(QStringLiteral("disable")), qPrintable(calls));
            QVERIFY(calls.contains(QStringLiteral("--no-ask-password start --no-block -- TolvaneTaskSvr.service")));
            QVERIFY(calls.contains(QStringLiteral("--no-ask-password stop --no-block -- TolvaneTaskSvr.service")));
        }
    }

    void fullCycleThroughTheHost()
    {
        FakeSystemd fake;
        SystemdServiceManager manager(fake.where);
        QStringList lines;
        TaskServiceControl control(TaskServiceTexts::Host, manager, [&](const QString& l) { lines << l; });
        const QString unit = QStringLiteral("TolvaneTaskSvr.service");
        // The blank in the path makes the cycle depend on quoting: unquoted, ExecStart would be
        // split into "/opt/bath" and an argument.
        const QString exe = QStringLiteral("/opt/bath srv/TolvTaskSvr");

        QCOMPARE(control.ServiceStateText(QStringLiteral("TolvaneTaskSvr")), QStringLiteral("[TolvaneTaskSvr] 定时任务服务未安装"));
        control.InstallAndStartService(QStringLiteral("TolvaneTaskSvr"), QStringLiteral("岚舟任务服务"), exe);
        QCOMPARE(lines, (QStringList{QStringLiteral("[TolvaneTaskSvr] 定时任务服务安装成功"),
                                     QStringLiteral("[TolvaneTaskSvr] 定时任务服务启动成功")}));
        // The whole file is compared, so any change to the sections, their order or the blank
        // lines has to be repeated here. Description stands unquoted, while the executable is
        // quoted.
        QCOMPARE(QString::fromUtf8(fake.read(fake.unitFile(unit))),
                 QStringLiteral("[Unit]\nDescription=岚舟任务服务\n\n[Service]\nType=simple\n"
                                "ExecStart=\"/opt/bath srv/TolvTaskSvr\"\n\n[Install]\nWantedBy=multi-user.target\n"));
        // Only the script's enable command creates this marker, and it refuses units it does not
        // know, so the unit file had to be written before enable was called.
        QVERIFY(QFile::exists(fake.state(QStringLiteral("enabled-") + unit)));
        const QStringList calls = fake.calls();
        QVERIFY(calls.contains(QStringLiteral("--no-ask-password enable -- TolvaneTaskSvr.service")));
        QVERIFY(calls.contains(QStringLiteral("--no-ask-password start --no-block -- TolvaneTaskSvr.service")));
        QCOMPARE(control.ServiceStateText(QStringLiteral("TolvaneTaskSvr")), QStringLiteral("[TolvaneTaskSvr] 定时任务运行中..."));

        // Installing over the registration changes nothing.
        lines.clear();
        // The script would accept another start of a known unit, yet the control is expected to
        // report the start as failed along with the installation.
        control.InstallAndStartService(QStringLiteral("TolvaneTaskSvr"), QStringLiteral("other"), QStringLiteral("/bin/false"));
        QCOMPARE(lines, (QStringList{QStringLiteral("[TolvaneTaskSvr] 定时任务服务安装失败"),
                                     QStringLiteral("[TolvaneTaskSvr] 定时任务服务启动失败")}));
        // The name occurs only in the first installation's ExecStart, so finding it shows that
        // /bin/false did not replace it.
        QVERIFY(fake.read(fake.unitFile(unit)).contains("TolvTaskSvr"));

        lines.clear();
        control.StopAndRemoveService(QStringLiteral("TolvaneTaskSvr"));
        QCOMPARE(lines, (QStringList{QStringLiteral("[TolvaneTaskSvr] 定时任务服务已停止"),
                                     QStringLiteral("[TolvaneTaskSvr] 卸载定时任务服务成功")}));
        QVERIFY(fake.units().isEmpty());
        // The marker goes away only through the script's disable command. Deleting the unit file
        // alone would leave it behind and fail here.
        QVERIFY(!QFile::exists(fake.state(QStringLiteral("enabled-") + unit)));
        // The active- marker left by the stop still exists, but the script looks for the unit
        // first and answers not-found, so the old state does not show through.
        QCOMPARE(control.ServiceStateText(QStringLiteral("TolvaneTaskSvr")), QStringLiteral("[TolvaneTaskSvr] 定时任务服务未安装"));

        lines.clear();
        control.StopAndRemoveService(QStringLiteral("TolvaneTaskSvr"));
        // With the unit gone both steps fail, each on its own line; removal is still tried after
        // the stop has failed. The code printed is 0 in both.
        QCOMPARE(lines, (QStringList{QStringLiteral("[TolvaneTaskSvr] 停止定时任务服务失败，代码：0"),
                                     QStringLiteral("[TolvaneTaskSvr] 卸载定时任务服务失败，代码：0")}));
    }

    // Names that would leave the unit folder, be read as an option, or not form a plain unit name.
    // The long row has 250 characters, which with ".service" makes 258, above the usual Linux
    // limit of 255 for a file name.
    void unusableNamesRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("slash") << QStringLiteral("a/b");
        QTest::newRow("parent folder") << QStringLiteral("../../etc/evil");
        QTest::newRow("empty") << QString();
        QTest::newRow("hidden") << QStringLiteral(".x");
        QTest::newRow("option") << QStringLiteral("--now");
        QTest::newRow("blank") << QStringLiteral("Tolvane TaskSvr");
        QTest::newRow("blank around") << QStringLiteral(" TolvaneTaskSvr");
        QTest::newRow("template") << QStringLiteral("x@y");
        QTest::newRow("Chinese") << QStringLiteral("任务服务");
        QTest::newRow("too long") << QString(250, u'a');
    }
    void unusableNamesRefused()
    {
        QFETCH(QString, name);
        FakeSystemd fake;
        SystemdServiceManager manager(fake.where);
        const ServiceHandle m = manager.openManager();
        QVERIFY(m != 0);
        QVERIFY(!SystemdServiceManager::isValidServiceName(name));
        QCOMPARE(manager.createService(m, name.toStdString(), "d", "/bin/true"), ServiceHandle(0));
        QCOMPARE(manager.openService(m, name.toStdString()), ServiceHandle(0));
        QVERIFY(fake.units().isEmpty());
        // No call at all may be logged: a bad name is rejected before it reaches a command line.
        // This also relies on openManager not running systemctl by itself.
        QVERIFY(fake.calls().isEmpty());
        manager.closeHandle(m);
    }

    void usableNames()
    {
        for (const char* name : {"TolvaneTaskSvr", "a", "bath-task_2.x", "x:y"})
            QVERIFY2(SystemdServiceManager::isValidServiceName(QString::fromLatin1(name)), name);
        // The longest accepted name: 247 characters plus the 8 of ".service" make exactly 255.
        QVERIFY(SystemdServiceManager::isValidServiceName(QString(247, u'a')));
    }

    // Expected results are always wrapped in double quotes, even when nothing needs it. Inside
    // them a quote or backslash gains a backslash, while % and $ are doubled because systemd would
    // otherwise expand specifiers and variables. Thus /opt/%n/$HOME becomes "/opt/%%n/$$HOME". A
    // semicolon stays as it is, being no command separator within quotes.
    void execArgumentQuoting_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("plain") << QStringLiteral("/opt/bath/TolvTaskSvr") << QStringLiteral("\"/opt/bath/TolvTaskSvr\"");
        QTest::newRow("blank") << QStringLiteral("/opt/a b/x") << QStringLiteral("\"/opt/a b/x\"");
        QTest::newRow("quote and backslash") << QStringLiteral("/opt/a\"b\\c") << QStringLiteral("\"/opt/a\\\"b\\\\c\"");
        QTest::newRow("specifier and variable") << QStringLiteral("/opt/%n/$HOME") << QStringLiteral("\"/opt/%%n/$$HOME\"");
        QTest::newRow("semicolon and Chinese") << QStringLiteral("/opt/岚舟;x") << QStringLiteral("\"/opt/岚舟;x\"");
    }
    void execArgumentQuoting()
    {
        QFETCH(QString, argument);
        QFETCH(QString, quoted);
        QCOMPARE(SystemdServiceManager::quoteExecArgument(argument), quoted);
    }

    // A unit file is line-based, so a line break in either value could add a directive such as
    // ExecStartPre or open a new section, and a trailing backslash would join the following line
    // to the description. Paths must be absolute.
    void unitFileRefusals_data()
    {
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("path");
        QTest::newRow("relative path") << QStringLiteral("d") << QStringLiteral("TolvTaskSvr");
        QTest::newRow("empty path") << QStringLiteral("d") << QString();
        QTest::newRow("line break in the path") << QStringLiteral("d") << QStringLiteral("/bin/true\nExecStartPre=/bin/sh");
        QTest::newRow("line break in the name") << QStringLiteral("d\n[Service]") << QStringLiteral("/bin/true");
        QTest::newRow("name continues the line") << QStringLiteral("d\\") << QStringLiteral("/bin/true");
    }
    void unitFileRefusals()
    {
        QFETCH(QString, display);
        QFETCH(QString, path);
        QVERIFY(!SystemdServiceManager::unitFileText(display, path));
        FakeSystemd fake;
        SystemdServiceManager manager(fake.where);
        const ServiceHandle m = manager.openManager();
        // The same input goes through createService as well, which must pass the refusal on as
        // handle 0 and leave nothing in the folder.
        QCOMPARE(manager.createService(m, "svc", display.toStdString(), path.toStdString()), ServiceHandle(0));
        QVERIFY(fake.units().isEmpty());
        manager.closeHandle(m);
    }

    void descriptionSpecifiersDoubled()
    {
        // Two rules in one value: outer blanks are trimmed and the percent sign is doubled, so "
        // 100% 任务 " is written as "100%% 任务".
        const auto text = SystemdServiceManager::unitFileText(QStringLiteral(" 100% 任务 "), QStringLiteral("/bin/true"));
        QVERIFY(text);
        QVERIFY2(text->contains(QStringLiteral("\nDescription=100%% 任务\n")), qPrintable(*text));
    }

    // ActiveState decides first, and for an active unit FreezerState refines it: running gives 4,
    // thawing 5, freezing 6 and frozen 7. A failed unit counts as stopped (1), and a reloading one
    // as running (4). Unknown or empty words give no state instead of a guess.
    void states_data()
    {
        QTest::addColumn<QString>("active");
        QTest::addColumn<QString>("freezer");
        QTest::addColumn<int>("state");  // 0: unknown
        QTest::newRow("inactive") << QStringLiteral("inactive") << QString() << 1;
        QTest::newRow("failed") << QStringLiteral("failed") << QString() << 1;
        QTest::newRow("activating") << QStringLiteral("activating") << QString() << 2;
        QTest::newRow("deactivating") << QStringLiteral("deactivating") << QString() << 3;
        QTest::newRow("active") << QStringLiteral("active") << QStringLiteral("running") << 4;
        QTest::newRow("reloading") << QStringLiteral("reloading") << QString() << 4;
        QTest::newRow("thawing") << QStringLiteral("active") << QStringLiteral("thawing") << 5;
        QTest::newRow("freezing") << QStringLiteral("active") << QStringLiteral("freezing") << 6;
        QTest::newRow("frozen") << QStringLiteral("active") << QStringLiteral("frozen") << 7;
        QTest::newRow("unknown") << QStringLiteral("maintenance") << QString() << 0;
        QTest::newRow("empty") << QString() << QString() << 0;
    }
    void states()
    {
        QFETCH(QString, active);
        QFETCH(QString, freezer);
        QFETCH(int, state);
        const auto mapped = SystemdServiceManager::stateFor(active, freezer);
        QCOMPARE(mapped.has_value(), state != 0);
        if (mapped)
            QCOMPARE(int(*mapped), state);

        // The same through systemctl's answer.
        FakeSystemd fake;
        fake.put(QStringLiteral("foreign-svc.service"));
        // Written even when the row's value is empty. Without the file the script would answer
        // "inactive", and the empty row would be tested as a stopped unit.
        fake.put(QStringLiteral("active-svc.service"), active.toUtf8());
        // Rows without a freezer value leave the script at its default, "running", so the mapping
        // must give the same state for "running" as for an empty value.
        if (!freezer.isEmpty())
            fake.put(QStringLiteral("freezer-svc.service"), freezer.toUtf8());
        SystemdServiceManager manager(fake.where);
        const ServiceHandle m = manager.openManager();
        const ServiceHandle s = manager.openService(m, "svc");
        QVERIFY(s != 0);
        // 99 is no valid state. When the query fails the caller's variable must still hold it,
        // which the comparison below checks.
        std::uint32_t read = 99;
        QCOMPARE(manager.queryState(s, read), state != 0);
        QCOMPARE(read, state != 0 ? std::uint32_t(state) : 99u);
        manager.closeHandle(s);
        manager.closeHandle(m);
    }

    // What the administrator set, as systemd reports it: a disabled or masked unit is left off.
    void startSettings_data()
    {
        QTest::addColumn<QString>("load");
        QTest::addColumn<QString>("unitFile");
        QTest::addColumn<int>("kind");  // -1: unknown
        QTest::addColumn<QString>("word");
        const int automatic = int(StartSetting::Kind::Automatic);
        const int onDemand = int(StartSetting::Kind::OnDemand);
        const int disabled = int(StartSetting::Kind::Disabled);
        QTest::newRow("enabled") << QStringLiteral("loaded") << QStringLiteral("enabled") << automatic << QStringLiteral("enabled");
        QTest::newRow("enabled at run time") << QStringLiteral("loaded") << QStringLiteral("enabled-runtime") << automatic
                                             << QStringLiteral("enabled-runtime");
        QTest::newRow("disabled") << QStringLiteral("loaded") << QStringLiteral("disabled") << disabled << QStringLiteral("disabled");
        QTest::newRow("masked") << QStringLiteral("masked") << QStringLiteral("masked") << disabled << QStringLiteral("masked");
        QTest::newRow("masked at run time") << QStringLiteral("masked") << QStringLiteral("masked-runtime") << disabled
                                            << QStringLiteral("masked");
        QTest::newRow("masked, no file state") << QStringLiteral("masked") << QString() << disabled << QStringLiteral("masked");
        QTest::newRow("static") << QStringLiteral("loaded") << QStringLiteral("static") << onDemand << QStringLiteral("static");
        QTest::newRow("indirect") << QStringLiteral("loaded") << QStringLiteral("indirect") << onDemand << QStringLiteral("indirect");
        QTest::newRow("not found") << QStringLiteral("not-found") << QString() << -1 << QString();
    }
    void startSettings()
    {
        QFETCH(QString, load);
        QFETCH(QString, unitFile);
        QFETCH(int, kind);
        QFETCH(QString, word);
        const auto mapped = SystemdServiceManager::startSettingFor(load, unitFile);
        QCOMPARE(mapped.has_value(), kind >= 0);
        if (mapped) {
            QCOMPARE(int(mapped->kind), kind);
            QCOMPARE(QString::fromStdString(mapped->word), word);
        }
        if (kind < 0)
            return;  // such a unit cannot be opened

        // The same through systemctl's answer.
        FakeSystemd fake;
        fake.put(QStringLiteral("foreign-svc.service"));
        fake.put(QStringLiteral("load-svc.service"), load.toUtf8());
        // Needed in every row, the empty one included: a foreign- unit without this file would be
        // reported as enabled.
        fake.put(QStringLiteral("unitfile-svc.service"), unitFile.toUtf8());
        SystemdServiceManager manager(fake.where);
        const ServiceHandle m = manager.openManager();
        const ServiceHandle s = manager.openService(m, "svc");
        QVERIFY(s != 0);
        // The starting kind equals what the static and indirect rows expect, so for those it is
        // the word that shows whether the query wrote its result.
        StartSetting read{StartSetting::Kind::OnDemand, "untouched"};
        QVERIFY(manager.queryStartSetting(s, read));
        QCOMPARE(int(read.kind), kind);
        QCOMPARE(QString::fromStdString(read.word), word);
        QVERIFY(fake.calls().contains(QStringLiteral("--no-ask-password show -p LoadState,UnitFileState -- svc.service")));
        manager.closeHandle(s);
        // A closed handle and handle 0 both fail the query, and the result of the last successful
        // one stays in place.
        QVERIFY(!manager.queryStartSetting(s, read));
        QVERIFY(!manager.queryStartSetting(0, read));
        QCOMPARE(QString::fromStdString(read.word), word);
        manager.closeHandle(m);
    }

    // The units this program makes are enabled; the administrator may disable one afterwards.
    void ownUnitEnabledThenDisabled()
    {
        FakeSystemd fake;
        SystemdServiceManager manager(fake.where);
        QStringList lines;
        TaskServiceControl control(TaskServiceTexts::Host, manager, [&](const QString& l) { lines << l; });
        // Before installation there is no unit, hence no setting to report, which is distinct from
        // a disabled one.
        QVERIFY(!control.startSetting(QStringLiteral("TolvaneTaskSvr")));
        control.InstallAndStartService(QStringLiteral("TolvaneTaskSvr"), QStringLiteral("岚舟任务服务"), QStringLiteral("/usr/bin/TolvTaskSvr"));
        const auto setting = control.startSetting(QStringLiteral("TolvaneTaskSvr"));
        QVERIFY(setting);
        QCOMPARE(int(setting->kind), int(StartSetting::Kind::Automatic));
        QVERIFY(!control.isDisabled(QStringLiteral("TolvaneTaskSvr")));

        // Removing the marker by hand stands for an administrator's disable. The unit is not a
        // foreign- one, so the script then answers UnitFileState=disabled.
        QVERIFY(QFile::remove(fake.state(QStringLiteral("enabled-TolvaneTaskSvr.service"))));
        lines.clear();
        QVERIFY(control.isDisabled(QStringLiteral("TolvaneTaskSvr")));
        // isDisabled reports the reason itself when it answers true, naming the systemd word in
        // the message.
        QCOMPARE(lines, QStringList{QStringLiteral("[TolvaneTaskSvr] 定时任务服务已被管理员停用（disabled），不由本程序启动")});
    }

    void unitsOfOthersAreNotRemoved()
    {
        FakeSystemd fake;
        fake.put(QStringLiteral("foreign-ssh.service"));
        fake.put(QStringLiteral("active-ssh.service"), "active");
        SystemdServiceManager manager(fake.where);
        const ServiceHandle m = manager.openManager();
        const ServiceHandle s = manager.openService(m, "ssh");
        QVERIFY(s != 0);
        // The unit folder is writable here, so the refusal rests on the unit belonging elsewhere:
        // its FragmentPath lies under /lib/systemd/system. The handle opened fine, so it is the
        // deletion alone that is refused.
        QVERIFY(!manager.deleteService(s));
        QVERIFY(!fake.calls().join(u'\n').contains(QStringLiteral("disable")));
        manager.closeHandle(s);
        manager.closeHandle(m);
    }

    // `systemctl mask` puts a link to /dev/null into the very folder our units go to: the
    // administrator's, never removed as if it were ours.
    void maskIsNotRemoved()
    {
        FakeSystemd fake;
        // The link target exists, so the script finds the unit in the unit folder and gives a
        // FragmentPath there, just as for a unit made by this program. The location alone cannot
        // tell the two apart; the load- marker below supplies the "masked" answer.
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), fake.unitFile(QStringLiteral("TolvaneTaskSvr.service"))));
        fake.put(QStringLiteral("load-TolvaneTaskSvr.service"), "masked");
        fake.put(QStringLiteral("unitfile-TolvaneTaskSvr.service"), "masked");
        SystemdServiceManager manager(fake.where);
        QStringList lines;
        TaskServiceControl control(TaskServiceTexts::Host, manager, [&](const QString& l) { lines << l; });
        control.StopAndRemoveService(QStringLiteral("TolvaneTaskSvr"));
        QCOMPARE(lines, (QStringList{QStringLiteral("[TolvaneTaskSvr] 停止定时任务服务失败，代码：0"),
                                     QStringLiteral("[TolvaneTaskSvr] 卸载定时任务服务失败，代码：0")}));
        // An existence check would follow the link to /dev/null; isSymLink looks at the entry in
        // the folder itself.
        QVERIFY(QFileInfo(fake.unitFile(QStringLiteral("TolvaneTaskSvr.service"))).isSymLink());
        QVERIFY(!fake.calls().join(u'\n').contains(QStringLiteral("disable")));
    }

    void stopRefusedWhenNotRunning()
    {
        FakeSystemd fake;
        SystemdServiceManager manager(fake.where);
        const ServiceHandle m = manager.openManager();
        const ServiceHandle s = manager.createService(m, "svc", "d", "/bin/true");
        QVERIFY(s != 0);
        // Creation enables the unit but does not start it, so it is still inactive. The script
        // would accept this stop, which means the manager has to refuse it from the state it
        // queried.
        QVERIFY(!manager.stopService(s));
        QVERIFY(manager.startService(s));
        QVERIFY(manager.stopService(s));
        // Deletion works through the open handle and does not release it; closing it remains the
        // caller's task.
        QVERIFY(manager.deleteService(s));
        QVERIFY(fake.units().isEmpty());
        // Handle 0 and closed handles are refused.
        manager.closeHandle(s);
        QVERIFY(!manager.startService(s));
        QVERIFY(!manager.startService(0));
        QCOMPARE(manager.createService(0, "svc", "d", "/bin/true"), ServiceHandle(0));
        manager.closeHandle(m);
        manager.closeHandle(0);
    }

    void failedEnableLeavesNoUnit()
    {
        FakeSystemd fake;
        // The script now exits 1 on enable before touching anything. The unit file already exists
        // by then, so createService has to take it away again or a half-installed unit would
        // remain.
        fake.put(QStringLiteral("fail-enable"));
        SystemdServiceManager manager(fake.where);
        const ServiceHandle m = manager.openManager();
        QCOMPARE(manager.createService(m, "svc", "d", "/bin/true"), ServiceHandle(0));
        QVERIFY(fake.units().isEmpty());
        manager.closeHandle(m);
    }

    void existingUnitFileNeverOverwritten()
    {
        FakeSystemd fake;
        QFile f(fake.unitFile(QStringLiteral("svc.service")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Service]\nExecStart=/bin/mine\n");
        f.close();
        SystemdServiceManager manager(fake.where);
        const ServiceHandle m = manager.openManager();
        QCOMPARE(manager.createService(m, "svc", "d", "/bin/true"), ServiceHandle(0));
        // Compared byte for byte, so appending to the file would be caught as well as replacing
        // it.
        QCOMPARE(fake.read(fake.unitFile(QStringLiteral("svc.service"))), QByteArray("[Service]\nExecStart=/bin/mine\n"));
        manager.closeHandle(m);
    }
};

// The guiless main sets up a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestServiceManager)
#include "tst_service_manager.moc"

#else

int main()
{
    return 0;  // systemd units exist on Linux only
}

#endif
