/*
 * Sorts files into broad kinds by their name alone, without opening them. A lookup takes the
 * suffix from the path and walks a constant table from the top until an entry is equal or the null
 * terminator is reached, so the order of entries and the terminator are both part of how it works.
 */
#include "draxle/Server/filecategories.h"

#include <QFileInfo>

// Order matters: the first equal suffix wins ("mp4" is video before audio).
const FileCategoryEntry file_category_table[]
    = { { "bmp", 1 },   { "gif", 1 },  { "ico", 1 },  { "jpeg", 1 }, { "jpg", 1 },  { "pcx", 1 },    { "png24", 1 },
        { "png32", 1 }, { "png", 1 },  { "psd", 1 },  { "psp", 1 },  { "ruby", 1 }, { "tiff64", 1 }, { "tiff", 1 },
        { "tif", 1 },   { "ttf", 1 },  { "aac", 2 },  { "ac3", 2 },  { "aif", 2 },  { "avi", 2 },    { "divx", 2 },
        { "m1v", 2 },   { "m2p", 2 },  { "m2v", 2 },  { "moov", 2 }, { "mov", 2 },  { "mp1", 2 },    { "mp2", 2 },
        { "mp4", 2 },   { "mpa", 2 },  { "mpeg", 2 }, { "mpg", 2 },  { "qt", 2 },   { "qtw", 2 },    { "rm", 2 },
        { "swf", 2 },   { "vob", 2 },  { "wmv", 2 },  { "aiff", 3 }, { "asf", 3 },  { "m4a", 3 },    { "m4p", 3 },
        { "mid", 3 },   { "midi", 3 }, { "mp3", 3 },  { "mp4", 3 },  { "ogg", 3 },  { "ogm", 3 },    { "ram", 3 },
        { "riff", 3 },  { "wav", 3 },  { "wma", 3 },  { "asp", 4 },  { "c", 4 },    { "cpp", 4 },    { "css", 4 },
        { "csv", 4 },   { "cxx", 4 },  { "doc", 4 },  { "dot", 4 },  { "htm", 4 },  { "html", 4 },   { "pdf", 4 },
        { "php", 4 },   { "pl", 4 },   { "ppt", 4 },  { "rtf", 4 },  { "tcl", 4 },  { "text", 4 },   { "txt", 4 },
        { "vsd", 4 },   { "xls", 4 },  { "xml", 4 },  { "bat", 5 },  { "com", 5 },  { "dll", 5 },    { "exe", 5 },
        { "sh", 5 },    { "sys", 5 },  { "arc", 6 },  { "arj", 6 },  { "bz2", 6 },  { "bzip", 6 },   { "cab", 6 },
        { "dmg", 6 },   { "gz", 6 },   { "gzip", 6 }, { "iso", 6 },  { "jar", 6 },  { "r00", 6 },    { "r01", 6 },
        { "r02", 6 },   { "r03", 6 },  { "r04", 6 },  { "r05", 6 },  { "r06", 6 },  { "r07", 6 },    { "r08", 6 },
        { "r09", 6 },   { "r10", 6 },  { "r11", 6 },  { "r12", 6 },  { "r13", 6 },  { "r14", 6 },    { "r15", 6 },
        { "r16", 6 },   { "r17", 6 },  { "r18", 6 },  { "r19", 6 },  { "r20", 6 },  { "r21", 6 },    { "r22", 6 },
        { "r23", 6 },   { "r24", 6 },  { "r25", 6 },  { "r26", 6 },  { "r27", 6 },  { "r28", 6 },    { "r29", 6 },
        { "r30", 6 },   { "r31", 6 },  { "r32", 6 },  { "r33", 6 },  { "r34", 6 },  { "r35", 6 },    { "r36", 6 },
        { "r37", 6 },   { "r38", 6 },  { "r39", 6 },  { "r40", 6 },  { "rar", 6 },  { "tar", 6 },    { "tgz", 6 },
        { "z", 6 },     { "zip", 6 },  { nullptr, 0 } };

// The scan is linear and returns at the first match, so a later duplicate has no effect: for
// "clip.mp4" the entry with 2 is met before the one with 3, and 2 is returned. A new entry must
// stand before the null one to be found.
int fileCategoryForSuffix(const QString& path)
{
    // suffix() gives only what follows the last dot, so "backup.tar.gz" is looked up as "gz" and
    // yields 6. A name without a dot gives an empty suffix, which equals no entry.
    const QByteArray suffix = QFileInfo(path).suffix().toUtf8();
    for (const FileCategoryEntry* e = file_category_table; e->suffix; ++e) {
        // Compares the bytes of the text, not the pointers. Case counts: "photo.jpg" yields 1,
        // while "photo.JPG" runs through the whole table and yields 0, so a caller wanting both
        // must lower the name first.
        if (suffix == e->suffix)
            return e->category;
    }
    return 0;
}
