#pragma once

// What the tests of the installed Windows programs read back: the files the installer puts in
// place, the data folder's service log and database, a workstation's answer.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace bathsrv::test {

// The files of the deployable folder (its -files.txt list), as the installer copies them.
QStringList deployedFiles();

// Every file below `folder` with its size and SHA-256, one "path size hash" a line, sorted: to
// tell that nothing in it changed across a step.
QStringList checksums(const QString& folder);

// The service log lines of the data folder, stamps taken off.
QStringList serviceLog(const QString& dataFolder);

// Rows of a table of an embedded database, read from a copy (with its log), so that nothing of
// the test's lands beside the database the programs use; -1 while it cannot be read.
qint64 countRows(const QString& database, const QString& table);

// The login a workstation is given on `port`, or empty.
QByteArray askLogin(quint16 port);

}  // namespace bathsrv::test
