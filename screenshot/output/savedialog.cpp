/*
 * Works out which file a save would really write and asks before replacing it. accept() checks the
 * result of targetFile(), so the question concerns the name with its suffix and cut length, not
 * the raw typed text.
 */
#include "screenshot/output/savedialog.h"

#include "screenshot/output/capturemessagebox.h"
#include "screenshot/output/savename.h"

#include <QFileInfo>

SaveDialog::SaveDialog(QWidget* parent)
    : QFileDialog(parent)
{
    setOption(QFileDialog::DontUseNativeDialog, true);
    setOption(QFileDialog::DontConfirmOverwrite, true);
    setAcceptMode(QFileDialog::AcceptSave);
}

QString SaveDialog::targetFile() const
{
    const QStringList files = selectedFiles();
    if (files.isEmpty() || files.first().isEmpty())
        return QString();
    // The suffix goes on before the cut, so that shortening takes from the stem and keeps ".png".
    return SaveName::fitPath(SaveName::withPngSuffix(files.first()));
}

void SaveDialog::accept()
{
    const QString target = targetFile();
    // A folder typed into the name box is opened by the dialog itself.
    if (!target.isEmpty() && QFileInfo(target).isFile() && !QFileInfo(selectedFiles().first()).isDir()) {
        const QString question = tr("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(target).fileName());
        // Returning without the base call leaves the dialog open for another name.
        if (!CaptureMessageBox::question(this, windowTitle(), question))
            return;
    }
    QFileDialog::accept();
}
