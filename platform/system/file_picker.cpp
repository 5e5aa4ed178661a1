#include "platform/system/file_picker.h"

#include <QCoro/QCoroSignal>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

namespace platform {

namespace {

FilePicker& installedPicker()
{
    static FilePicker picker;
    return picker;
}

QCoro::Task<std::optional<QList<PickedFile>>> askWithDialog(QWidget* parent)
{
    // Opened without a nested event loop, so the program goes on drawing (and a closing
    // window takes the dialog with it) while the user chooses.
    QPointer<QFileDialog> dialog = new QFileDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    const auto finished = co_await qCoro(dialog.data(), &QDialog::finished);
    if (!dialog)
        co_return std::nullopt;
    const QStringList paths = finished == QDialog::Accepted ? dialog->selectedFiles() : QStringList();
    dialog->deleteLater();
    if (paths.isEmpty())
        co_return std::nullopt;
    QList<PickedFile> files;
    for (const QString& path : paths)
        files.append(PickedFile::at(path));
    co_return files;
}

}  // namespace

PickedFile PickedFile::at(const QString& path)
{
    const QFileInfo file(path);
    return {path, file.fileName(), file.isFile() ? file.size() : 0};
}

QCoro::Task<std::optional<QList<PickedFile>>> pickFiles(QWidget* parent)
{
    if (const FilePicker& picker = installedPicker())
        return picker(parent);
    return askWithDialog(parent);
}

void setFilePicker(FilePicker picker) { installedPicker() = std::move(picker); }

}  // namespace platform
