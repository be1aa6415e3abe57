#ifndef CORVANE_DROPPEDFILES_H
#define CORVANE_DROPPEDFILES_H

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace corvane {

// Appends every regular file that `path` stands for: the file itself (a link
// to a file counts), or every file below a folder (links to folders count as
// folders, hidden entries included). A folder reached again through a link,
// by its real path, is not walked again, so a link cycle ends. Dangling
// links, devices and missing paths add nothing.
void collectDroppedFiles(QStringList& out, const QString& path);

// The local path of a dropped URL: only "file" URLs of this machine (no host
// or "localhost"); empty for anything else. The name's bytes are kept exactly
// (names need not be UTF-8).
QString droppedLocalPath(const QUrl& url);

// What a drop holds, as the questions about it need it.
struct DropSummary {
    QStringList droppedPaths; // one per local URL, in drop order
    QStringList files; // every file they stand for
    int hidden = 0; // files whose own name begins with a dot
    int links = 0; // links that resolve to an existing file
};

// Walks the dropped URLs; may take long on large folders, so callers off the
// GUI thread's event handling run it on a worker.
DropSummary summariseDrop(const QList<QUrl>& urls);

} // namespace corvane

#endif
