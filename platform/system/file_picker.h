#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace platform {

// One file the user chose.
struct PickedFile {
    QString path;
    // The last component of the path.
    QString name;
    // In bytes; 0 when the file no longer exists.
    qint64 size = 0;

    // Describes the file at `path` as it is now.
    static PickedFile at(const QString& path);
};

// Asks the user for files of any type, several at once, with the system's open-file dialog
// over `parent`. None when the dialog was cancelled; the files in the dialog's order
// otherwise.
QCoro::Task<std::optional<QList<PickedFile>>> pickFiles(QWidget* parent);

// Replaces the system dialog (tests script the answer). An empty function puts the dialog
// back.
using FilePicker = std::function<QCoro::Task<std::optional<QList<PickedFile>>>(QWidget* parent)>;
void setFilePicker(FilePicker picker);

}  // namespace platform
