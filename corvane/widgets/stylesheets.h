#pragma once

#include <QString>

namespace corvane {

// Style sheets are plain files read at run time from the folder "styles"
// beside the running program, so a deployment can restyle the suite without a
// rebuild. Every call reads the file again.
class StyleSheets {
public:
    // The whole text of styles/<name>.css, or a null QString when the file
    // cannot be opened.
    static QString get(const QString& name);

    // The folder the sheets are read from (applicationDirPath + "/styles").
    static QString directory();
};

} // namespace corvane
