// system.ini as any editor, tool or accident may leave it: the service's connection settings,
// the host settings and the profile reader and writer beneath them.
//
// Input: a byte choosing the key to rewrite, the value to write (up to a line break), then the
// file's bytes.

#include "fuzz_input.h"

#include "db/profile_file.h"
#include "db/service_settings.h"
#include "host/host_settings.h"

#include <QFile>
#include <QTemporaryDir>

#include <array>

using namespace bathsrv;
using bathsrv::fuzz::check;

namespace {

constexpr std::array<const char*, 10> kKeys = {
    "servername", "database", "username", "password", "driver",
    "odbcdriver", "udpport", "clientcodepage", "allowedclients", "productline",
};

constexpr qsizetype kMaxValueLength = 2047;

// A value that reads back as written: printable ASCII, no blanks or quote pair around it.
QString writableValue(const QByteArray& bytes)
{
    QString value;
    for (const char c : bytes) {
        if (c >= 0x21 && c <= 0x7e && c != '"' && c != '\'')
            value.append(QLatin1Char(c));
    }
    return value.left(kMaxValueLength);
}

const QString& iniPath()
{
    static QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("system.ini"));
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::FuzzInput in(data, size);
    const QString key = QLatin1String(kKeys[in.byte() % kKeys.size()]);
    const QString value = writableValue(in.until('\n'));
    const QByteArray content = in.rest();
    const QString section = QStringLiteral("SETTING");

    for (const char* name : kKeys) {
        if (const auto read = profile::readValue(content, section, QLatin1String(name)))
            check(read->size() <= kMaxValueLength, "a value longer than the reader takes");
    }

    // Writing one key keeps the rest of the file readable and the key reads back as written.
    const QByteArray written = profile::withValue(content, section, key, value);
    check(profile::readValue(written, section, key) == value, "a written value does not read back");

    QFile file(iniPath());
    check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write the scratch settings file");
    check(file.write(content) == content.size(), "cannot write the scratch settings file");
    file.close();

    ConnectionSettings settings;
    check(readServiceSettings(iniPath(), settings), "an existing settings file read as missing");

    const HostSettings host = readHostSettings(iniPath());
    check(host.udpPort >= 1, "a discovery port of 0");
    check(!host.clientCodePage.trimmed().isEmpty(), "an empty client code page");
    for (const QString& entry : host.allowedClients)
        check(!entry.isEmpty() && entry == entry.trimmed(), "an allow-list entry with blanks around it");
    return 0;
}
