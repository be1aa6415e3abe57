#ifndef DRAXLE_TEMPFILEREMOVER_H
#define DRAXLE_TEMPFILEREMOVER_H

#include "corvane/draxle/enums.h"
#include "corvane/draxle/fileuploadlist.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

namespace Draxle {

// Deletes the temporary files that programs hand to the daemon only to have
// them uploaded (screenshots). A file is deleted once its upload has been
// confirmed by the service; a file whose upload failed or was cancelled is
// left for its owner. Only regular files inside the temporary folder that
// belong to the user are ever accepted.
class TempFileRemover : public QObject {
    Q_OBJECT
public:
    explicit TempFileRemover(QObject* parent = nullptr);
    ~TempFileRemover() override;

    QStringList registered(const QByteArray& batchId) const { return m_files.value(batchId); }

    // Whether a path may be handed over for deletion.
    static bool acceptable(const QString& path);

public Q_SLOTS:
    void addTempFileToRemove(QString filepath, QByteArray batchId, int batchSize, QByteArray uploadFolderId);
    void fileUploadComplete(QByteArray id, QString filePath, QByteArray uploadKey, Draxle::upload_error_t fileStatus);
    void batchUploadComplete(QByteArray batchId, QString fileId, QByteArray uploadViewUrl, int totalFilesUploaded,
                             int totalFilesFailed, int totalFilesCanceled, int totalFilesIgnored,
                             QString baseUploadPath, Draxle::FileUploadList fileUploadList,
                             corvane::md_upload_origin_t origin);

private:
    QMap<QByteArray, QStringList> m_files;
};

} // namespace Draxle

#endif
