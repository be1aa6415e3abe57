/*
 * Turns parsed HTTP requests into answers for a file-hosting service whose accounts, folders,
 * files, tokens and upload tickets live in a database. handle() holds the store's mutex for a
 * normal request and picks a handler by path; library calls run in a transaction and answer with
 * name/value lines that carry a result code. Raw uploads go another way: beginUpload() reads the
 * head, finishUpload() checks the received content and issues a ticket, and pollQuickkey() later
 * turns that ticket into a file record. In test mode, control() changes and reports state and
 * faultsFor() hands out failures to play.
 */
#include "servicerouter.h"

#include "pagebuilder.h"
#include "servicestore.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

namespace refservice {

namespace {

using Statement = ServiceStore::Statement;

// An absent field and an empty one look the same here; a caller that must tell them apart asks
// has() as well.
std::string field(const Fields& f, const char* name)
{
    auto it = f.find(name);
    return it == f.end() ? std::string() : it->second;
}

bool has(const Fields& f, const char* name)
{
    return f.find(name) != f.end();
}

// Accepts regular files only, so a directory of that name counts as absent. size is written only
// on success, and the caller's start value survives a miss.
bool fileExists(const std::string& path, long long* size = nullptr)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (size)
        *size = st.st_size;
    return true;
}

bool readFile(const std::string& path, std::string* out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    *out = ss.str();
    return true;
}

// Writes beside the target and renames over it, so a reader sees the old content or the new, never
// half of one. The inner block closes the stream before the rename. The flush comes before the
// second test because buffered text may fail only when it is written out.
bool writeFileAtomically(const std::string& path, const std::string& content)
{
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out << content;
        out.flush();
        if (!out)
            return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

// The shape of a SHA-256 in text, lower case only. uploadByHash() lowers the client's text first
// and asks here before the hash becomes part of a blob path, so slashes and dots do not get that
// far.
bool isLowerHex64(const std::string& s)
{
    if (s.size() != 64)
        return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

bool isKeyText(const std::string& s, size_t length)
{
    if (s.size() != length)
        return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')))
            return false;
    return true;
}

// A plain file name under static/: no folders, no hidden files.
bool isPlainName(const std::string& name)
{
    if (name.empty() || name[0] == '.')
        return false;
    for (char c : name)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20)
            return false;
    return true;
}

// Suffixes are compared with their case: "update.xml" gives text/xml, "UPDATE.XML" the binary
// type. The size test comes first because the subtraction would wrap on a name shorter than the
// suffix.
std::string contentTypeFor(const std::string& name)
{
    auto ends = [&](const char* suffix) {
        const std::string s(suffix);
        return name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
    };
    if (ends(".html") || ends(".htm"))
        return "text/html; charset=utf-8";
    if (ends(".xml"))
        return "text/xml; charset=utf-8";
    if (ends(".txt"))
        return "text/plain; charset=utf-8";
    return "application/octet-stream";
}

HttpResponse textReply(const std::vector<std::pair<std::string, std::string>>& fields)
{
    HttpResponse r;
    r.body = FormCodec::replyLines(fields);
    return r;
}

HttpResponse html(const std::string& body, int status = 200)
{
    HttpResponse r;
    r.status = status;
    r.contentType = "text/html; charset=utf-8";
    r.body = body;
    return r;
}

HttpResponse statusOnly(int status, const std::string& text = std::string())
{
    HttpResponse r;
    r.status = status;
    r.body = text;
    return r;
}

// Splits before decoding, so a comma written as %2C stays inside its key. Empty pieces are
// dropped: "k1,,k2" gives k1 and k2, and an empty text gives no keys. pos may equal the size,
// after a trailing comma, which is still a valid start for substr().
std::vector<std::string> splitKeys(const std::string& text)
{
    std::vector<std::string> keys;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find(',', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string key = FormCodec::decode(text.substr(pos, end - pos));
        if (!key.empty())
            keys.push_back(key);
        pos = end + 1;
    }
    return keys;
}

// "a=1&session_token=x" -> "a=1&session_token=***"
std::string maskSecrets(const std::string& query)
{
    // A new parameter that carries a secret has to be added here to be masked in the log file.
    static const char* const secrets[] = { "session_token", "login_token", "password", "application_key" };
    std::string out;
    size_t pos = 0;
    while (pos <= query.size()) {
        size_t end = query.find('&', pos);
        if (end == std::string::npos)
            end = query.size();
        std::string item = query.substr(pos, end - pos);
        // The name is decoded for the comparison, so session%5Ftoken is masked too. An item
        // without "=" has no value to hide and is copied as it stands. Separators are put back
        // even around empty items, so the query keeps its shape.
        const std::string name = FormCodec::decode(item.substr(0, item.find('=')));
        for (const char* secret : secrets)
            if (name == secret && item.find('=') != std::string::npos)
                item = item.substr(0, item.find('=') + 1) + "***";
        if (pos > 0)
            out += '&';
        out += item;
        pos = end + 1;
    }
    return out;
}

// Pairs of path and page title. handle() gives them all the same body text, so another such page
// needs only a row here.
const char* const kBrowserPages[][2] = {
    { "/software/tandro/tour.php", "Take a tour" }, { "/lost_password.php", "Lost password" },
    { "/support/submit_ticket.php", "Support" },    { "/about/quovra_team.php", "About the Quovra team" },
    { "/upgrade", "Upgrade your account" },         { "/select_account_type.php", "Select an account type" },
    { "/help/virus.php", "Virus found" },
};

} // namespace

// The log stores full lines in the database only in test mode, the same flag by which logRequest()
// decides whether to hand it one.
ServiceRouter::ServiceRouter(ServiceStore& store, FaultControls& faults, const ServiceOptions& options)
    : m_store(store)
    , m_faults(faults)
    , m_options(options)
    , m_log(store, options.testMode)
{
}

// Writes the default pages that are not there yet and leaves existing ones alone, so edited pages
// survive. It stops at the first file it cannot write; those written before it stay.
bool ServiceRouter::prepareStaticFiles(std::string* error)
{
    const std::string dir = m_store.staticDir();
    const std::pair<std::string, std::string> defaults[] = {
        { "eula_en.html", PageBuilder::defaultEula() },
        { "changelog.html", PageBuilder::defaultChangeLog() },
        { "update.xml", PageBuilder::defaultUpdateXml(m_options.webHost) },
    };
    for (const auto& d : defaults) {
        const std::string path = dir + "/" + d.first;
        if (fileExists(path))
            continue;
        // A marker file "<name>.removed" keeps a default from coming back (update.xml absent -> 404).
        if (fileExists(path + ".removed"))
            continue;
        if (!writeFileAtomically(path, d.second)) {
            if (error)
                *error = "cannot write " + path;
            return false;
        }
    }
    return true;
}

// Uploads have to be told apart before handle() is called: libraryCall() knows no "upload"
// function and would answer 404.
bool ServiceRouter::isUpload(const HttpRequest& request)
{
    return request.path == "/api/lib/upload" && request.method == "POST";
}

// Compares at most six characters, so a path shorter than the prefix, even an empty one, is simply
// unequal.
bool ServiceRouter::isControl(const HttpRequest& request)
{
    return request.path.compare(0, 6, "/_ctl/") == 0;
}

// Controls are exempt, so a test can still lift a fault that hits everything else. A drop ends the
// search: the request gets no answer, so takeStatus() is not called for it.
ServiceRouter::Faults ServiceRouter::faultsFor(const HttpRequest& request)
{
    Faults f;
    if (!m_options.testMode || isControl(request))
        return f;
    f.drop = m_faults.takeDrop(request.path);
    if (f.drop)
        return f;
    f.delayMs = m_faults.delayMs(request.path);
    f.status = m_faults.takeStatus(request.path);
    return f;
}

// Plain joining: webHost already carries its port, and pathAndQuery must begin with a slash, as in
// "/?k1".
std::string ServiceRouter::webUrl(const std::string& pathAndQuery) const
{
    return "http://" + m_options.webHost + pathAndQuery;
}

HttpResponse ServiceRouter::handle(const HttpRequest& request)
{
    const std::string& path = request.path;
    // Controls branch off before the lock below because control() locks the same mutex itself, and
    // one thread must not lock a std::mutex twice. Outside test mode a control path matches no
    // route and ends in the 404.
    if (m_options.testMode && isControl(request)) {
        if (!request.loopbackPeer)
            return statusOnly(403, "forbidden\n");
        HttpResponse response = control(request, path.substr(6));
        // Outside the store's lock: connections go on being served meanwhile.
        if (path == "/_ctl/knob")
            m_faults.awaitRefusalInForce(std::chrono::seconds(10));
        return response;
    }

    // Held until the answer is built, so a handler can look something up and then write, as
    // createFolder() does, without another request coming in between.
    std::lock_guard<std::mutex> lock(m_store.mutex());
    try {
        if (path.compare(0, 9, "/api/lib/") == 0) {
            if (request.method != "POST")
                return statusOnly(405);
            Fields fields = FormCodec::parseForm(request.body);
            // Query parameters count too, after the body's.
            for (const auto& q : FormCodec::parseForm(request.query))
                fields.emplace(q.first, q.second);
            // commit() is reached whenever libraryCall() returns, also with an error result:
            // pollQuickkey() needs its "refused" state kept. An exception skips it and is answered
            // with 500 below.
            ServiceStore::Transaction transaction(m_store);
            HttpResponse response = libraryCall(path.substr(9), fields);
            transaction.commit();
            return response;
        }
        // From here on only the query counts, and the method is not looked at. Exact paths must
        // come before the /software/tandro/ prefix further down, which would take update.php or
        // track.php for the name of a static file.
        const Fields q = FormCodec::parseForm(request.query);
        if (path == "/robots.txt") {
            HttpResponse r;
            r.body = "User-agent: *\nDisallow:\n";
            return r;
        }
        if (path == "/blank.html")
            return html("<html><head><title></title></head><body></body></html>\n");
        if (path == "/api/user/myfiles.php")
            return folderContent(q, true);
        if (path == "/api/folder/get_content.php")
            return folderContent(q, false);
        if (path == "/api/file/get_links.php")
            return fileLinks(q);
        if (path == "/software/tandro/update.php" || path == "/software/uploader/update.php")
            return staticFile("update.xml", true);
        if (path == "/software/register.php" || path == "/software/tandro/track.php")
            return statusOnly(200);
        if (path == "/api/user/login_with_token.php")
            return loginWithToken(q);
        // The raw query is passed on because a share link holds a bare list of keys, "/?k1,k2",
        // and not name=value pairs.
        if (path == "/" || path == "/i/" || path == "/i")
            return sharePage(request.query);
        // The tour page lies under the prefix below, so this table has to be searched first.
        for (const auto& page : kBrowserPages)
            if (path == page[0])
                return html(PageBuilder::simplePage(page[1], "Quovra reference service."));
        static const std::string softwarePrefix = "/software/tandro/";
        if (path.compare(0, softwarePrefix.size(), softwarePrefix) == 0)
            return staticFile(path.substr(softwarePrefix.size()), true);
        return statusOnly(404, "not found\n");
    } catch (const std::exception& e) {
        return statusOnly(500, std::string(e.what()) + "\n");
    }
}

// required decides how a missing file looks: a 404, or an empty 200. A name that isPlainName()
// refuses, such as "a/b.html", is treated like a missing file and is not looked for on disk.
HttpResponse ServiceRouter::staticFile(const std::string& name, bool required)
{
    std::string content;
    if (!isPlainName(name) || !readFile(m_store.staticDir() + "/" + name, &content))
        return required ? statusOnly(404, "not found\n") : statusOnly(200);
    HttpResponse r;
    r.contentType = contentTypeFor(name);
    r.body = content;
    return r;
}

// ---------------------------------------------------------------- library calls

HttpResponse ServiceRouter::libraryCall(const std::string& function, const Fields& f)
{
    // Both kinds of token share one method. The kind is stored with the token, and
    // accountForToken() accepts "session" only, so a log-in token cannot be used for library
    // calls.
    if (function == "get_session_token")
        return textReply(getSessionToken(f, "session"));
    if (function == "get_login_token")
        return textReply(getSessionToken(f, "login"));
    if (function == "renew_session_token")
        return textReply(renewSessionToken(f));
    if (function == "get_user_info")
        return textReply(getUserInfo(f));
    if (function == "create_account")
        return textReply(createAccount(f));
    if (function == "create_folder")
        return textReply(createFolder(f));
    if (function == "update_folder")
        return textReply(updateFolder(f));
    if (function == "delete_folder")
        return textReply(deleteFolder(f));
    if (function == "get_folder_info")
        return textReply(getFolderInfo(f));
    if (function == "get_file_info")
        return textReply(getFileInfo(f));
    if (function == "upload_by_hash")
        return textReply(uploadByHash(f));
    if (function == "poll_quickkey")
        return textReply(pollQuickkey(f));
    return statusOnly(404, "not found\n");
}

// Gives the account id, or -1 for an empty, unknown, expired, revoked or log-in token; callers
// test for a negative value. A token with expires 1000 still works at second 999 and fails at
// 1000.
long long ServiceRouter::accountForToken(const std::string& token)
{
    if (token.empty())
        return -1;
    Statement st(m_store.db(),
                 "SELECT account FROM tokens WHERE token = ?1 AND kind = 'session' AND revoked = 0 AND expires > ?2");
    st.bind(1, token).bind(2, ServiceStore::nowSeconds());
    return st.step() ? st.integer(0) : -1;
}

// The root has no row in folders: its key is the word "myfiles" for every account, and an empty
// key means the root too. Other keys are looked up together with the account, so another account's
// folder comes back empty, just like an unknown one. Callers that cannot work on the root must
// test for "myfiles" themselves.
std::string ServiceRouter::resolveFolder(long long account, const std::string& key)
{
    if (key.empty() || key == "myfiles")
        return "myfiles";
    Statement st(m_store.db(), "SELECT folder_key FROM folders WHERE folder_key = ?1 AND account = ?2");
    st.bind(1, key).bind(2, account);
    return st.step() ? st.text(0) : std::string();
}

// Checks the application, then e-mail and password, then stores a new token. An unknown e-mail and
// a wrong password get the same reply. tokenName also picks the reply field, which is present but
// empty on failure.
ServiceRouter::Reply ServiceRouter::getSessionToken(const Fields& f, const char* kind)
{
    const bool login = std::string(kind) == "login";
    const char* tokenName = login ? "login_token" : "session_token";
    const std::string appId = field(f, "application_id");
    const std::string appKey = field(f, "application_key");
    // Without a configured key this is a test of shape only: 40 digits or lower-case letters,
    // whatever the application id.
    const bool appOk = m_options.appKey.empty() ? isKeyText(appKey, 40) : (appId == "10" && appKey == m_options.appKey);
    if (!appOk)
        return { { "result", "-3" }, { tokenName, "" }, { "error", "The application was not accepted." } };

    Statement st(m_store.db(), "SELECT id, password FROM accounts WHERE email = ?1");
    st.bind(1, field(f, "email"));
    if (!st.step() || !ServiceStore::verifyPassword(field(f, "password"), st.text(1)))
        return { { "result", "-1" }, { tokenName, "" }, { "error", "Invalid e-mail or password." } };
    const long long account = st.integer(0);

    // Every request issues a fresh token: the daemon releases its waiting calls only
    // when the token it gets differs from the one it holds.
    const std::string token = m_store.newKey(login ? 32 : 40, "tokens", "token");
    // A log-in token lives 300 seconds: issued at second 1000, it expires at 1300. A session's
    // lifetime is asked of m_faults at each issue and each renewal, so a changed setting does not
    // touch tokens already out.
    const long long lifetime = login ? 300 : m_faults.tokenLifetimeSeconds();
    Statement ins(m_store.db(), "INSERT INTO tokens(token, account, kind, expires) VALUES(?1, ?2, ?3, ?4)");
    ins.bind(1, token).bind(2, account).bind(3, kind).bind(4, ServiceStore::nowSeconds() + lifetime).run();
    return { { "result", "0" }, { tokenName, token }, { "error", "" } };
}

// Extends the token in place. One that has expired or been revoked cannot be revived, since
// accountForToken() refuses it first. The new end counts from now and not from the old end: with a
// lifetime of 600, a renewal at second 1500 gives 2100.
ServiceRouter::Reply ServiceRouter::renewSessionToken(const Fields& f)
{
    const std::string token = field(f, "session_token");
    if (accountForToken(token) < 0)
        return { { "result", "105" } };
    Statement st(m_store.db(), "UPDATE tokens SET expires = ?1 WHERE token = ?2");
    st.bind(1, ServiceStore::nowSeconds() + m_faults.tokenLifetimeSeconds()).bind(2, token).run();
    return { { "result", "0" } };
}

ServiceRouter::Reply ServiceRouter::getUserInfo(const Fields& f)
{
    const long long account = accountForToken(field(f, "session_token"));
    if (account < 0)
        return { { "result", "105" }, { "error", "Session token not accepted." } };
    // SUM over no rows is NULL, which COALESCE turns into 0 for an account without files. Each
    // record counts in full even when two share one blob: two records of 5 MB make 10 MB.
    Statement st(m_store.db(),
                 "SELECT pro, max_upload, display, created, (SELECT COALESCE(SUM(size), 0) FROM files WHERE "
                 "account = accounts.id) FROM accounts WHERE id = ?1");
    st.bind(1, account);
    if (!st.step())
        return { { "result", "105" }, { "error", "Session token not accepted." } };
    const bool pro = st.integer(0) != 0;
    // The storage limits are fixed texts in bytes, 1024^4 for pro and 10 * 1024^3 otherwise, while
    // max_upload is stored per account.
    return { { "result", "0" },
             { "pro", pro ? "1" : "0" },
             { "used_bytes", std::to_string(st.integer(4)) },
             { "max_upload", std::to_string(st.integer(1)) },
             { "storage_limit", pro ? "1099511627776" : "10737418240" },
             { "display_name", st.text(2) },
             { "created", st.text(3) },
             { "error", "" } };
}

// Checks application id, address and password in that order, and the first failure decides the
// code. Success brings no token; the client has to ask for one afterwards.
ServiceRouter::Reply ServiceRouter::createAccount(const Fields& f)
{
    if (field(f, "application_id") != "10")
        return { { "result", "122" }, { "error", "The application was not accepted." } };
    const std::string email = field(f, "email");
    // Exactly one "@" with something on each side passes: "a@b" does, "@b", "a@" and "a@b@c" do
    // not. The loop then refuses blanks, control characters and DEL. It reads unsigned char
    // because UTF-8 bytes above 0x7f could otherwise be negative and count as control characters.
    const size_t at = email.find('@');
    bool malformed
        = at == std::string::npos || at == 0 || at + 1 >= email.size() || email.find('@', at + 1) != std::string::npos;
    for (unsigned char c : email)
        if (c <= 0x20 || c == 0x7f)
            malformed = true;
    if (malformed)
        return { { "result", "120" }, { "error", "The e-mail address is not valid." } };
    const std::string password = field(f, "password");
    if (password.size() < 6)
        return { { "result", "121" }, { "error", "The password must have at least 6 characters." } };
    Statement exists(m_store.db(), "SELECT 1 FROM accounts WHERE email = ?1");
    exists.bind(1, email);
    if (exists.step())
        return { { "result", "120" }, { "error", "This e-mail address is already registered." } };
    Statement ins(m_store.db(),
                  "INSERT INTO accounts(email, password, display, first_name, last_name, created) "
                  "VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
    ins.bind(1, email)
        .bind(2, ServiceStore::hashPassword(password))
        .bind(3, field(f, "display_name"))
        .bind(4, field(f, "first_name"))
        .bind(5, field(f, "last_name"))
        .bind(6, ServiceStore::today());
    // The look-up above catches a duplicate address; should the insert be refused all the same,
    // the client gets the same answer.
    if (!ins.run())
        return { { "result", "120" }, { "error", "This e-mail address is already registered." } };
    return { { "result", "0" }, { "error", "" } };
}

ServiceRouter::Reply ServiceRouter::createFolder(const Fields& f)
{
    const long long account = accountForToken(field(f, "session_token"));
    if (account < 0)
        return {
            { "result", "105" }, { "folder_key", "" }, { "upload_key", "" }, { "error", "Session token not accepted." }
        };
    const std::string name = field(f, "name");
    // A name needs at least one character that is not a blank, and no slash. Blanks around it are
    // not trimmed but stored as sent.
    if (name.find_first_not_of(" \t\r\n") == std::string::npos || name.find('/') != std::string::npos)
        return { { "result", "111" },
                 { "folder_key", "" },
                 { "upload_key", "" },
                 { "error", "The folder name is not valid." } };
    // parent is the resolved key, so a request with no parent and one naming "myfiles" search and
    // create in the same place.
    const std::string parent = resolveFolder(account, field(f, "parent_key"));
    if (parent.empty())
        return { { "result", "110" },
                 { "folder_key", "" },
                 { "upload_key", "" },
                 { "error", "The parent folder was not found." } };

    // Same name under the same parent: the existing folder is the answer, so that
    // several parts of the suite creating the default folder at once end with one.
    Statement find(m_store.db(), "SELECT folder_key FROM folders WHERE account = ?1 AND parent = ?2 AND name = ?3");
    find.bind(1, account).bind(2, parent).bind(3, name);
    std::string key;
    if (find.step()) {
        key = find.text(0);
    } else {
        key = m_store.newKey(13, "folders", "folder_key");
        Statement ins(m_store.db(),
                      "INSERT INTO folders(folder_key, account, name, parent, created) VALUES(?1, ?2, ?3, ?4, ?5)");
        ins.bind(1, key).bind(2, account).bind(3, name).bind(4, parent).bind(5, ServiceStore::timestampText()).run();
    }
    return { { "result", "0" }, { "folder_key", key }, { "upload_key", key }, { "error", "" } };
}

// Changes the given properties of one folder. The root is refused because it has no row to update.
ServiceRouter::Reply ServiceRouter::updateFolder(const Fields& f)
{
    const long long account = accountForToken(field(f, "session_token"));
    if (account < 0)
        return { { "result", "105" }, { "error", "Session token not accepted." } };
    const std::string key = resolveFolder(account, field(f, "folder_key"));
    if (key.empty() || key == "myfiles")
        return { { "result", "110" }, { "error", "The folder was not found." } };

    // A column name cannot be a bound parameter, so each field has its whole statement written
    // out.
    const std::pair<const char*, const char*> texts[]
        = { { "foldername", "UPDATE folders SET name = ?1 WHERE folder_key = ?2" },
            { "description", "UPDATE folders SET description = ?1 WHERE folder_key = ?2" },
            { "tags", "UPDATE folders SET tags = ?1 WHERE folder_key = ?2" },
            { "note_subject", "UPDATE folders SET note_subject = ?1 WHERE folder_key = ?2" },
            { "note_description", "UPDATE folders SET note_description = ?1 WHERE folder_key = ?2" } };
    // A field sent empty clears its column, while one not sent leaves it alone; this is why has()
    // is asked first.
    for (const auto& t : texts) {
        if (!has(f, t.first))
            continue;
        Statement st(m_store.db(), t.second);
        st.bind(1, field(f, t.first)).bind(2, key).run();
    }
    long long privacy = 0, recursive = 0;
    FormCodec::toNumber(field(f, "privacy"), &privacy);
    FormCodec::toNumber(field(f, "recursive"), &recursive);
    // The sign carries the choice: 1 makes the folder private, -1 makes it public, and 0, the
    // start value, changes nothing.
    if (privacy != 0) {
        const int stored = privacy > 0 ? 1 : 0; // 1 private, 0 public
        // A list of folders still to visit stands in for recursion, so deep trees cost no call
        // stack. Without recursive the loop ends after the folder itself. With it, a folder A
        // whose query yields B and then C is updated in the order A, C, B, since the last one
        // pushed is taken first.
        std::vector<std::string> pending { key };
        while (!pending.empty()) {
            const std::string k = pending.back();
            pending.pop_back();
            Statement st(m_store.db(), "UPDATE folders SET privacy = ?1 WHERE folder_key = ?2");
            st.bind(1, stored).bind(2, k).run();
            if (!recursive)
                break;
            Statement kids(m_store.db(), "SELECT folder_key FROM folders WHERE parent = ?1 AND account = ?2");
            kids.bind(1, k).bind(2, account);
            while (kids.step())
                pending.push_back(kids.text(0));
        }
    }
    return { { "result", "0" }, { "error", "" } };
}

// Removes a folder with all beneath it, within the one transaction of handle(), so an exception
// midway leaves it uncommitted. Only rows are deleted here: the content stays at its blob path,
// where uploadByHash() can still find it.
ServiceRouter::Reply ServiceRouter::deleteFolder(const Fields& f)
{
    const long long account = accountForToken(field(f, "session_token"));
    if (account < 0)
        return { { "result", "105" }, { "error", "Session token not accepted." } };
    const std::string key = resolveFolder(account, field(f, "folder_key"));
    if (key.empty() || key == "myfiles")
        return { { "result", "110" }, { "error", "The folder was not found." } };
    std::vector<std::string> pending { key };
    while (!pending.empty()) {
        const std::string k = pending.back();
        pending.pop_back();
        // Subfolders are gathered before k is deleted, so that none is left behind with a parent
        // that no longer exists.
        Statement kids(m_store.db(), "SELECT folder_key FROM folders WHERE parent = ?1 AND account = ?2");
        kids.bind(1, k).bind(2, account);
        while (kids.step())
            pending.push_back(kids.text(0));
        Statement files(m_store.db(), "DELETE FROM files WHERE folder_key = ?1 AND account = ?2");
        files.bind(1, k).bind(2, account).run();
        Statement del(m_store.db(), "DELETE FROM folders WHERE folder_key = ?1 AND account = ?2");
        del.bind(1, k).bind(2, account).run();
    }
    return { { "result", "0" }, { "error", "" } };
}

// Works for the root as well, which has no row and so gets a fixed name. The counts cover direct
// children only, not what lies in subfolders.
ServiceRouter::Reply ServiceRouter::getFolderInfo(const Fields& f)
{
    const long long account = accountForToken(field(f, "session_token"));
    if (account < 0)
        return { { "result", "105" }, { "error", "Session token not accepted." } };
    const std::string key = resolveFolder(account, field(f, "folder_key"));
    if (key.empty())
        return { { "result", "110" }, { "error", "The folder was not found." } };
    std::string name = "My Files";
    if (key != "myfiles") {
        Statement st(m_store.db(), "SELECT name FROM folders WHERE folder_key = ?1");
        st.bind(1, key);
        if (st.step())
            name = st.text(0);
    }
    // COUNT(*) yields a row even when nothing matches, so the result of step() needs no test. The
    // account must be part of the filter because the root of every account has the same key.
    Statement files(m_store.db(), "SELECT COUNT(*) FROM files WHERE folder_key = ?1 AND account = ?2");
    files.bind(1, key).bind(2, account);
    files.step();
    Statement folders(m_store.db(), "SELECT COUNT(*) FROM folders WHERE parent = ?1 AND account = ?2");
    folders.bind(1, key).bind(2, account);
    folders.step();
    return { { "result", "0" },
             { "folder_key", key },
             { "name", name },
             { "file_count", std::to_string(files.integer(0)) },
             { "folder_count", std::to_string(folders.integer(0)) },
             { "error", "" } };
}

// A file of another account gives 110, just like an unknown key. The reply reads columns by
// position, so a column added in the middle of the SELECT shifts the numbers after it.
ServiceRouter::Reply ServiceRouter::getFileInfo(const Fields& f)
{
    const long long account = accountForToken(field(f, "session_token"));
    if (account < 0)
        return { { "result", "105" }, { "error", "Session token not accepted." } };
    Statement st(m_store.db(),
                 "SELECT quickkey, name, created, downloads, description, tags, size, note_subject, note_description "
                 "FROM files WHERE quickkey = ?1 AND account = ?2");
    st.bind(1, field(f, "quick_key")).bind(2, account);
    if (!st.step())
        return { { "result", "110" }, { "error", "The file was not found." } };
    return { { "result", "0" },
             { "quickkey", st.text(0) },
             { "filename", st.text(1) },
             { "created", st.text(2) },
             { "downloads", std::to_string(st.integer(3)) },
             { "desc", st.text(4) },
             { "tags", st.text(5) },
             { "size", std::to_string(st.integer(6)) },
             { "note_subject", st.text(7) },
             { "note_description", st.text(8) },
             { "error", "" } };
}

// Both ways of adding a file, by hash and by ticket, end here. The caller must hold the store's
// mutex, so the revision read back is the one this call made: 7 before gives 8. revision may be
// null when the caller has no use for it. The content itself is not touched; sha only names the
// blob.
std::string ServiceRouter::createFileRecord(long long account, const std::string& folder, const std::string& name,
                                            long long size, const std::string& sha, long long* revision)
{
    const std::string quickKey = m_store.newKey(15, "files", "quickkey");
    Statement ins(m_store.db(),
                  "INSERT INTO files(quickkey, account, folder_key, name, size, sha256, created) "
                  "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    ins.bind(1, quickKey).bind(2, account).bind(3, folder).bind(4, name).bind(5, size).bind(6, sha);
    ins.bind(7, ServiceStore::timestampText()).run();
    Statement up(m_store.db(), "UPDATE accounts SET revision = revision + 1 WHERE id = ?1");
    up.bind(1, account).run();
    if (revision) {
        Statement rev(m_store.db(), "SELECT revision FROM accounts WHERE id = ?1");
        rev.bind(1, account);
        *revision = rev.step() ? rev.integer(0) : 0;
    }
    return quickKey;
}

// Adds a file without sending it, when its content is already held. The checks run session,
// folder, size, content. fail() keeps the shape of the reply on each error, with quickkey,
// revision and timestamp present but empty.
ServiceRouter::Reply ServiceRouter::uploadByHash(const Fields& f)
{
    const Reply none = { { "quickkey", "" }, { "revision", "" }, { "timestamp", "" } };
    auto fail = [&](const char* code, const char* text) {
        Reply r { { "result", code } };
        r.insert(r.end(), none.begin(), none.end());
        r.emplace_back("error", text);
        return r;
    };
    const long long account = accountForToken(field(f, "session_token"));
    if (account < 0)
        return fail("105", "Session token not accepted.");
    const std::string folder = resolveFolder(account, field(f, "folder_key"));
    if (folder.empty())
        return fail("110", "The folder was not found.");
    std::string hash = field(f, "hash");
    for (char& c : hash)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    long long size = -1;
    if (!FormCodec::toNumber(field(f, "size"), &size) || size < 0)
        return fail("112", "The size is not valid.");
    // hashMiss() makes held content look absent, which sends the client to a real upload. The
    // order of the tests matters: the hash's shape is checked before it is used in a path, and
    // held is filled only by the last test.
    long long held = 0;
    if (m_faults.hashMiss() || !isLowerHex64(hash) || !fileExists(m_store.blobPath(hash), &held))
        return fail("111", "The content is not held.");
    // Content is held under this hash but is not the size the client gave, so no record is made
    // from the wrong description.
    if (held != size)
        return fail("112", "The size differs from the content held.");
    long long revision = 0;
    const std::string quickKey = createFileRecord(account, folder, field(f, "filename"), size, hash, &revision);
    return { { "result", "0" },
             { "quickkey", quickKey },
             { "revision", std::to_string(revision) },
             { "timestamp", ServiceStore::timestampText() },
             { "error", "" } };
}

// Reads the blob in 64 KiB pieces and carries the tail of each into the next, since the marker may
// lie across two. The marker has 13 characters, so 12 are carried: "QV-TEST" at the end of one
// piece and "-VIRUS" at the start of the next are found together. A tail of 12 can never hold the
// whole marker itself.
bool ServiceRouter::blobContainsMarker(const std::string& sha)
{
    static const std::string marker = "QV-TEST-VIRUS";
    std::ifstream in(m_store.blobPath(sha), std::ios::binary);
    std::string carry;
    char buf[65536];
    // The last read usually comes up short and sets the fail state. gcount() still tells how much
    // arrived, so those bytes are searched before the loop ends.
    while (in) {
        in.read(buf, sizeof buf);
        const std::streamsize n = in.gcount();
        if (n <= 0)
            break;
        std::string window = carry + std::string(buf, static_cast<size_t>(n));
        if (window.find(marker) != std::string::npos)
            return true;
        carry = window.size() >= marker.size() ? window.substr(window.size() - marker.size() + 1) : window;
    }
    return false;
}

// Settles a ticket once its delay is over. The work is done in the poll itself and not in the
// background, so an upload nobody polls stays unsettled. Both outcomes are stored, and later polls
// repeat the stored answer without making a second file record. Result 0 brings the key, -10 means
// not settled yet, and 20 that the ticket was not accepted.
ServiceRouter::Reply ServiceRouter::pollQuickkey(const Fields& f)
{
    // Authorised by the ticket; a known token of another account is refused. Never
    // 105: the daemon would fail the file for good.
    const std::string ticket = field(f, "upload_key");
    Statement st(m_store.db(),
                 "SELECT account, folder_key, name, size, sha256, finished_ms, refuse, state, quickkey, code "
                 "FROM tickets WHERE ticket = ?1");
    st.bind(1, ticket);
    if (ticket.empty() || !st.step())
        return { { "result", "20" }, { "quickkey", "" } };
    const long long account = st.integer(0);
    {
        // An unknown token is passed over and expiry is not asked about, so polling can outlast
        // the session that began the upload.
        Statement tok(m_store.db(), "SELECT account FROM tokens WHERE token = ?1");
        tok.bind(1, field(f, "session_token"));
        if (tok.step() && tok.integer(0) != account)
            return { { "result", "20" }, { "quickkey", "" } };
    }
    const std::string state = st.text(7);
    if (state == "done")
        return { { "result", "0" }, { "quickkey", st.text(8) } };
    if (state == "refused")
        return { { "result", std::to_string(st.integer(9)) }, { "quickkey", "" } };

    // A negative delay keeps tickets waiting for as long as it is set. Otherwise, with finished_ms
    // 50000 and a delay of 1500, polls get -10 up to 51499 and the ticket is settled from 51500
    // on.
    const long long delay = m_faults.verifyDelayMs();
    if (delay < 0 || ServiceStore::nowMs() < st.integer(5) + delay)
        return { { "result", "-10" }, { "quickkey", "" } };

    // A refusal stored at upload time wins over both checks. Otherwise the size comes first, as it
    // needs no reading of the blob: above the account's limit gives 1, the marker in the content
    // gives 5. A negative max_upload means no limit, and a size equal to the limit passes.
    long long code = st.integer(6);
    if (code == 0) {
        Statement acc(m_store.db(), "SELECT max_upload FROM accounts WHERE id = ?1");
        acc.bind(1, account);
        const long long maxUpload = acc.step() ? acc.integer(0) : -1;
        if (maxUpload >= 0 && st.integer(3) > maxUpload)
            code = 1;
        else if (blobContainsMarker(st.text(4)))
            code = 5;
    }
    if (code != 0) {
        Statement up(m_store.db(), "UPDATE tickets SET state = 'refused', code = ?1 WHERE ticket = ?2");
        up.bind(1, code).bind(2, ticket).run();
        return { { "result", std::to_string(code) }, { "quickkey", "" } };
    }
    // The record and the "done" state belong to one transaction. A record kept without that state
    // would be made again by the next poll.
    const std::string quickKey = createFileRecord(account, st.text(1), st.text(2), st.integer(3), st.text(4), nullptr);
    Statement up(m_store.db(), "UPDATE tickets SET state = 'done', quickkey = ?1 WHERE ticket = ?2");
    up.bind(1, quickKey).bind(2, ticket).run();
    return { { "result", "0" }, { "quickkey", quickKey } };
}

// ---------------------------------------------------------------- raw upload

ServiceRouter::Upload ServiceRouter::beginUpload(const HttpRequest& head)
{
    // Nothing is refused yet: a token that is not accepted leaves account at -1, and
    // finishUpload() gives the verdict. Token and folder are settled now, so a session that
    // expires during a long transfer does not spoil it.
    std::lock_guard<std::mutex> lock(m_store.mutex());
    Upload u;
    const Fields q = FormCodec::parseForm(head.query);
    u.account = accountForToken(field(q, "session_token"));
    if (u.account >= 0) {
        u.folderKey = resolveFolder(u.account, field(q, "folder_key"));
        // Unlike in the library calls, an unknown folder does not fail the upload: the file goes
        // to the root, and the result is 14 in place of 0.
        if (u.folderKey.empty()) {
            u.folderKey = "myfiles";
            u.redirectedToRoot = true;
        }
    }
    // The uploader percent-encodes what a head line cannot carry ("%" too).
    u.fileName = FormCodec::decode(head.header("x-filename"), false);
    // Without a readable x-filesize the length announced for the body takes its place, so
    // finishUpload() always has a size to compare with.
    if (!FormCodec::toNumber(head.header("x-filesize"), &u.declaredSize))
        u.declaredSize = head.contentLength;
    // Lowered because finishUpload() compares it as text with the computed hash. When the header
    // is empty, that comparison is skipped.
    u.declaredHash = head.header("x-filehash");
    for (char& c : u.declaredHash)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Asked for while the lock is held, so faults are handed out in the order in which uploads
    // begin.
    if (m_options.testMode) {
        u.drop = m_faults.takeUploadDrop();
        u.forced = m_faults.takeUploadResult(&u.forcedResult);
    }
    return u;
}

// Judges the received content, moves it to its blob path and issues a ticket. The caller gives up
// tmpPath: each way out has renamed or removed it. The order of the tests fixes the code: -99 for
// the session, then -80 for the length, then -90 for the hash. With 1000 bytes declared and 998
// received the answer is -80, even if the hash differs too.
HttpResponse ServiceRouter::finishUpload(const Upload& u, long long received, const std::string& sha,
                                         const std::string& tmpPath)
{
    // Checks and the content's file need no lock: the blob's name is its hash,
    // so two uploads of the same bytes store the same file.
    auto answer = [&](int result, const std::string& ticket) {
        std::remove(tmpPath.c_str());
        std::vector<std::pair<std::string, std::string>> f { { "result", std::to_string(result) } };
        if (!ticket.empty())
            f.emplace_back("key", ticket);
        return textReply(f);
    };
    // This one value plays a failure of the server itself, as an HTTP 500 and not as a result
    // line.
    if (u.forced && u.forcedResult == -200) {
        std::remove(tmpPath.c_str());
        return statusOnly(500, "internal error\n");
    }
    // Other forced results below zero end the upload with nothing stored. Zero or more still
    // passes through the checks and gets a ticket; it only replaces the code at the end.
    if (u.forced && u.forcedResult < 0)
        return answer(u.forcedResult, std::string());
    if (u.account < 0)
        return answer(-99, std::string());
    if (received != u.declaredSize)
        return answer(-80, std::string());
    if (!u.declaredHash.empty() && u.declaredHash != sha)
        return answer(-90, std::string());

    // rename() needs both paths on one file system and replaces an existing target in one step.
    // Two uploads of the same bytes that both find no blob therefore still end with one whole
    // file.
    const std::string blob = m_store.blobPath(sha);
    if (fileExists(blob)) {
        std::remove(tmpPath.c_str());
    } else if (std::rename(tmpPath.c_str(), blob.c_str()) != 0) {
        std::remove(tmpPath.c_str());
        return statusOnly(500, "cannot store the content\n");
    }
    // The refusal is drawn now but shows later: it is stored with the ticket, and pollQuickkey()
    // answers with it. 0 means none.
    const int refuse = m_options.testMode ? m_faults.takePollRefusal() : 0;
    // The blob must be in place before the ticket exists, since a poll may come right after and
    // read the content.
    std::lock_guard<std::mutex> lock(m_store.mutex());
    const std::string ticket = m_store.newKey(11, "tickets", "ticket");
    Statement ins(m_store.db(),
                  "INSERT INTO tickets(ticket, account, folder_key, name, size, sha256, finished_ms, refuse) "
                  "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    ins.bind(1, ticket).bind(2, u.account).bind(3, u.folderKey).bind(4, u.fileName).bind(5, received).bind(6, sha);
    ins.bind(7, ServiceStore::nowMs()).bind(8, refuse).run();
    int result = u.redirectedToRoot ? 14 : 0;
    if (u.forced)
        result = u.forcedResult;
    // answer() removes tmpPath once more; by now the file is gone, and the call has no effect.
    return answer(result, ticket);
}

// ---------------------------------------------------------------- listings and pages

HttpResponse ServiceRouter::folderContent(const Fields& q, bool rootOnly)
{
    // These pages report failures by HTTP status and not by result code: 403 for the session, 404
    // for the folder.
    const long long account = accountForToken(field(q, "session_token"));
    if (account < 0)
        return statusOnly(403, "session token not accepted\n");
    // A key that merely contains the word is taken for the root as well.
    std::string key = rootOnly ? std::string("myfiles") : field(q, "folder_key");
    if (key.find("myfiles") != std::string::npos)
        key = "myfiles";
    key = resolveFolder(account, key);
    if (key.empty())
        return statusOnly(404, "folder not found\n");
    // Chunks count from 1, and a missing, unreadable or smaller number gives the first. The root
    // listing takes no chunk from the query.
    long long chunk = 1;
    if (!rootOnly && (!FormCodec::toNumber(field(q, "chunk"), &chunk) || chunk < 1))
        chunk = 1;

    std::vector<PageBuilder::FolderEntry> folders;
    // The fixed order matters: a client fetching chunk after chunk would otherwise miss some
    // folders and see others twice. The subquery counts direct subfolders only.
    Statement st(m_store.db(),
                 "SELECT f.folder_key, f.name, (SELECT COUNT(*) FROM folders c WHERE c.parent = f.folder_key) "
                 "FROM folders f WHERE f.parent = ?1 AND f.account = ?2 ORDER BY f.rowid");
    st.bind(1, key).bind(2, account);
    while (st.step())
        folders.push_back({ st.text(0), st.text(1), st.integer(2) });
    HttpResponse r;
    r.contentType = "text/xml; charset=utf-8";
    r.body = PageBuilder::folderListing(folders, chunk, m_options.chunk);
    return r;
}

// Answers for several keys at once. Unknown keys are left out, so the reply may hold fewer entries
// than were asked for, and a client has to match them by key.
HttpResponse ServiceRouter::fileLinks(const Fields& q)
{
    std::vector<PageBuilder::LinkEntry> links;
    for (const std::string& key : splitKeys(field(q, "quick_key"))) {
        Statement st(m_store.db(), "SELECT quickkey FROM files WHERE quickkey = ?1");
        st.bind(1, key);
        if (!st.step())
            continue;
        const std::string url = webUrl("/?" + key);
        links.push_back({ key, url, url });
    }
    HttpResponse r;
    r.contentType = "text/xml; charset=utf-8";
    r.body = PageBuilder::links(links);
    return r;
}

// Keys of folders and files may be mixed in one link; each is tried as a folder first, then as a
// file. Unknown keys are skipped, and if none is known the page is still built, from an empty
// list, with status 200.
HttpResponse ServiceRouter::sharePage(const std::string& query)
{
    std::vector<PageBuilder::ShareEntry> entries;
    for (const std::string& key : splitKeys(query)) {
        Statement folder(m_store.db(), "SELECT name FROM folders WHERE folder_key = ?1");
        folder.bind(1, key);
        if (folder.step()) {
            entries.push_back({ true, key, folder.text(0), 0 });
            continue;
        }
        Statement file(m_store.db(), "SELECT name, size FROM files WHERE quickkey = ?1");
        file.bind(1, key);
        if (file.step())
            entries.push_back({ false, key, file.text(0), file.integer(1) });
    }
    return html(PageBuilder::sharePage(entries));
}

// Spends a log-in token: the query takes only one that is not used, revoked or expired, and it is
// marked before the page is built. handle() holds the lock over both steps, so two requests cannot
// spend the same token. A refused token also gets a page with status 200.
HttpResponse ServiceRouter::loginWithToken(const Fields& q)
{
    Statement st(m_store.db(),
                 "SELECT a.email FROM tokens t JOIN accounts a ON a.id = t.account WHERE t.token = ?1 AND "
                 "t.kind = 'login' AND t.used = 0 AND t.revoked = 0 AND t.expires > ?2");
    st.bind(1, field(q, "login_token")).bind(2, ServiceStore::nowSeconds());
    if (!st.step())
        return html(PageBuilder::simplePage("My Files", "This log-in link is no longer valid."));
    const std::string email = st.text(0);
    Statement used(m_store.db(), "UPDATE tokens SET used = 1 WHERE token = ?1");
    used.bind(1, field(q, "login_token")).run();
    return html(PageBuilder::simplePage("My Files", "Signed in as " + email + "."));
}

// ---------------------------------------------------------------- test controls

HttpResponse ServiceRouter::control(const HttpRequest& request, const std::string& name)
{
    const Fields q = FormCodec::parseForm(request.query);
    // The log control, and those that empty it, see every request answered before.
    m_log.flush();
    // Locked only after flush() has returned. The log's writer takes this same mutex to store its
    // lines, so a flush with the mutex held would wait for ever.
    std::lock_guard<std::mutex> lock(m_store.mutex());
    try {
        if (name == "reset") {
            m_store.clearAll();
            m_faults.reset();
            return statusOnly(200, "ok\n");
        }
        if (name == "account") {
            const std::string email = field(q, "email");
            if (email.empty())
                return statusOnly(400, "email missing\n");
            // 209715200 is 200 * 1024 * 1024. An unreadable max_upload is an error, but a missing
            // one takes this default, also when the account already exists.
            long long pro = 0, maxUpload = 209715200;
            FormCodec::toNumber(field(q, "pro"), &pro);
            if (has(q, "max_upload") && !FormCodec::toNumber(field(q, "max_upload"), &maxUpload))
                return statusOnly(400, "bad max_upload\n");
            // A known e-mail is updated in place. The id, the creation date and the revision stay,
            // so folders, files and tokens go on belonging to the account.
            Statement st(
                m_store.db(),
                "INSERT INTO accounts(email, password, display, pro, max_upload, created) "
                "VALUES(?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(email) DO UPDATE SET password = excluded.password, "
                "display = excluded.display, pro = excluded.pro, max_upload = excluded.max_upload");
            st.bind(1, email)
                .bind(2, ServiceStore::hashPassword(field(q, "password")))
                .bind(3, field(q, "display"))
                .bind(4, pro ? 1 : 0)
                .bind(5, maxUpload)
                .bind(6, ServiceStore::today());
            if (!st.run())
                return statusOnly(500, "cannot store the account\n");
            return statusOnly(200, "ok\n");
        }
        if (name == "knob") {
            std::string errors;
            // Each pair is handled by itself: valid settings take effect even when another is
            // refused, and the 400 lists all refusals. revoke_tokens is picked out because tokens
            // are rows in the store and not a setting of m_faults.
            for (const auto& kv : q) {
                if (kv.first == "revoke_tokens") {
                    if (kv.second == "all") {
                        m_store.exec("UPDATE tokens SET revoked = 1");
                    } else {
                        Statement st(m_store.db(), "UPDATE tokens SET revoked = 1 WHERE token = ?1");
                        st.bind(1, kv.second).run();
                    }
                    continue;
                }
                std::string error;
                if (!m_faults.set(kv.first, kv.second, &error))
                    errors += error + "\n";
            }
            return errors.empty() ? statusOnly(200, "ok\n") : statusOnly(400, errors);
        }
        if (name == "state")
            return statusOnly(200, stateDump());
        if (name == "delayed")
            return statusOnly(200, std::to_string(m_faults.delayedCount(field(q, "path"))) + "\n");
        if (name == "log") {
            std::string out;
            Statement st(m_store.db(), "SELECT line FROM requests ORDER BY seq");
            while (st.step())
                out += st.text(0) + "\n";
            return statusOnly(200, out);
        }
        if (name == "clear_log") {
            m_store.exec("DELETE FROM requests");
            return statusOnly(200, "ok\n");
        }
    } catch (const std::exception& e) {
        return statusOnly(500, std::string(e.what()) + "\n");
    }
    return statusOnly(404, "unknown control\n");
}

// Gives one line per row, the kind of record first, table after table. Rows come in id or rowid
// order, so dumps of an unchanged state are equal and can be compared as text. The caller must
// hold the store's mutex. Each bare block ends its Statement before the next table is read.
std::string ServiceRouter::stateDump()
{
    std::string out;
    {
        Statement st(
            m_store.db(),
            "SELECT id, email, display, first_name, last_name, pro, max_upload, created, revision FROM accounts "
            "ORDER BY id");
        while (st.step()) {
            out += "account "
                + FormCodec::recordLine({ { "id", std::to_string(st.integer(0)) },
                                          { "email", st.text(1) },
                                          { "display", st.text(2) },
                                          { "first_name", st.text(3) },
                                          { "last_name", st.text(4) },
                                          { "pro", std::to_string(st.integer(5)) },
                                          { "max_upload", std::to_string(st.integer(6)) },
                                          { "created", st.text(7) },
                                          { "revision", std::to_string(st.integer(8)) } })
                + "\n";
        }
    }
    {
        // Expired, revoked and used tokens are listed too, so a test can see what became of each.
        Statement st(m_store.db(), "SELECT token, account, kind, expires, revoked, used FROM tokens ORDER BY rowid");
        while (st.step()) {
            out += "token "
                + FormCodec::recordLine({ { "token", st.text(0) },
                                          { "account", std::to_string(st.integer(1)) },
                                          { "kind", st.text(2) },
                                          { "expires", std::to_string(st.integer(3)) },
                                          { "revoked", std::to_string(st.integer(4)) },
                                          { "used", std::to_string(st.integer(5)) } })
                + "\n";
        }
    }
    {
        Statement st(m_store.db(),
                     "SELECT folder_key, account, name, parent, privacy, description, tags, note_subject, "
                     "note_description, created FROM folders ORDER BY rowid");
        while (st.step()) {
            out += "folder "
                + FormCodec::recordLine({ { "folder_key", st.text(0) },
                                          { "account", std::to_string(st.integer(1)) },
                                          { "name", st.text(2) },
                                          { "parent", st.text(3) },
                                          { "privacy", std::to_string(st.integer(4)) },
                                          { "description", st.text(5) },
                                          { "tags", st.text(6) },
                                          { "note_subject", st.text(7) },
                                          { "note_description", st.text(8) },
                                          { "created", st.text(9) } })
                + "\n";
        }
    }
    {
        Statement st(
            m_store.db(),
            "SELECT quickkey, account, folder_key, name, size, sha256, created, downloads FROM files ORDER BY rowid");
        while (st.step()) {
            out += "file "
                + FormCodec::recordLine({ { "quickkey", st.text(0) },
                                          { "account", std::to_string(st.integer(1)) },
                                          { "folder_key", st.text(2) },
                                          { "name", st.text(3) },
                                          { "size", std::to_string(st.integer(4)) },
                                          { "sha256", st.text(5) },
                                          { "created", st.text(6) },
                                          { "downloads", std::to_string(st.integer(7)) } })
                + "\n";
        }
    }
    {
        // code says something only for a ticket in state "refused", and quickkey only for one that
        // is "done"; pollQuickkey() fills them when it settles the ticket.
        Statement st(m_store.db(),
                     "SELECT ticket, account, folder_key, name, size, sha256, state, quickkey, code FROM tickets ORDER "
                     "BY rowid");
        while (st.step()) {
            out += "ticket "
                + FormCodec::recordLine({ { "ticket", st.text(0) },
                                          { "account", std::to_string(st.integer(1)) },
                                          { "folder_key", st.text(2) },
                                          { "name", st.text(3) },
                                          { "size", std::to_string(st.integer(4)) },
                                          { "sha256", st.text(5) },
                                          { "state", st.text(6) },
                                          { "quickkey", st.text(7) },
                                          { "code", std::to_string(st.integer(8)) } })
                + "\n";
        }
    }
    return out;
}

// Controls are left out, so reading the log does not add to it.
void ServiceRouter::logRequest(const HttpRequest& request, int status)
{
    if (isControl(request))
        return;
    // The query must stay the third pair, because it is replaced by its index further down.
    std::vector<std::pair<std::string, std::string>> fields {
        { "method", request.method },         { "path", request.path },
        { "query", request.query },           { "tls", request.tls ? "1" : "0" },
        { "status", std::to_string(status) }, { "content_length", std::to_string(request.contentLength) }
    };
    // Of the headers only the x- ones are kept; the upload's name, size and hash travel in them.
    for (const auto& h : request.headers)
        if (h.first.compare(0, 2, "x-") == 0)
            fields.push_back(h);
    // This call is answered with an empty 200 and its body is stored nowhere else, so the log is
    // where a test can see it.
    if (request.path == "/software/tandro/track.php")
        fields.emplace_back("body", request.body);
    // Built before the query is masked, since both lines come from the same fields.
    std::string line = FormCodec::recordLine(fields);
    // The file on disk never holds a token or password; the full line is kept for
    // the /_ctl/log of test mode only.
    fields[2].second = maskSecrets(request.query);
    m_log.append(m_options.testMode ? std::move(line) : std::string(), FormCodec::recordLine(fields));
}

} // namespace refservice
