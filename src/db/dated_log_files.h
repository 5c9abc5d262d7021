#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>

namespace bathsrv::datedlogs {

// The daily log files of this system: "log" + yyyyMMdd + ".log" in a folder of their own
// (ServiceLog/ and TaskLog/ in the application folder). They are kept for `logdays` days.

// How many days logs are kept when system.ini does not say.
inline constexpr int kDefaultKeepDays = 90;

// `logdays` of section SETTING in the settings file at `iniPath`: a whole number of days. A
// missing file or key, or a value that is not a whole number of 0 or more, gives 90; 0 keeps
// the files for ever.
int readKeepDays(const QString& iniPath);

// The day a file name stands for: exactly "log", eight digits of a real date, ".log". Any other
// name (another letter case, a suffix, an impossible date) has none.
std::optional<QDate> dayOfName(const QString& fileName);

// Removes from `folder` the files whose name stands for a day more than `keepDays` days before
// `today`; the date comes from the name, never from the file's times. Nothing else is touched:
// other names, folders, days after today. keepDays 0 removes nothing. Returns the names removed.
QStringList removeExpired(const QString& folder, QDate today, int keepDays);

}  // namespace bathsrv::datedlogs
