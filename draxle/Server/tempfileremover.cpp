#include "draxle/Server/tempfileremover.h"

#include "corvane/files/nativefileinfo.h"
#include "corvane/files/nativepath.h"

#include <QDir>
#include <unistd.h>

namespace Draxle {

TempFileRemover::TempFileRemover(QObject* parent)
    : QObject(parent)
{
}

TempFileRemover::~TempFileRemover() = default;

bool TempFileRemover::acceptable(const QString& path)
{
    // The request comes from another program: never let it name a file
    // outside the temporary folder, a link, or someone else's file. Its name
    // may hold bytes that are not UTF-8, so it is looked at as native bytes.
    if (!path.startsWith(QLatin1Char('/')))
        return false;
    const corvane::NativeFileInfo info(path);
    if (info.isSymLink() || !info.isFile() || info.ownerId() != qint64(::geteuid()))
        return false;
    const QString tempDir = corvane::NativePath::canonicalPath(QDir::tempPath());
    const QString dir = corvane::NativePath::canonicalPath(info.absolutePath());
    if (tempDir.isEmpty() || dir.isEmpty())
        return false;
    return dir == tempDir || dir.startsWith(tempDir + QLatin1Char('/'));
}

void TempFileRemover::addTempFileToRemove(QString filepath, QByteArray batchId, int, QByteArray)
{
    if (!acceptable(filepath))
        return;
    m_files[batchId].append(filepath);
}

void TempFileRemover::fileUploadComplete(QByteArray id, QString filePath, QByteArray, Draxle::upload_error_t)
{
    // The content has been sent, but the service has not confirmed it yet;
    // the file stays until the batch knows the outcome.
    Q_UNUSED(id);
    Q_UNUSED(filePath);
}

void TempFileRemover::batchUploadComplete(QByteArray batchId, QString, QByteArray, int, int, int, int,
                                          QString baseUploadPath, Draxle::FileUploadList fileUploadList,
                                          corvane::md_upload_origin_t)
{
    auto it = m_files.find(batchId);
    if (it == m_files.end())
        return;
    // Paths in the list are relative to the batch's root path.
    QStringList succeeded;
    for (const FileUploadData& f : fileUploadList) {
        if (!f.quickKey.isEmpty())
            succeeded.append(QDir::cleanPath(baseUploadPath + f.filePath));
    }
    for (const QString& path : *it) {
        if (succeeded.contains(QDir::cleanPath(path)) && acceptable(path))
            ::unlink(corvane::NativePath::toNative(path).constData());
    }
    m_files.erase(it);
}

} // namespace Draxle
