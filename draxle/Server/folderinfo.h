#ifndef DRAXLE_FOLDERINFO_H
#define DRAXLE_FOLDERINFO_H

#include <QByteArray>
#include <QMetaType>

namespace Draxle {

// What apiGetFolderInfo returns for a folder key; the batch scheduler reads
// the second text as the folder's name.
struct s_FolderInfo_t {
    QByteArray text1;
    QByteArray text2;
    qint64 number1 = -1;
    qint64 number2 = -1;
};

} // namespace Draxle

Q_DECLARE_METATYPE(Draxle::s_FolderInfo_t)

#endif
