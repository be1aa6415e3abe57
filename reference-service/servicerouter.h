// Everything the service answers, apart from moving bytes: the library endpoints,
// the pages, the listings, the test controls and the bookkeeping of the raw upload.
// The transport (HttpConnection) reads a request, asks the router, writes the answer.
#ifndef QV_REFSERVICE_SERVICEROUTER_H
#define QV_REFSERVICE_SERVICEROUTER_H

#include "faultcontrols.h"
#include "formcodec.h"
#include "httpmessage.h"
#include "requestlog.h"
#include "serviceoptions.h"

#include <string>
#include <utility>
#include <vector>

namespace refservice {

class ServiceStore;

class ServiceRouter {
public:
    // What the transport must do before answering an ordinary request.
    struct Faults {
        bool drop = false;
        int delayMs = 0;
        int status = 0;
    };

    // State of one raw upload between its head and the end of its body.
    struct Upload {
        long long account = -1; // -1: the token was not accepted
        std::string folderKey; // resolved destination ("myfiles" = root)
        bool redirectedToRoot = false;
        std::string fileName;
        long long declaredSize = -1;
        std::string declaredHash;
        FaultControls::UploadDrop drop;
        bool forced = false;
        int forcedResult = 0;
    };

    ServiceRouter(ServiceStore& store, FaultControls& faults, const ServiceOptions& options);

    bool prepareStaticFiles(std::string* error);

    static bool isUpload(const HttpRequest& request);
    static bool isControl(const HttpRequest& request);
    Faults faultsFor(const HttpRequest& request);
    HttpResponse handle(const HttpRequest& request);

    Upload beginUpload(const HttpRequest& head);
    // complete: the whole announced body arrived. tmpPath holds the bytes received.
    HttpResponse finishUpload(const Upload& upload, long long received, const std::string& sha256Hex,
                              const std::string& tmpPath);

    // One line per request (status 0 = dropped without an answer).
    void logRequest(const HttpRequest& request, int status);
    // Returns when every line logged so far is written.
    void flushRequestLog() { m_log.flush(); }
    // Around sending an answer and logging its request.
    void answerStarts() { m_log.answerStarts(); }
    void answerLogged() { m_log.answerLogged(); }

    ServiceStore& store() { return m_store; }

private:
    using Reply = std::vector<std::pair<std::string, std::string>>;

    HttpResponse libraryCall(const std::string& function, const Fields& f);
    HttpResponse control(const HttpRequest& request, const std::string& name);
    HttpResponse folderContent(const Fields& q, bool rootOnly);
    HttpResponse fileLinks(const Fields& q);
    HttpResponse sharePage(const std::string& query);
    HttpResponse loginWithToken(const Fields& q);
    HttpResponse staticFile(const std::string& name, bool required);

    Reply getSessionToken(const Fields& f, const char* kind);
    Reply renewSessionToken(const Fields& f);
    Reply getUserInfo(const Fields& f);
    Reply createAccount(const Fields& f);
    Reply createFolder(const Fields& f);
    Reply updateFolder(const Fields& f);
    Reply deleteFolder(const Fields& f);
    Reply getFolderInfo(const Fields& f);
    Reply getFileInfo(const Fields& f);
    Reply uploadByHash(const Fields& f);
    Reply pollQuickkey(const Fields& f);

    long long accountForToken(const std::string& token);
    // "myfiles", empty -> "myfiles"; a folder of the account -> its key; else empty.
    std::string resolveFolder(long long account, const std::string& key);
    std::string createFileRecord(long long account, const std::string& folder, const std::string& name, long long size,
                                 const std::string& sha, long long* revision);
    bool blobContainsMarker(const std::string& sha);
    std::string stateDump();
    std::string webUrl(const std::string& pathAndQuery) const;

    ServiceStore& m_store;
    FaultControls& m_faults;
    ServiceOptions m_options;
    RequestLog m_log; // last: it writes what is queued before the rest goes
};

} // namespace refservice

#endif
