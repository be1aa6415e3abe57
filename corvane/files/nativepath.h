#ifndef CORVANE_NATIVEPATH_H
#define CORVANE_NATIVEPATH_H

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

namespace corvane {

// A file name on Linux is any bytes but "/" and NUL; it need not be UTF-8. Qt
// turns the bytes it cannot decode into U+FFFD (and back into other bytes), so
// such a file could be listed but never opened again. Paths that come from the
// outside (command lines, requests, folder listings) go through this mapping
// instead, which loses nothing:
//
//   fromNative: valid UTF-8 decodes as UTF-8; each byte of a sequence that is
//               not valid UTF-8 becomes the lone surrogate U+DC00 + byte
//               ("surrogate escape", U+DC80..U+DCFF).
//   toNative:   the exact inverse. A string of valid UTF-16 becomes plain UTF-8.
//
// For valid UTF-8 the result equals QString::fromUtf8 / toUtf8, except that a
// leading byte order mark is kept as U+FEFF (fromUtf8 drops it, and the name
// would lose it). A QString with escapes survives QDataStream unchanged, so it
// can travel in requests like any path.
//
// Qt's own file classes encode a path with QFile::encodeName, which spoils the
// escapes, so a path that may hold them reaches the file system through these
// helpers and NativeFileInfo only.
class NativePath {
public:
    static QString fromNative(const QByteArray& bytes);
    // A lone surrogate no byte can have given (outside U+DC80..U+DCFF) is
    // written as U+FFFD.
    static QByteArray toNative(const QString& path);

    // Opens the file for reading into `file` (which then owns the descriptor).
    // Returns QFileDevice::NoError, or the error QFile would report: a folder
    // or a missing file is OpenError, a refused one PermissionsError, too many
    // open files ResourceError.
    static QFileDevice::FileError openForReading(QFile& file, const QString& path,
                                                 QIODevice::OpenMode mode = QIODevice::ReadOnly);

    // The names in a folder, in the order the file system gives them, without
    // "." and ".."; names that begin with a dot only when `withHidden`. Empty
    // when the folder cannot be read.
    static QStringList entryNames(const QString& dirPath, bool withHidden);

    // The absolute path without links, "." or ".." (realpath); empty when the
    // path does not exist.
    static QString canonicalPath(const QString& path);

    // The path made absolute against the process's working folder, both taken
    // by their bytes (QDir::currentPath would spoil a folder name that is not
    // UTF-8). Empty and "." segments and doubled slashes go; ".." stays, since
    // only the file system knows where it leads past a link. An absolute path
    // comes back unchanged; empty when the working folder cannot be read.
    static QString absolutePath(const QString& path);
};

} // namespace corvane

#endif
