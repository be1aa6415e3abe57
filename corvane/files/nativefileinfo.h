#ifndef CORVANE_NATIVEFILEINFO_H
#define CORVANE_NATIVEFILEINFO_H

#include <QString>
#include <QtGlobal>

#include <sys/types.h>

namespace corvane {

// What QFileInfo tells of a path, for paths that may hold bytes that are not
// UTF-8 (see NativePath): the path reaches the file system as its native
// bytes, and the path texts are worked out on the string, never through
// QFile::encodeName. Same meaning as QFileInfo: isFile, isDir, exists and size
// follow a link, isSymLink looks at the path itself. The state is read once,
// when the object is made.
class NativeFileInfo {
public:
    NativeFileInfo() = default;
    explicit NativeFileInfo(const QString& path);

    QString filePath() const { return m_path; }
    // Absolute (against the current folder) and cleaned; links kept.
    QString absoluteFilePath() const;
    // The folder part of absoluteFilePath().
    QString absolutePath() const;
    // The last part of the path as given ("" for "/" or a path ending in "/").
    QString fileName() const;
    // realpath of the path; empty when it does not exist.
    QString canonicalFilePath() const;

    bool exists() const { return m_exists; }
    bool isFile() const { return m_isFile; }
    bool isDir() const { return m_isDir; }
    bool isSymLink() const { return m_isSymLink; }
    // The name begins with a dot.
    bool isHidden() const;
    // This process may read it now (access R_OK).
    bool isReadable() const;
    qint64 size() const { return m_size; }
    // Owner of the path itself (not of a link's target); -1 when it does not exist.
    qint64 ownerId() const { return m_ownerId; }
    // Where a link points, one step, made absolute against the link's folder and
    // cleaned; empty when the path is not a link.
    QString symLinkTarget() const;

private:
    QString m_path;
    bool m_exists = false;
    bool m_isFile = false;
    bool m_isDir = false;
    bool m_isSymLink = false;
    qint64 m_size = 0;
    qint64 m_ownerId = -1;
};

} // namespace corvane

#endif
