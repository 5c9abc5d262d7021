/*
 * Runs Windows programs under Wine in a prefix of their own, for tests that need a real process,
 * registry or desktop. The constructor only builds the environment; start() must then succeed
 * before anything is run, since it settles who owns the prefix, brings up the X display if one is
 * wanted, boots Wine and writes its registry settings. Programs then go through run() or launch()
 * with that environment and, for a standard user, through setpriv. Windows are inspected by a
 * helper program inside Wine, while mouse, keys and pictures come from Linux tools on the same
 * display. The free functions at the end prepare program folders, logs and ports for the tests.
 */
#include "windows/wine_session.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <QUdpSocket>

namespace bathsrv::test {

namespace {

const QString kWine = QStringLiteral("/usr/lib/wine/wine64");
const QString kWineServer = QStringLiteral("/usr/lib/wine/wineserver");
// Applies to each boot attempt, so two that hang take six minutes before start() gives up.
constexpr int kBootTimeoutMs = 180'000;

QString text(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes).trimmed();
}

}  // namespace

// The last arg() call fills both outputs in one pass, so a "%4" printed by the program itself is
// not replaced by its stderr.
QString WineSession::Result::describe() const
{
    return QStringLiteral("finished %1, exit code %2\n--- stdout\n%3\n--- stderr\n%4")
        .arg(finished ? QStringLiteral("yes") : QStringLiteral("no"))
        .arg(exitCode)
        .arg(text(out), text(err));
}

WineSession::WineSession(Desktop desktop, User user) : m_desktop(desktop), m_user(user)
{
    m_environment = QProcessEnvironment::systemEnvironment();
    if (m_user == User::Standard) {
        // Nothing of root's: its home, its runtime folder, its X authority.
        m_environment.insert(QStringLiteral("HOME"), m_home.path());
        m_environment.insert(QStringLiteral("USER"), QStringLiteral("nobody"));
        m_environment.insert(QStringLiteral("LOGNAME"), QStringLiteral("nobody"));
        m_environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        m_environment.remove(QStringLiteral("XAUTHORITY"));
    }
    // Wine keeps one server per prefix, so the kill and wait options sent by server() reach this
    // session and not a Wine the user has running.
    m_environment.insert(QStringLiteral("WINEPREFIX"), m_prefix.path());
    // Wine's own debug messages are silenced, which leaves stderr to the programs; a test compares
    // that text exactly.
    m_environment.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    // No .NET or browser engine (Wine would ask to download them), and no menu entries of the
    // prefix in the desktop of the user running the tests.
    m_environment.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml=;winemenubuilder.exe=d"));
    // Without these two no window can open on the desktop of the person running the tests.
    // startDisplay() puts DISPLAY back, pointing at its own X server.
    m_environment.remove(QStringLiteral("DISPLAY"));
    m_environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    m_environment.remove(QStringLiteral("LD_PRELOAD"));
    // The Linux tests' Qt platform (offscreen) is no plugin of the Windows build.
    m_environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // The programs' own: each test names its slot and its settings itself.
    m_environment.remove(QStringLiteral("BATHSRV_INSTANCE_SLOT"));
}

// Wine's processes are ended and waited for first, and only then is the X server they draw on
// stopped.
WineSession::~WineSession()
{
    server(QStringLiteral("-k"), 30'000);
    server(QStringLiteral("-w"), 30'000);
    if (m_display.state() != QProcess::NotRunning) {
        m_display.terminate();
        // Xvfb gets five seconds to end by itself, which lets it remove its lock and socket files,
        // before it is killed.
        if (!m_display.waitForFinished(5'000))
            m_display.kill();
        m_display.waitForFinished(5'000);
    }
}

// Starts Xvfb on a free display number and records it in the environment. The search starts from
// the process id: 12345 % 400 is 345, so it tries :445 up to :484. A number whose socket or lock
// file exists is passed over.
bool WineSession::startDisplay(QString& error)
{
    // A display number of our own: tests run side by side, each with its own X server.
    const int first = 100 + int(QCoreApplication::applicationPid() % 400);
    for (int n = first; n < first + 40; ++n) {
        const QString name = QStringLiteral(":%1").arg(n);
        if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
            continue;
        m_display.setProcessChannelMode(QProcess::MergedChannels);
        m_display.start(QStringLiteral("Xvfb"), {name, QStringLiteral("-screen"), QStringLiteral("0"),
                                                 QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                                                 QStringLiteral("tcp")});
        // A failure to start at all, such as a missing package, would be the same for every
        // number, so the search ends here.
        if (!m_display.waitForStarted(10'000)) {
            error = QStringLiteral("Xvfb cannot be started (package xvfb): ") + m_display.errorString();
            return false;
        }
        const bool up = waitUntil(
            [&] {
                return m_display.state() != QProcess::Running
                    || QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n));
            },
            10'000, 50);
        // The socket file is the sign that clients can connect, and the name is recorded only
        // then. A filled m_displayName is also what xdotool() and screenshot() take as proof that
        // there is a display.
        if (up && m_display.state() == QProcess::Running) {
            m_displayName = name;
            m_environment.insert(QStringLiteral("DISPLAY"), name);
            return true;
        }
        // The same QProcess is started again for the next number, which it accepts only once the
        // previous process has ended.
        m_display.kill();
        m_display.waitForFinished(5'000);
    }
    error = QStringLiteral("no free X display number for Xvfb");
    return false;
}

// Runs wineserver as the session's user on its prefix: "-k" ends the server and its programs, "-w"
// waits until it has ended, "-p" keeps it running when no program is left. The outcome is not
// reported, and a call still running at the time limit is killed when p is destroyed.
void WineSession::server(const QString& option, int timeoutMs) const
{
    QStringList line = asUser() + QStringList{kWineServer, option};
    QProcess p;
    p.setProcessEnvironment(m_environment);
    // start() takes the list by reference, so it sees the list already shortened by takeFirst(),
    // in whichever order the arguments are evaluated.
    p.start(line.takeFirst(), line);
    p.waitForFinished(timeoutMs);
}

// The words to put before a command line so that it runs as the session's user. For root the list
// is empty, so callers can prepend it without asking which user it is. Clearing the groups matters
// because the process would otherwise keep root's supplementary groups.
QStringList WineSession::asUser() const
{
    if (m_user == User::Root)
        return {};
    return {QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(kStandardUid),
            QStringLiteral("--regid=%1").arg(kStandardGid), QStringLiteral("--clear-groups")};
}

WineSession::Command WineSession::command(const QString& program, const QStringList& arguments) const
{
    // The first word becomes the program to start: setpriv for a standard user, with Wine and the
    // Windows program among its arguments, or Wine itself for root.
    QStringList line = asUser() + QStringList{kWine, program} + arguments;
    const QString first = line.takeFirst();
    return {first, line};
}

// Changes the owner of a whole tree, which takes root. With readOnly it also removes the write
// permission of group and others, while the new owner keeps its own. False means that one of the
// steps failed or took over a minute, and the tree may then be partly changed.
bool WineSession::chownTree(const QString& path, unsigned uid, unsigned gid, bool readOnly) const
{
    QProcess chown;
    chown.start(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("%1:%2").arg(uid).arg(gid), path});
    if (!chown.waitForFinished(60'000) || chown.exitStatus() != QProcess::NormalExit || chown.exitCode() != 0)
        return false;
    if (!readOnly)
        return true;
    QProcess chmod;
    chmod.start(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("go-w"), path});
    return chmod.waitForFinished(60'000) && chmod.exitStatus() == QProcess::NormalExit && chmod.exitCode() == 0;
}

// In a root session there is nothing to hand over, so this succeeds without touching the path.
bool WineSession::giveToUser(const QString& path) const
{
    return m_user == User::Root || chownTree(path, kStandardUid, kStandardGid, false);
}

// The opposite of giveToUser(): the tree goes to root and the standard user can no longer write to
// it. A root session leaves the path as it is.
bool WineSession::lockFromUser(const QString& path) const
{
    return m_user == User::Root || chownTree(path, 0, 0, true);
}

// Must return true before the session is used; on false, error says which step failed. The order
// matters: the prefix needs its owner and the display its number before the first boot, and the
// registry can be written only in a booted prefix.
bool WineSession::start(QString& error)
{
    if (!m_prefix.isValid() || !m_home.isValid()) {
        error = QStringLiteral("no temporary folder for the Wine prefix");
        return false;
    }
    if (m_user == User::Standard) {
        // Wine runs only in a prefix of the user that runs it.
        if (!chownTree(m_prefix.path(), kStandardUid, kStandardGid, false)
            || !chownTree(m_home.path(), kStandardUid, kStandardGid, false)) {
            error = QStringLiteral("the prefix cannot be given to the unprivileged user (the test must run as root)");
            return false;
        }
    }
    if (!QFileInfo(kWine).isExecutable()) {
        error = QStringLiteral("Wine is missing (%1): install wine64 (scripts/setup.sh test)").arg(kWine);
        return false;
    }
    // startDisplay() has already filled in error when it fails.
    if (m_desktop == Desktop::Shell && !startDisplay(error))
        return false;
    // The first boot of a prefix now and then fails on a busy machine; a second one goes through.
    Result boot;
    // A half-made prefix is not reused: its server is killed so that nothing writes to the folder
    // any more, then the folder is emptied and made again. The new folder belongs to the user
    // running the test, hence the second giveToUser().
    for (int attempt = 0; attempt < 2; ++attempt) {
        boot = run(QStringLiteral("wineboot"), {QStringLiteral("-i")}, kBootTimeoutMs);
        if (boot.finished && boot.exitCode == 0)
            break;
        server(QStringLiteral("-k"), 30'000);
        QDir(m_prefix.path()).removeRecursively();
        QDir().mkpath(m_prefix.path());
        giveToUser(m_prefix.path());
    }
    if (!boot.finished || boot.exitCode != 0) {
        error = QStringLiteral("the Wine prefix did not boot: ") + boot.describe();
        return false;
    }

    // Each entry holds key, value name, type and data, in the order the "reg add" loop below reads
    // them.
    QList<QStringList> settings;
    if (m_desktop == Desktop::Shell) {
        // Wine as Debian packages it does not find its Marlett, whose glyphs draw the caption
        // buttons, unless the prefix holds a copy.
        const QString marlett = QStringLiteral("/usr/share/wine/fonts/marlett.ttf");
        if (QFile::exists(marlett))
            QFile::copy(marlett, QDir(driveC()).filePath(QStringLiteral("windows/Fonts/marlett.ttf")));
        // Every program opens on the virtual desktop named "shell", which Wine gives a taskbar.
        settings << QStringList{QStringLiteral("HKCU\\Software\\Wine\\Explorer"), QStringLiteral("Desktop"),
                                QStringLiteral("REG_SZ"), QStringLiteral("shell")}
                 << QStringList{QStringLiteral("HKCU\\Software\\Wine\\Explorer\\Desktops"), QStringLiteral("shell"),
                                QStringLiteral("REG_SZ"),
                                QStringLiteral("%1x%2").arg(kDesktopWidth).arg(kDesktopHeight)};
        // Wine's own title bars and taskbar show Chinese through the system's CJK font.
        for (const QString& font : {QStringLiteral("Tahoma"), QStringLiteral("Tahoma Bold"), QStringLiteral("MS Shell Dlg"),
                                    QStringLiteral("MS Shell Dlg 2")})
            settings << QStringList{QStringLiteral("HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink"),
                                    font, QStringLiteral("REG_MULTI_SZ"),
                                    QStringLiteral("wqy-microhei.ttc,WenQuanYi Micro Hei")};
    } else {
        // With the null graphics driver, programs can create windows without any X server, which
        // suits a session that has no DISPLAY.
        settings << QStringList{QStringLiteral("HKCU\\Software\\Wine\\Drivers"), QStringLiteral("Graphics"),
                                QStringLiteral("REG_SZ"), QStringLiteral("null")};
    }
    for (const QStringList& s : settings) {
        // "/f" overwrites an existing value without asking; the question would otherwise wait for
        // an answer until the time limit.
        const Result added = run(QStringLiteral("reg"),
                                 {QStringLiteral("add"), s[0], QStringLiteral("/v"), s[1], QStringLiteral("/t"), s[2],
                                  QStringLiteral("/d"), s[3], QStringLiteral("/f")},
                                 60'000);
        if (!added.finished || added.exitCode != 0) {
            error = QStringLiteral("reg add %1 failed: %2").arg(s[0], added.describe());
            return false;
        }
    }
    // The settings take effect with the next start of the prefix's processes.
    server(QStringLiteral("-k"), 60'000);
    // The next program must start a new server, not join the one that is still ending.
    server(QStringLiteral("-w"), 60'000);
    // Wine keeps the security set on a registry key only while its server runs: a standard
    // user's session keeps it running between the programs.
    if (m_user == User::Standard)
        server(QStringLiteral("-p"), 60'000);
    return true;
}

QString WineSession::driveC() const
{
    return QDir(m_prefix.path()).filePath(QStringLiteral("drive_c"));
}

// Wine maps drive Z: to the root of the Linux file system, so "/tmp/a/tray.exe" becomes
// "Z:\tmp\a\tray.exe". A relative path is first resolved against the test's current folder.
QString WineSession::windowsPath(const QString& linuxPath)
{
    QString path = QFileInfo(linuxPath).absoluteFilePath();
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return QStringLiteral("Z:") + path;
}

// Runs a program to its end and collects its output. finished is true only for a normal exit
// within the time limit, so callers check it together with exitCode. If the program cannot be
// started, err holds Qt's message; after a timeout, out and err hold what was printed until the
// kill.
WineSession::Result WineSession::run(const QString& program, const QStringList& arguments, int timeoutMs,
                                     const QString& workingDirectory) const
{
    Result result;
    QProcess p;
    p.setProcessEnvironment(m_environment);
    if (!workingDirectory.isEmpty())
        p.setWorkingDirectory(workingDirectory);
    const Command c = command(program, arguments);
    p.start(c.program, c.arguments);
    if (!p.waitForStarted(30'000)) {
        result.err = p.errorString().toUtf8();
        return result;
    }
    result.finished = p.waitForFinished(timeoutMs);
    if (!result.finished) {
        p.kill();
        p.waitForFinished(10'000);
    }
    result.out = p.readAllStandardOutput();
    result.err = p.readAllStandardError();
    // An exit code means something only after a normal exit, so a crash is reported as not
    // finished.
    if (result.finished && p.exitStatus() == QProcess::NormalExit)
        result.exitCode = p.exitCode();
    else
        result.finished = false;
    return result;
}

// Starts a program and returns while it runs. The caller owns the process and must keep the
// pointer as long as the program is needed, because destroying a QProcess kills it. A failed start
// still returns an object, whose state() tells.
std::unique_ptr<QProcess> WineSession::launch(const QString& program, const QStringList& arguments,
                                              const QString& workingDirectory) const
{
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(m_environment);
    if (!workingDirectory.isEmpty())
        p->setWorkingDirectory(workingDirectory);
    const Command c = command(program, arguments);
    p->start(c.program, c.arguments);
    p->waitForStarted(30'000);
    return p;
}

// Reads the data column from the output of "reg query": a line "    brennic_server    REG_SZ
// Z:\a.exe" gives "Z:\a.exe". The name is escaped so that its punctuation matches literally. A
// missing value or a failed query gives an empty string.
QString WineSession::registryValue(const QString& key, const QString& name) const
{
    const Result query = run(QStringLiteral("reg"), {QStringLiteral("query"), key, QStringLiteral("/v"), name}, 60'000);
    if (!query.finished || query.exitCode != 0)
        return {};
    // "    <name>    REG_SZ    <data>"
    const QRegularExpression line(QStringLiteral("^\\s+%1\\s+REG_\\w+\\s+(.*)$").arg(QRegularExpression::escape(name)),
                                  QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = line.match(QString::fromUtf8(query.out));
    return match.hasMatch() ? match.captured(1).trimmed() : QString();
}

WineSession::Result WineSession::probe(const QStringList& arguments) const
{
    return run(windowsProbe(), arguments, 60'000);
}

// Each returned line starts at the probe's third field, "visible", and carries the title from its
// own fifth field on; joining the fields again keeps a tab within a title. Trimming removes the
// line's carriage return, and also the trailing tab of a window without title, which then has too
// few fields and is left out.
QStringList WineSession::visibleWindows() const
{
    QStringList windows;
    const Result listed = probe({QStringLiteral("windows")});
    for (const QString& line : QString::fromUtf8(listed.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.trimmed().split(QLatin1Char('\t'));
        if (fields.size() >= 7 && fields[2] == QLatin1String("visible"))
            windows << fields.mid(2).join(QLatin1Char('\t'));
    }
    return windows;
}

// The probe prints left, top, width and height, the order QRect takes: "10 40 769 411" gives a
// size of 769 x 411. A failure or any other number of fields gives a null rectangle.
QRect WineSession::clientRect(const QString& title) const
{
    const Result r = probe({QStringLiteral("client-rect"), title});
    const QStringList numbers = QString::fromUtf8(r.out).trimmed().split(QLatin1Char(' '));
    if (!r.finished || r.exitCode != 0 || numbers.size() != 4)
        return {};
    return QRect(numbers[0].toInt(), numbers[1].toInt(), numbers[2].toInt(), numbers[3].toInt());
}

// xdotool is a Linux program and runs as the test's own user, so it gets the system environment
// with only DISPLAY changed. Without a display of the session it refuses, which keeps clicks and
// keys off the user's own desktop.
bool WineSession::xdotool(const QStringList& arguments) const
{
    if (m_displayName.isEmpty())
        return false;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_displayName);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), arguments);
    return p.waitForFinished(30'000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Buttons have X's numbers, 1 for left and 3 for right. A count of 2 gives two clicks 120 ms
// apart, close enough to count as a double-click.
bool WineSession::click(const QPoint& at, int button, int count) const
{
    return moveMouse(at)
        && xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(count), QStringLiteral("--delay"),
                    QStringLiteral("120"), QString::number(button)});
}

bool WineSession::moveMouse(const QPoint& to) const
{
    return xdotool({QStringLiteral("mousemove"), QString::number(to.x()), QString::number(to.y())});
}

// The key goes to the window that has the focus, so the caller must first bring the right window
// or menu up.
bool WineSession::typeKey(const QString& key) const
{
    return xdotool({QStringLiteral("key"), key});
}

// Takes the root window and cuts it to the virtual desktop, which lies at the top left of the
// larger X screen. The size check catches an import that ends well but leaves an empty file.
bool WineSession::screenshot(const QString& path) const
{
    if (m_displayName.isEmpty())
        return false;
    QProcess import;
    import.start(QStringLiteral("import"),
                 {QStringLiteral("-display"), m_displayName, QStringLiteral("-window"), QStringLiteral("root"),
                  QStringLiteral("-crop"), QStringLiteral("%1x%2+0+0").arg(kDesktopWidth).arg(kDesktopHeight),
                  QStringLiteral("+repage"), path});
    return import.waitForFinished(60'000) && import.exitStatus() == QProcess::NormalExit && import.exitCode() == 0
        && QFileInfo(path).size() > 0;
}

// The condition is tested before the clock, so it is tried at least once, even with a limit of 0,
// and once more after the last sleep. The call can therefore outlast timeoutMs by one pause and
// the time done() itself takes.
bool WineSession::waitUntil(const std::function<bool()>& done, int timeoutMs, int pollMs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (done())
            return true;
        if (timer.elapsed() >= timeoutMs)
            return false;
        QThread::msleep(pollMs);
    }
}

// These three paths are compiled in as string literals, so a test program looks only in the places
// its build was configured with.
QString windowsProgramFolder() { return QStringLiteral(BATHSRV_WINDOWS_FOLDER); }
QString windowsInstaller() { return QStringLiteral(BATHSRV_WINDOWS_INSTALLER); }
QString windowsProbe() { return QStringLiteral(BATHSRV_WIN_PROBE); }

std::unique_ptr<QProcess> holdServiceElsewhere(const WineSession& wine, const QString& slot, int timeoutMs,
                                               QString& processId)
{
    std::unique_ptr<QProcess> holder = wine.launch(
        windowsProbe(), {QStringLiteral("hold-service"), QStringLiteral("Global\\bathsrv-service-") + slot,
                         QStringLiteral("\\\\.\\pipe\\bathsrv-status-") + slot, QStringLiteral("2"),
                         QStringLiteral("OFFICE\\carol")});
    if (!holder->waitForReadyRead(timeoutMs))
        return nullptr;
    const QByteArray holding = holder->readAllStandardOutput().trimmed();
    if (!holding.startsWith("holding "))
        return nullptr;
    // Eight is the length of "holding ", so "holding 312" leaves "312".
    processId = QString::fromLatin1(holding.mid(8));
    return holder;
}

// Copies the program folder with its subfolders, keeping relative paths. It stops at the first
// file that fails, which leaves the target partly filled.
bool copyWindowsPrograms(const QString& target)
{
    const QDir source(windowsProgramFolder());
    if (!source.exists())
        return false;
    QDirIterator it(source.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString destination = QDir(target).filePath(source.relativeFilePath(file));
        QDir().mkpath(QFileInfo(destination).absolutePath());
        // QFile::copy() does not overwrite, so a file from an earlier copy has to go first.
        QFile::remove(destination);
        if (!QFile::copy(file, destination))
            return false;
    }
    return true;
}

// Joins the log files in name order and leaves them as raw bytes, because the logs differ in
// encoding and each caller decodes its own. A missing folder gives an empty result.
QByteArray dailyLogs(const QString& appDir, const QString& folder)
{
    QByteArray bytes;
    const QDir logs(QDir(appDir).filePath(folder));
    for (const QString& name : logs.entryList({QStringLiteral("log*.log")}, QDir::Files, QDir::Name)) {
        QFile file(logs.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            bytes += file.readAll();
    }
    return bytes;
}

// Binding to port 0 lets the system choose a free port. The socket closes on return, which
// releases the port for the program under test; 0 means that none could be bound.
quint16 freeUdpPort()
{
    QUdpSocket probe;
    return probe.bind(QHostAddress::AnyIPv4, 0) ? probe.localPort() : 0;
}

}  // namespace bathsrv::test
