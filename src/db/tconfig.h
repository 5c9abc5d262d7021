#pragma once

#include <QString>
#include <QStringList>

namespace bathsrv {

// The task editor's settings and log object. One instance per application directory.
class Tconfig final {
public:
    // `appFolder`: the application folder, without a trailing separator.
    explicit Tconfig(QString appFolder);

    // Clears the list and appends ServerName ("127.0.0.1"), DataBase ("zy_sos"),
    // UserName ("sa"), PassWord (empty) and isFreshlog ("1") from section SETTING of
    // system.ini, creating an empty file when there is none.
    void ReadSettings(QStringList& list) const;
    // Writes entries 0..4 as ServerName, DataBase, UserName, PassWord, isFreshlog, each key at
    // once; does nothing for a list of four entries or fewer. Raises a Failure naming the file
    // when a write is refused (keys written before it stay written).
    void WriteSettings(const QStringList& list) const;

    QString settingsPath() const;
    const QString& appFolder() const { return m_appFolder; }

private:
    QString m_appFolder;
};

}  // namespace bathsrv
