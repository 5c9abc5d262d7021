#pragma once

#include <QString>

namespace bathsrv::vendor {

// The vendor's texts shown by the main window and the notification-area hint. Placeholders of
// this build, kept in one place so an installation can brand them.

// The product title of the title panel, with its version.
QString productTitle();
// One line saying what the program does.
QString description();
// The web page opened by the link label (https only).
QString webAddress();
// The service contact (mail and telephone line).
QString serviceLine();
// The rights notice.
QString rightsNotice();

}  // namespace bathsrv::vendor
