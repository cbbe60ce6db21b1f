/*
 * Builds each dialog as a local QFileDialog: the public functions set its mode, filter and suffix,
 * openAt places it at a start folder or file, and ask runs it modally and returns the first chosen
 * path, or empty on cancel.
 */
#include "fileDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

namespace
{
QString existingFolderOrHome(const QString& folder)
{
    // A start that is empty or not an existing folder falls back to the home folder, so
    // setDirectory never gets a missing folder.
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        return folder;
    return QDir::homePath();
}

// A folder opens with no name proposed, a file in its folder with its name.
void openAt(QFileDialog& dialog, const QString& start)
{
    const QFileInfo info(start);
    // For example, "/data/report.pdf" opens /data with report.pdf proposed, while an existing
    // folder "/data" or an empty start opens a folder with no name proposed.
    if (start.isEmpty() || info.isDir()) {
        dialog.setDirectory(existingFolderOrHome(start));
    } else {
        dialog.setDirectory(existingFolderOrHome(info.absolutePath()));
        dialog.selectFile(info.fileName());
    }
}

QString ask(QFileDialog& dialog)
{
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    // value(0) yields an empty string should an accepted dialog report no selection.
    return dialog.selectedFiles().value(0);
}
} // namespace

QString documentsFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

QString askSaveFileName(QWidget* parent, const QString& caption, const QString& start, const QString& filter,
                        const QString& suffix)
{
    QFileDialog dialog(parent, caption, QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(suffix);
    openAt(dialog, start);
    return ask(dialog);
}

QString askOpenFileName(QWidget* parent, const QString& caption, const QString& start, const QString& filter)
{
    QFileDialog dialog(parent, caption, QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    openAt(dialog, start);
    return ask(dialog);
}
