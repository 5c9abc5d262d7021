#include "tasks/ui/service_file_dialog.h"

#include <QDir>
#include <QFileDialog>

namespace bathsrv {

QString pickServiceExecutable(QWidget* parent, const QString& startFolder)
{
    QFileDialog dialog(parent, QString(), startFolder);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
#ifdef Q_OS_WIN
    dialog.setNameFilter(QStringLiteral("执行文件(*.exe)"));
#else
    // Executables carry no name pattern here: list only files with the execute permission.
    // (the platform's own dialogs ignore such a filter, so Qt's dialog is used).
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFilter(QDir::AllDirs | QDir::Files | QDir::Executable | QDir::NoDotAndDotDot);
#endif
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return QDir::toNativeSeparators(dialog.selectedFiles().constFirst());
}

}  // namespace bathsrv
