/*
 * Runs systemctl as a child process and writes unit files directly to carry out the service
 * manager interface on systemd. openManager yields a number that keys m_handles; later calls look
 * their handle up there, and entry keeps manager and service handles apart. A service name is
 * checked before the suffix makes it a unit name, and the properties that show reads then decide
 * what is allowed. After a unit file is added or removed, daemon-reload has to run before systemd
 * takes notice.
 */
#include "platform/systemd_service_manager_linux.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

namespace bathsrv::platform {

namespace {

const QString kSuffix = QStringLiteral(".service");

// A line break inside a value would begin a new line of the unit file, and so a directive of its
// own; unitFileText refuses such text instead of stripping it.
bool hasControlCharacter(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

// Invalid bytes become U+FFFD, which isValidServiceName then refuses. The size is passed along, so
// an embedded zero does not cut the text short.
QString fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

}  // namespace

// The search of PATH happens once, here. When it finds nothing the path stays empty, openManager
// answers 0 and systemctl starts no process.
SystemdServiceManager::SystemdServiceManager(SystemdLocations locations) : m_where(std::move(locations))
{
    if (m_where.systemctl.isEmpty())
        m_where.systemctl = QStandardPaths::findExecutable(QStringLiteral("systemctl"));
}

bool SystemdServiceManager::isValidServiceName(const QString& name)
{
    // The limit of 255 includes the eight characters of ".service": a name of 247 characters
    // passes, one of 248 does not.
    if (name.isEmpty() || name.size() + kSuffix.size() > 255)
        return false;
    if (name.front() == u'.' || name.front() == u'-')
        return false;
    // Without a slash the name cannot lead unitPath out of the unit folder, and without "@" it
    // cannot mean a template instance.
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u':'
                     || u == u'_' || u == u'.' || u == u'-';
        if (!ok)
            return false;
    }
    return true;
}

// A single % would begin a systemd specifier, so it is doubled, and the quotes keep a path with
// blanks in one piece: /opt/a b/50% becomes "/opt/a b/50%%".
QString SystemdServiceManager::quoteExecArgument(const QString& argument)
{
    QString out;
    out.reserve(argument.size() + 2);
    out += u'"';
    for (const QChar c : argument) {
        if (c == u'\\' || c == u'"')
            out += u'\\';
        else if (c == u'%' || c == u'$')
            out += c;
        out += c;
    }
    out += u'"';
    return out;
}

std::optional<QString> SystemdServiceManager::unitFileText(const QString& displayName, const QString& executablePath)
{
    // systemd, not this process, will start the program, so a path relative to our working
    // directory would mean nothing there.
    if (executablePath.isEmpty() || !QDir::isAbsolutePath(executablePath) || hasControlCharacter(executablePath))
        return std::nullopt;
    if (hasControlCharacter(displayName) || displayName.endsWith(u'\\'))
        return std::nullopt;
    QString description = displayName.trimmed();
    // Description expands specifiers too: "Load 50%" is written as "Load 50%%".
    description.replace(QLatin1String("%"), QLatin1String("%%"));
    // The two-argument arg fills both places in one pass, so a "%2" that came in with the display
    // name is not taken for a placeholder; chained calls would do just that. WantedBy is what
    // enable later acts on to start the service with the machine.
    return QStringLiteral("[Unit]\n"
                          "Description=%1\n"
                          "\n"
                          "[Service]\n"
                          "Type=simple\n"
                          "ExecStart=%2\n"
                          "\n"
                          "[Install]\n"
                          "WantedBy=multi-user.target\n")
        .arg(description, quoteExecArgument(executablePath));
}

// Translates to the state numbers of queryState. A failed unit counts as stopped, and a word not
// listed here gives no value rather than a guess.
std::optional<std::uint32_t> SystemdServiceManager::stateFor(const QString& activeState, const QString& freezerState)
{
    if (activeState == u"inactive" || activeState == u"failed")
        return 1;
    if (activeState == u"activating")
        return 2;
    if (activeState == u"deactivating")
        return 3;
    // A frozen unit still reports itself active, so the freezer matters only in this branch:
    // "active" with "frozen" gives 7, "active" with an empty freezer state gives 4.
    if (activeState == u"active" || activeState == u"reloading" || activeState == u"refreshing") {
        if (freezerState == u"frozen")
            return 7;
        if (freezerState == u"freezing")
            return 6;
        if (freezerState == u"thawing")
            return 5;
        return 4;
    }
    return std::nullopt;
}

std::optional<StartSetting> SystemdServiceManager::startSettingFor(const QString& loadState, const QString& unitFileState)
{
    using Kind = StartSetting::Kind;
    // Without a loaded definition there is no setting to report; this also catches the empty value
    // left by a failed show.
    if (loadState.isEmpty() || loadState == u"not-found")
        return std::nullopt;
    // A masked unit cannot be started at all; its LoadState says so even where UnitFileState
    // is empty (a mask in /run).
    if (loadState == u"masked" || unitFileState.startsWith(QLatin1String("masked")))
        return StartSetting{Kind::Disabled, "masked"};
    // systemd would still start a disabled unit on request. It is reported as Disabled all the
    // same, which by the interface means this program must not start it.
    if (unitFileState == u"disabled")
        return StartSetting{Kind::Disabled, "disabled"};
    // Several words fall together into one kind; the word itself is kept, so the log can still
    // tell "enabled" from "enabled-runtime".
    if (unitFileState == u"enabled" || unitFileState == u"enabled-runtime" || unitFileState == u"alias")
        return StartSetting{Kind::Automatic, unitFileState.toStdString()};
    // static, indirect, linked, generated, transient: started by whatever asks for them.
    return StartSetting{Kind::OnDemand, unitFileState.toStdString()};
}

// Blocks the caller: up to commandTimeoutMs for the start, as long again for the finish, and up to
// five seconds more after a kill.
SystemdServiceManager::Run SystemdServiceManager::systemctl(const QStringList& arguments) const
{
    Run run;
    if (m_where.systemctl.isEmpty())
        return run;
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // Nobody is there to answer a password prompt; without this option the command could sit
    // waiting until the timeout.
    QStringList all{QStringLiteral("--no-ask-password")};
    all += arguments;
    process.start(m_where.systemctl, all);
    if (!process.waitForStarted(m_where.commandTimeoutMs))
        return run;
    process.closeWriteChannel();
    if (!process.waitForFinished(m_where.commandTimeoutMs)) {
        process.kill();
        // kill does not wait, so this gives the child time to end before the QProcess is
        // destroyed.
        process.waitForFinished(5000);
        return run;
    }
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    // An exit code means something only after a normal exit, hence both tests.
    run.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return run;
}

// Gives an empty map when the command fails, so callers must treat a missing property as unknown.
// systemctl show also succeeds for a unit that does not exist and reports LoadState=not-found,
// which is why callers look at LoadState.
std::map<QString, QString> SystemdServiceManager::show(const QString& unit, const QStringList& properties) const
{
    std::map<QString, QString> values;
    const Run run = systemctl({QStringLiteral("show"), QStringLiteral("-p"), properties.join(u','), QStringLiteral("--"), unit});
    if (!run.ok)
        return values;
    const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        // Splits at the first equals sign, so a value may hold more of them:
        // "FragmentPath=/etc/a=b" gives the value "/etc/a=b".
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0)
            values[line.left(eq)] = line.mid(eq + 1).trimmed();
    }
    return values;
}

// A handle of the wrong kind is treated like an unknown or closed one: null, on which the callers
// refuse.
const SystemdServiceManager::Entry* SystemdServiceManager::entry(ServiceHandle handle, bool wantManager) const
{
    const auto it = m_handles.find(handle);
    if (it == m_handles.end() || it->second.isManager != wantManager)
        return nullptr;
    return &it->second;
}

ServiceHandle SystemdServiceManager::add(Entry e)
{
    // Numbers count upwards and are not taken back on close, so a stale handle finds nothing
    // instead of someone else's unit.
    const ServiceHandle h = m_next++;
    m_handles.emplace(h, std::move(e));
    return h;
}

QString SystemdServiceManager::unitPath(const QString& unit) const
{
    return QDir(m_where.unitFolder).filePath(unit);
}

// Shared by registration and createService, so that NoRights is reported under the same condition
// on which creating is refused. A missing folder counts as not writable.
bool SystemdServiceManager::unitFolderWritable() const
{
    const QFileInfo folder(m_where.unitFolder);
    return folder.isDir() && folder.isWritable();
}

ServiceHandle SystemdServiceManager::openManager()
{
    // An installed systemctl is not enough; the marker folder must exist as well. Write access is
    // not asked for here, since opening and querying do without it.
    if (!QFileInfo(m_where.runtimeMarker).isDir() || m_where.systemctl.isEmpty()
        || !QFileInfo(m_where.systemctl).isExecutable())
        return 0;
    return add({true, {}});
}

ServiceRegistration SystemdServiceManager::registration(ServiceHandle manager, const std::string& name)
{
    const QString service = fromUtf8(name);
    if (!entry(manager, true) || !isValidServiceName(service))
        return {};
    const QString unit = service + kSuffix;
    const auto known = show(unit, {QStringLiteral("LoadState"), QStringLiteral("FragmentPath")});
    const auto load = known.find(QStringLiteral("LoadState"));
    const auto fragment = known.find(QStringLiteral("FragmentPath"));
    // Compares folders, not files: with /etc/systemd/system as the unit folder, a unit loaded from
    // /usr/lib/systemd/system is Packaged. This comes before the rights test, so a packaged unit
    // is named as such even to a process that may not write.
    if (load != known.end() && load->second == u"loaded" && fragment != known.end() && !fragment->second.isEmpty()
        && QFileInfo(fragment->second).absolutePath() != QFileInfo(unitPath(unit)).absolutePath())
        return {ServiceRegistration::Kind::Packaged, fragment->second.toStdString()};
    if (!unitFolderWritable())
        return {ServiceRegistration::Kind::NoRights, m_where.unitFolder.toStdString()};
    return {};
}

ServiceHandle SystemdServiceManager::createService(ServiceHandle manager, const std::string& name,
                                                   const std::string& displayName, const std::string& executablePath)
{
    const QString service = fromUtf8(name);
    if (!entry(manager, true) || !isValidServiceName(service))
        return 0;
    const auto text = unitFileText(fromUtf8(displayName), fromUtf8(executablePath));
    if (!text || !unitFolderWritable())
        return 0;
    const QString unit = service + kSuffix;
    const QString path = unitPath(unit);
    // A service of that name exists already, ours or not: never overwrite it.
    if (QFileInfo::exists(path))
        return 0;
    // The file test sees only our folder. systemd also knows units from other folders, which a
    // file of ours would override, so only a plain "not-found" lets us go on; a failed query stops
    // here too.
    const auto known = show(unit, {QStringLiteral("LoadState")});
    const auto load = known.find(QStringLiteral("LoadState"));
    if (load == known.end() || load->second != u"not-found")
        return 0;

    // The text goes to a temporary file that commit renames into place, so systemd does not meet
    // half a unit. A failed write makes commit fail, which is why write is not checked itself.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return 0;
    file.write(text->toUtf8());
    if (!file.commit())
        return 0;
    // Readable by all and writable by the owner (0644), whatever the umask was.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                    | QFileDevice::ReadOther);

    if (!systemctl({QStringLiteral("daemon-reload")}).ok
        || !systemctl({QStringLiteral("enable"), QStringLiteral("--"), unit}).ok) {
        // Without this the leftover file would make the next attempt fail at the exists test
        // above. The second reload lets systemd forget the unit.
        QFile::remove(path);
        systemctl({QStringLiteral("daemon-reload")});
        return 0;
    }
    return add({false, unit});
}

ServiceHandle SystemdServiceManager::openService(ServiceHandle manager, const std::string& name)
{
    const QString service = fromUtf8(name);
    if (!entry(manager, true) || !isValidServiceName(service))
        return 0;
    const QString unit = service + kSuffix;
    const auto known = show(unit, {QStringLiteral("LoadState")});
    const auto load = known.find(QStringLiteral("LoadState"));
    // A masked unit, or one that failed to load, can still be opened; only an absent one is
    // refused.
    if (load == known.end() || load->second.isEmpty() || load->second == u"not-found")
        return 0;
    return add({false, unit});
}

bool SystemdServiceManager::startService(ServiceHandle service)
{
    const Entry* e = entry(service, false);
    // With --no-block, true means that systemd accepted the job, not that the service runs;
    // queryState shows how it went on.
    return e && systemctl({QStringLiteral("start"), QStringLiteral("--no-block"), QStringLiteral("--"), e->unit}).ok;
}

bool SystemdServiceManager::stopService(ServiceHandle service)
{
    const Entry* e = entry(service, false);
    if (!e)
        return false;
    // Like the stop control, stopping a service that is not running is refused.
    const auto state = show(e->unit, {QStringLiteral("ActiveState")});
    // A unit already deactivating is refused as well, and so is one whose state could not be read.
    const auto active = state.find(QStringLiteral("ActiveState"));
    if (active == state.end() || active->second == u"inactive" || active->second == u"failed"
        || active->second == u"deactivating")
        return false;
    return systemctl({QStringLiteral("stop"), QStringLiteral("--no-block"), QStringLiteral("--"), e->unit}).ok;
}

bool SystemdServiceManager::deleteService(ServiceHandle service)
{
    const Entry* e = entry(service, false);
    if (!e)
        return false;
    const QString path = unitPath(e->unit);
    const auto where = show(e->unit, {QStringLiteral("LoadState"), QStringLiteral("FragmentPath")});
    const auto fragment = where.find(QStringLiteral("FragmentPath"));
    const auto load = where.find(QStringLiteral("LoadState"));
    // Removes a unit only when systemd loaded it from the very file in our folder, so a packaged
    // unit stays untouched.
    if (fragment == where.end() || !QFileInfo::exists(path)
        || QFileInfo(fragment->second).absoluteFilePath() != QFileInfo(path).absoluteFilePath())
        return false;
    // A mask in our folder is the administrator's word that the unit stays off, not our unit.
    if (load == where.end() || load->second == u"masked")
        return false;
    // Comes before the removal because disable works from the unit file to find the links to undo.
    // Its failure does not hold up the removal, and a running service is not stopped here.
    systemctl({QStringLiteral("disable"), QStringLiteral("--"), e->unit});
    if (!QFile::remove(path))
        return false;
    systemctl({QStringLiteral("daemon-reload")});
    return true;
}

bool SystemdServiceManager::queryState(ServiceHandle service, std::uint32_t& currentState)
{
    const Entry* e = entry(service, false);
    if (!e)
        return false;
    auto values = show(e->unit, {QStringLiteral("LoadState"), QStringLiteral("ActiveState"),
                                 QStringLiteral("SubState"), QStringLiteral("FreezerState")});
    // Indexing the map turns a missing property into an empty string, so a failed show ends here.
    // A systemd that reports no FreezerState simply reads as not frozen.
    if (values[QStringLiteral("LoadState")].isEmpty() || values[QStringLiteral("LoadState")] == u"not-found")
        return false;
    const auto state = stateFor(values[QStringLiteral("ActiveState")], values[QStringLiteral("FreezerState")]);
    if (!state)
        return false;
    currentState = *state;
    return true;
}

bool SystemdServiceManager::queryStartSetting(ServiceHandle service, StartSetting& setting)
{
    const Entry* e = entry(service, false);
    if (!e)
        return false;
    auto values = show(e->unit, {QStringLiteral("LoadState"), QStringLiteral("UnitFileState")});
    const auto found = startSettingFor(values[QStringLiteral("LoadState")], values[QStringLiteral("UnitFileState")]);
    if (!found)
        return false;
    setting = *found;
    return true;
}

void SystemdServiceManager::closeHandle(ServiceHandle handle)
{
    // Forgets the number only; the unit and its process are left alone, and an unknown handle has
    // no effect.
    m_handles.erase(handle);
}

}  // namespace bathsrv::platform
