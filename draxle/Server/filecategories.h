#ifndef DRAXLE_FILECATEGORIES_H
#define DRAXLE_FILECATEGORIES_H

#include <QString>

// Broad kinds of files by name suffix. The numbers are sent nowhere but are
// kept stable: 0 none, 1 image, 2 video, 3 audio, 4 document, 5 executable,
// 6 archive.
enum FileCategory {
    FILE_CATEGORY_NONE = 0,
    FILE_CATEGORY_IMAGE = 1,
    FILE_CATEGORY_VIDEO = 2,
    FILE_CATEGORY_AUDIO = 3,
    FILE_CATEGORY_DOCUMENT = 4,
    FILE_CATEGORY_EXECUTABLE = 5,
    FILE_CATEGORY_ARCHIVE = 6
};

struct FileCategoryEntry {
    const char* suffix; // lower case, without the dot; null ends the table
    int category;
};

// 135 entries followed by a null suffix.
extern const FileCategoryEntry file_category_table[];

// Category of the suffix after the last dot of the file name, compared
// exactly (no case folding); 0 when no entry matches.
int fileCategoryForSuffix(const QString& path);

#endif
