/*
 * Builds the service's XML and HTML answers as strings, from the arguments and the compiled-in
 * version alone. The functions share no state, so they can be called in any order. Keys, names and
 * links from the entries pass through FormCodec::xmlEscape, while counts and sizes are numbers and
 * go in directly.
 */
#include "pagebuilder.h"

#include "formcodec.h"

#include "corvane/version.h"

namespace refservice {

std::string PageBuilder::folderListing(const std::vector<FolderEntry>& all, long long chunk, int chunkSize)
{
    // Arguments below 1 fall back to the first chunk and to 100 records, which also keeps first
    // from going negative.
    if (chunk < 1)
        chunk = 1;
    if (chunkSize < 1)
        chunkSize = 100;
    std::vector<const FolderEntry*> slice;
    // Chunk 2 of size 100 covers indexes 100 to 199. A chunk past the end leaves slice empty, and
    // the answer is a list without folders.
    const long long first = (chunk - 1) * chunkSize;
    for (long long i = first; i < static_cast<long long>(all.size()) && i < first + chunkSize; ++i)
        slice.push_back(&all[static_cast<size_t>(i)]);
    // With 199 folders and size 100, chunk 2 holds 99 records and is sent as 100. Size 1 is
    // excluded because an empty slice would then match, and back() needs an element.
    if (chunkSize > 1 && static_cast<int>(slice.size()) == chunkSize - 1)
        slice.push_back(slice.back());

    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<response><folder_content><folders>";
    for (const FolderEntry* f : slice) {
        xml += "<folder><folderkey>" + FormCodec::xmlEscape(f->key) + "</folderkey><name>"
            + FormCodec::xmlEscape(f->name) + "</name><folder_count>" + std::to_string(f->folderCount)
            + "</folder_count></folder>";
    }
    xml += "</folders></folder_content></response>\n";
    return xml;
}

// An empty list still gives result 0 and an empty links element.
std::string PageBuilder::links(const std::vector<LinkEntry>& links)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<response><result>0</result><links>";
    for (const LinkEntry& l : links) {
        xml += "<link><quickkey>" + FormCodec::xmlEscape(l.quickKey) + "</quickkey><view>"
            + FormCodec::xmlEscape(l.view) + "</view><normal_download>" + FormCodec::xmlEscape(l.download)
            + "</normal_download></link>";
    }
    xml += "</links></response>\n";
    return xml;
}

std::string PageBuilder::sharePage(const std::vector<ShareEntry>& entries)
{
    std::string html = "<html><head><meta charset=\"utf-8\"><title>Quovra</title></head><body><h1>Shared with you</h1>";
    if (entries.empty())
        html += "<p>Nothing to show.</p>";
    html += "<ul>";
    for (const ShareEntry& e : entries) {
        // The class tells folders from files; only files get a size after the name.
        html += "<li class=\"" + std::string(e.folder ? "folder" : "file") + "\" id=\"" + FormCodec::xmlEscape(e.key)
            + "\">" + FormCodec::xmlEscape(e.name);
        if (!e.folder)
            html += " (" + std::to_string(e.size) + " bytes)";
        html += "</li>";
    }
    html += "</ul></body></html>\n";
    return html;
}

std::string PageBuilder::simplePage(const std::string& title, const std::string& text)
{
    return "<html><head><meta charset=\"utf-8\"><title>" + FormCodec::xmlEscape(title) + "</title></head><body><h1>"
        + FormCodec::xmlEscape(title) + "</h1><p>" + FormCodec::xmlEscape(text) + "</p></body></html>\n";
}

std::string PageBuilder::defaultEula()
{
    return "<html><body><h2>End User License Agreement</h2><p>This is the licence of the Quovra Tandro suite as "
           "served by the local reference service.</p></body></html>\n";
}

std::string PageBuilder::defaultChangeLog()
{
    // The version macro is joined to its neighbours at compile time, so it has to be a string
    // literal.
    return "<html><body><h1>" QV_VERSION_STRING "</h1><p>Current release.</p></body></html>\n";
}

std::string PageBuilder::defaultUpdateXml(const std::string& webHost)
{
    const std::string base = "http://" + webHost + "/software/tandro/";
    std::string xml = "<?xml version=\"1.0\"?>\n<update>\n";
    // The service offers the release this tree builds, so an update check finds it current.
    const char* packages[][2] = { { "ubuntu64-package", "qvtandro_" QV_VERSION_STRING "_amd64.deb" },
                                  { "ubuntu32-package", "qvtandro_" QV_VERSION_STRING "_i386.deb" },
                                  { "fedora64-package", "qvtandro-" QV_VERSION_STRING ".x86_64.rpm" },
                                  { "fedora32-package", "qvtandro-" QV_VERSION_STRING ".i686.rpm" } };
    // p[0] names the element that opens and closes the entry, p[1] the file below base. Starting
    // from std::string makes each + append text rather than add pointers.
    for (const auto& p : packages) {
        xml += std::string("<") + p[0] + "><version>" QV_VERSION_STRING "</version><location>" + base + p[1]
            + "</location><force_downgrade>0</force_downgrade><change_log>" + base + "changelog.html</change_log></"
            + p[0] + ">\n";
    }
    xml += "</update>\n";
    return xml;
}

} // namespace refservice
