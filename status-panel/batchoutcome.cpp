/*
 * Puts the outcome of a batch into one line of translated text. shortText makes the part that
 * depends on the counts, and text adds a reason when sharedFailure finds a single one in the file
 * list.
 */
#include "batchoutcome.h"

#include "corvane/draxle/errortext.h"

#include <QCoreApplication>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("BatchOutcome", text);
}

QString failedCount(int failed)
{
    // The number is filled in after translation, so the lookup uses the fixed text with its
    // placeholder.
    return failed == 1 ? tr("1 file failed") : tr("%1 files failed").arg(failed);
}

// The code every failed file of the list shares; none when they differ or
// the list names no failed file (a batch closed by the panel itself).
Draxle::upload_error_t sharedFailure(const Draxle::FileUploadList& files)
{
    // NONE also means that no failure has been seen yet, so the first failed file sets the code
    // and later ones are compared with it.
    Draxle::upload_error_t shared = Draxle::UPLOAD_ERROR_NONE;
    for (const Draxle::FileUploadData& f : files) {
        const Draxle::upload_error_t code = f.uploadError;
        // Uploaded and canceled files have no say, so one canceled file does not hide the reason
        // that the failed ones share.
        if (code == Draxle::UPLOAD_ERROR_NONE || code == Draxle::UPLOAD_ERROR_CANCELED)
            continue;
        if (shared != Draxle::UPLOAD_ERROR_NONE && shared != code)
            return Draxle::UPLOAD_ERROR_NONE;
        shared = code;
    }
    return shared;
}

}

QString BatchOutcome::shortText(int failed, int canceled)
{
    QStringList parts;
    if (canceled > 0)
        parts << tr("Upload canceled");
    if (failed > 0)
        parts << failedCount(failed);
    return parts.join(QStringLiteral("; "));
}

// With 2 failed, 1 canceled and one shared code the result is "Upload canceled; 2 files failed: "
// and the reason.
QString BatchOutcome::text(int failed, int canceled, const Draxle::FileUploadList& files)
{
    QString text = shortText(failed, canceled);
    if (failed > 0) {
        const Draxle::upload_error_t reason = sharedFailure(files);
        if (reason != Draxle::UPLOAD_ERROR_NONE)
            text += QStringLiteral(": ") + Draxle::uploadErrorText(reason);
    }
    return text;
}
