/*
 * Puts a status icon with a context menu in the notification area and turns double-clicks into a
 * signal. The constructor builds the menu before the icon that uses it, and the destructor takes
 * them down the other way round. Status updates rewrite the hint and, when needed, the picture;
 * messages go to the desktop if it can show them and to listeners in either case.
 */
#include "host/ui/tray_icon.h"

#include "host/ui/host_artwork.h"
#include "host/ui/vendor_texts.h"

#include <QAction>
#include <QMenu>

namespace bathsrv {

TrayIcon::TrayIcon(QObject* parent) : QObject(parent), m_menu(std::make_unique<QMenu>())
{
    m_menu->setObjectName(QStringLiteral("PopupMenu1"));
    m_startService = m_menu->addAction(artwork::showWindowIcon(), QStringLiteral("显示用户界面(&S)"));
    m_startService->setObjectName(QStringLiteral("mnu_StartService"));
    QAction* separator = m_menu->addSeparator();
    separator->setObjectName(QStringLiteral("N1"));
    m_exit = m_menu->addAction(artwork::exitIcon(), QStringLiteral("退出服务程序(&X)"));
    m_exit->setObjectName(QStringLiteral("mnu_exit"));
    m_billTrial = m_menu->addAction(QStringLiteral("计费试算"));
    m_billTrial->setObjectName(QStringLiteral("mnu_BillTrial"));

    m_icon = new QSystemTrayIcon(artwork::applicationIcon(), this);
    m_icon->setObjectName(QStringLiteral("Tray"));
    m_icon->setToolTip(toolTipText());
    // The platform opens the context menu on a right click; a double-click restores.
    m_icon->setContextMenu(m_menu.get());
    connect(m_icon, &QSystemTrayIcon::activated, this, &TrayIcon::onActivated);
    m_icon->show();
}

// The icon is also a child of this object, but QObject deletes children only after the members,
// m_menu included, are gone. Deleting it here also takes it off the child list, so it is not
// deleted twice.
TrayIcon::~TrayIcon()
{
    // The icon refers to the menu: let it go first.
    delete m_icon;
    m_icon = nullptr;
}

QString TrayIcon::toolTipText()
{
    // The version is a literal of its own, separate from the one in vendor::productTitle().
    return QStringLiteral("后台服务程序 V1.5\n") + vendor::rightsNotice() + QLatin1Char('\n') + vendor::serviceLine();
}

void TrayIcon::showStatus(const QStringList& statusLines, bool warning)
{
    // Starts from the fixed hint each time, so old status lines do not pile up: two lines give a
    // hint of five.
    QString tip = toolTipText();
    for (const QString& line : statusLines)
        tip += QLatin1Char('\n') + line;
    m_icon->setToolTip(tip);
    // Swaps the picture only when the state flips; m_warning starts false, matching the icon set
    // in the constructor.
    if (warning != m_warning) {
        m_warning = warning;
        m_icon->setIcon(warning ? artwork::warningIcon() : artwork::applicationIcon());
    }
}

void TrayIcon::showMessage(const QString& title, const QString& text, bool warning)
{
    constexpr int kShownMs = 15'000;
    if (QSystemTrayIcon::isSystemTrayAvailable() && QSystemTrayIcon::supportsMessages())
        m_icon->showMessage(title, text, warning ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information, kShownMs);
    Q_EMIT messageShown(title, text, warning);
}

void TrayIcon::onActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::DoubleClick)
        Q_EMIT restoreRequested();
}

}  // namespace bathsrv
