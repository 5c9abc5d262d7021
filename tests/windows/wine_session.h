#pragma once

#include <QByteArray>
#include <QProcess>
#include <QPoint>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace bathsrv::test {

// A throwaway Wine prefix in which the tests run the real Windows programs. With a desktop, an
// Xvfb display of its own carries Wine's virtual desktop "shell" (1024 x 700, with a taskbar
// and its notification area), as a Windows PC shows it; without one, Wine's null graphics
// driver takes the windows. Everything ends with the object: its wineserver, the processes in
// the prefix, the display and the prefix folder.
//
// Wine runs every program as an administrator, but it cannot write where its Unix user may not.
// With User::Standard the prefix belongs to an unprivileged Unix user (nobody) and every Windows
// program runs as that user (setpriv; the test itself runs as root): a folder of the prefix that
// the test hands to root (lockFromUser) then refuses writes as Program Files refuses them to a
// standard user on Windows.
class WineSession final {
public:
    enum class Desktop { None, Shell };
    enum class User { Root, Standard };
    static constexpr int kDesktopWidth = 1024;
    static constexpr int kDesktopHeight = 700;
    static constexpr unsigned kStandardUid = 65534;  // nobody
    static constexpr unsigned kStandardGid = 65534;  // nogroup

    explicit WineSession(Desktop desktop, User user = User::Root);
    ~WineSession();
    WineSession(const WineSession&) = delete;
    WineSession& operator=(const WineSession&) = delete;

    // Boots the prefix (and starts the display). False with `error` set when it could not.
    bool start(QString& error);

    QString prefix() const { return m_prefix.path(); }
    // The prefix's C: drive as a Linux folder.
    QString driveC() const;
    // A Linux path as Windows programs in the prefix see it (drive Z: is the root folder).
    static QString windowsPath(const QString& linuxPath);
    QProcessEnvironment environment() const { return m_environment; }

    struct Result {
        bool finished = false;  // false: it was still running when the time ran out (and was killed)
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
        QString describe() const;
    };
    // Runs a Windows program (a Linux path, or a name Wine finds such as "reg") to its end.
    Result run(const QString& program, const QStringList& arguments, int timeoutMs,
               const QString& workingDirectory = {}) const;
    // Starts one and leaves it running; the caller owns it.
    std::unique_ptr<QProcess> launch(const QString& program, const QStringList& arguments,
                                     const QString& workingDirectory = {}) const;
    // The Linux command that runs a Windows program in the prefix as the session's user: the
    // program to start and its arguments (for a process the test drives itself).
    struct Command {
        QString program;
        QStringList arguments;
    };
    Command command(const QString& program, const QStringList& arguments) const;

    // User::Standard: makes `path` (and all below it) the user's, for files the test writes into
    // the prefix as root; and makes it root's and read-only to everyone else, as Program Files is
    // to a standard user. True for User::Root without doing anything.
    bool giveToUser(const QString& path) const;
    bool lockFromUser(const QString& path) const;

    // The data of a registry value ("HKLM\\...", "name"), empty when it does not exist.
    QString registryValue(const QString& key, const QString& name) const;

    // win_probe.exe inside the prefix (see tests/win/win_probe.cpp).
    Result probe(const QStringList& arguments) const;
    // The visible top-level windows of the prefix, one "visible\tenabled\tforeground\tclass\ttitle"
    // line each.
    QStringList visibleWindows() const;

    // The client area of the visible window titled `title`, in desktop coordinates; null when
    // there is none.
    QRect clientRect(const QString& title) const;

    // The mouse and keyboard of the display, as a person uses them (xdotool): clicks of `button`
    // (1 left, 3 right) at a point of the desktop, and keys by their X names ("x", "ctrl+m").
    bool click(const QPoint& at, int button = 1, int count = 1) const;
    bool moveMouse(const QPoint& to) const;
    bool typeKey(const QString& key) const;

    // The desktop as a PNG file. False when there is no display or the picture failed.
    bool screenshot(const QString& path) const;

    // Polls `done` every `pollMs` until it holds or `timeoutMs` pass.
    static bool waitUntil(const std::function<bool()>& done, int timeoutMs, int pollMs = 250);

private:
    bool startDisplay(QString& error);
    bool xdotool(const QStringList& arguments) const;
    // wineserver with one option (-k, -w, -p) as the session's user.
    void server(const QString& option, int timeoutMs) const;
    // What runs a Linux program as the session's user: empty for root, else setpriv and its
    // options.
    QStringList asUser() const;
    bool chownTree(const QString& path, unsigned uid, unsigned gid, bool readOnly) const;

    Desktop m_desktop;
    User m_user;
    QTemporaryDir m_prefix;
    QTemporaryDir m_home;  // User::Standard: the user's home folder
    QProcessEnvironment m_environment;
    QProcess m_display;
    QString m_displayName;
};

// Where the tests find what the Windows build made.
QString windowsProgramFolder();  // the deployable folder
QString windowsInstaller();      // bathsrv-setup-<version>.exe
QString windowsProbe();          // win_probe.exe

// Copies the deployable folder into `target` (the programs with their DLLs); false on failure.
bool copyWindowsPrograms(const QString& target);

// The daily log files of `appDir` (its ServiceLog or TaskLog folder: log<yyyyMMdd>.log), oldest
// first, as one run of bytes.
QByteArray dailyLogs(const QString& appDir, const QString& folder);

// Stands in for the service running in another session of this PC (Wine has one session):
// win_probe holds the PC's guard of `slot` and answers on its status channel as that copy would,
// as user OFFICE\carol in session 2. Returns the running stand-in, with its Windows process id in
// `processId`; null when it did not say it holds the guard within `timeoutMs`.
std::unique_ptr<QProcess> holdServiceElsewhere(const WineSession& wine, const QString& slot, int timeoutMs,
                                               QString& processId);

// A UDP port nothing listens on right now, for the discovery endpoint of a program under test.
quint16 freeUdpPort();

}  // namespace bathsrv::test
