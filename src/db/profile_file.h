#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace bathsrv::profile {

// Windows profile (INI) file semantics, as system.ini has always been read and written:
// section and key names match regardless of letter case, the first of equal names wins;
// blanks around a value are removed, then one pair of enclosing quotes; at most 2047
// characters of a value are read. A key present with an empty value is empty; a missing key
// or section is nullopt.
std::optional<QString> readValue(const QByteArray& content, const QString& section, const QString& key);

// The value from the file at `path`, or `fallback` when the file, the section or the key is
// missing or the file cannot be read.
QString readString(const QString& path, const QString& section, const QString& key, const QString& fallback);

// `content` with the key set to `value`: an existing line of that key (first match) is
// replaced; a missing key is added at the end of its section; a missing section is added at
// the end of the file. Every other byte stays as it was.
// New text keeps the file in one encoding: UTF-8 in a file that is UTF-8 already (a BOM, or
// valid UTF-8 that is not plain ASCII and not GBK that happens to be valid UTF-8), otherwise
// the ANSI code page 936. A file of plain ASCII gets UTF-8 only for text the code page cannot
// represent. Raises a Failure when the file is in the code page and the text cannot be
// represented in it, or when UTF-8 text would make the file read as GBK.
QByteArray withValue(const QByteArray& content, const QString& section, const QString& key, const QString& value);

// Writes one key into the file at `path` (created when missing), all or nothing: the file is
// replaced in one step, so a crash never leaves half a file. Raises a Failure naming the file
// when the file cannot be read or written (a read-only file included).
void writeString(const QString& path, const QString& section, const QString& key, const QString& value);

}  // namespace bathsrv::profile
