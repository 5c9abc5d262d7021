/*
 * Returns fixed wording from functions without state; the rights and service lines feed both the
 * main window and the tray hint.
 */
#include "host/ui/vendor_texts.h"

namespace bathsrv::vendor {

QString productTitle()
{
    return QStringLiteral("浴场综合管理系统 后台服务  Ver1.5");
}

QString description()
{
    return QStringLiteral("自动计算房间、过夜、棋牌房的计时费用，并为各工作站点提供数据库连接信息。");
}

QString webAddress()
{
    return QStringLiteral("https://example.com/");
}

QString serviceLine()
{
    return QStringLiteral("服务支持：support@example.com");
}

QString rightsNotice()
{
    return QStringLiteral("版权所有 © 本软件开发者，保留所有权利。");
}

}  // namespace bathsrv::vendor
