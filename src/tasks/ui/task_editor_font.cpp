#include "tasks/ui/task_editor_font.h"

#include <QStringList>

namespace bathsrv {

QFont taskEditorFont()
{
    QFont font;
    // The hosts' Chinese font first (under both its names), then Linux ones with similar
    // half-width digits, so that the list's narrow date columns still hold a whole date.
    font.setFamilies({QStringLiteral("新宋体"), QStringLiteral("NSimSun"), QStringLiteral("WenQuanYi Micro Hei Mono"),
                      QStringLiteral("WenQuanYi Micro Hei")});
    font.setPixelSize(12);
    return font;
}

}  // namespace bathsrv
