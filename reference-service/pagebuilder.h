// The XML and HTML texts the service answers with. The folder-list and file-links
// shapes are what the clients' parsers need: folderkey before name, folder_count
// always present; the links container as the second child of response, with no
// whitespace nodes anywhere inside response.
#ifndef QV_REFSERVICE_PAGEBUILDER_H
#define QV_REFSERVICE_PAGEBUILDER_H

#include <string>
#include <vector>

namespace refservice {

class PageBuilder {
public:
    struct FolderEntry {
        std::string key;
        std::string name;
        long long folderCount = 0;
    };
    struct LinkEntry {
        std::string quickKey;
        std::string view;
        std::string download;
    };
    struct ShareEntry {
        bool folder = false;
        std::string key;
        std::string name;
        long long size = 0;
    };

    // One chunk (1-based) of a folder's sub-folders. A chunk of exactly chunkSize-1
    // records is padded with a repeat of its last record: the client cannot tell 99
    // records from a full chunk, and it discards the repeat but counts it, so it asks
    // for the next (empty) chunk and ends cleanly.
    static std::string folderListing(const std::vector<FolderEntry>& all, long long chunk, int chunkSize);
    static std::string links(const std::vector<LinkEntry>& links);
    static std::string sharePage(const std::vector<ShareEntry>& entries);
    static std::string simplePage(const std::string& title, const std::string& text);

    static std::string defaultEula();
    static std::string defaultChangeLog();
    static std::string defaultUpdateXml(const std::string& webHost);
};

} // namespace refservice

#endif
