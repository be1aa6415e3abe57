// The exported calls of the service API library. Each service call is one
// POST to {base}/api/lib/<name> with a form body; the reply is "name=value"
// lines with "result". Every call takes its own copy of the configuration, so
// any thread may call at any time and none needs initialising.
#ifndef QUOVRA_API_BUILDING
#define QUOVRA_API_BUILDING
#endif
#include "quovra_api_connect.h"

#include "apiconfig.h"
#include "apitext.h"
#include "apitrace.h"
#include "apitransfer.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

// Slot i holds the value of the field named by kFileInfoFields[i]; a field the reply lacks stays
// an empty string.
struct qv_file_info {
    std::string fields[9];
};

// The folder_key_get_* accessors hand out pointers into these strings, so they last only as long
// as the object.
struct qv_folder_key {
    std::string key, name, uploadKey;
};

namespace {

using namespace qvapi;

std::atomic<bool> g_shuttingDown { false };

// The order is a contract with the file_info_get_* accessors, which use fixed positions:
// "downloads" is 3, "size" is 6. Insert or move a name only together with them.
const char* const kFileInfoFields[9]
    = { "quickkey", "filename", "created", "downloads", "desc", "tags", "size", "note_subject", "note_description" };

void clear(char** out)
{
    if (out)
        *out = nullptr;
}

// T is deduced from both arguments, so a literal must match the pointer's type exactly: -1LL for a
// long long*, 0L for a long*.
template <typename T> void put(T* out, T value)
{
    if (out)
        *out = value;
}

// Ownership of the copy passes to the caller, who releases it with api_free. The old pointer is
// overwritten without being freed, and a field missing from the reply gives NULL.
void give(char** out, const Fields& fields, const char* name)
{
    if (out)
        *out = duplicateField(fields, name);
}

// The error text of a failed call: the service's own, a note for an unusable
// reply, nothing for a missing connection.
void giveError(char** out, const Fields& fields, int result)
{
    // callService clears the fields before it sends anything, so after a failed transfer no error
    // text of an earlier call can turn up here.
    if (!out)
        return;
    *out = duplicateField(fields, "error");
    if (!*out && result == ResultBadReply)
        *out = duplicate("The service's reply could not be used.");
}

// parseInteger leaves its output alone when it fails, so the fallback survives a missing field as
// well as a malformed one: "12x" with fallback -1 gives -1.
long long number(const Fields& fields, const char* name, long long fallback)
{
    long long value = fallback;
    const auto it = fields.find(name);
    if (it != fields.end())
        parseInteger(it->second, &value);
    return value;
}

// NULL is sent as an empty value ("email="), so the service still sees the field. Use optional()
// where NULL must mean that the field is absent.
FormField field(const char* name, const char* value)
{
    return FormField { name, textOrEmpty(value), true };
}

// Left out of the form when NULL ("leave unchanged").
FormField optional(const char* name, const char* value)
{
    // An empty string is not NULL: it is sent as "tags=" and so can clear a value.
    return FormField { name, textOrEmpty(value), value != nullptr };
}

std::string str(long long n)
{
    return std::to_string(n);
}

// Matches parts of names, so "session_token" and "login_token" are both covered by "token". A new
// kind of secret in a query needs its word added here.
bool secretName(const std::string& name)
{
    return name.find("token") != std::string::npos || name.find("password") != std::string::npos
        || name.find("application_key") != std::string::npos;
}

// A URL for the trace, with secret query values masked.
std::string traceUrl(const char* url)
{
    if (!url)
        return "(null)";
    std::string text = url;
    const size_t q = text.find('?');
    if (q == std::string::npos)
        return quote(text.c_str());
    std::string out = text.substr(0, q + 1);
    size_t pos = q + 1;
    // Walks the query item by item. For "u?token=ab&x=1" the first item becomes "token=***", the
    // '&' is put back, "x=1" is copied, and pos ends at 15, one past the length of 14. That last
    // step past the end is what stops the loop.
    while (pos <= text.size()) {
        size_t amp = text.find('&', pos);
        if (amp == std::string::npos)
            amp = text.size();
        const std::string item = text.substr(pos, amp - pos);
        const size_t eq = item.find('=');
        if (eq != std::string::npos && secretName(item.substr(0, eq)))
            out += item.substr(0, eq + 1) + "***";
        else
            out += item;
        if (amp < text.size())
            out += '&';
        pos = amp + 1;
    }
    return quote(out.c_str());
}

} // namespace

extern "C" {

// Calling this first merely moves the reading of the configuration to a moment the caller chooses.
// The flags are traced and have no other effect.
QVAPI_EXPORT int api_global_init(long flags)
{
    ensureInitialised();
    trace(snapshot(), "api_global_init(" + str(flags) + ") -> 0");
    return 0;
}

// Workers of the caller may still be inside a call when this runs, so nothing
// shared is released: the process ends soon after anyway.
QVAPI_EXPORT int api_global_cleanup(void)
{
    g_shuttingDown = true;
    trace(snapshot(), "api_global_cleanup() -> 0");
    return 0;
}

// A thread's connection cache is created by its first request and released when the thread ends,
// so there is nothing to prepare here.
QVAPI_EXPORT int api_thread_init(void)
{
    return 0;
}

QVAPI_EXPORT int set_mode(int mode)
{
    // The snapshot for the trace is taken after the change, so it already reflects the new mode. A
    // mode that setMode refuses gives -1.
    const int result = setMode(mode) ? 0 : -1;
    trace(snapshot(), "set_mode(" + str(mode) + ") -> " + str(result));
    return result;
}

QVAPI_EXPORT int set_user_proxy(const char* host, int port, const char* user, const char* password)
{
    // A NULL or empty host means a direct connection, the same as disable_user_proxy; port, user
    // and password are then ignored.
    if (!host || !*host)
        clearProxy();
    else
        setProxy(host, port, user, password);
    trace(snapshot(),
          "set_user_proxy(" + quote(host) + ", " + str(port) + ", " + quote(user) + ", " + mask(password) + ") -> 0");
    return 0;
}

QVAPI_EXPORT int disable_user_proxy(void)
{
    clearProxy();
    trace(snapshot(), "disable_user_proxy() -> 0");
    return 0;
}

// Counterpart of the malloc in duplicate(), for the strings handed out through char** parameters
// and by get_upload_url. NULL is allowed. Objects such as qv_file_info come from new and need
// their own delete call instead.
QVAPI_EXPORT void api_free(void* p)
{
    std::free(p);
}

// out_token serves two purposes: it holds the token when the result is 0, and otherwise the error
// text or NULL. A caller must look at the result before using it, and releases it with api_free in
// both cases.
QVAPI_EXPORT int get_session_token(const char* email, const char* password, const char* application_id,
                                   const char* application_key, char** out_token)
{
    clear(out_token);
    // One copy serves the request and its trace line, so a set_mode or set_user_proxy on another
    // thread cannot change the settings halfway through.
    const Settings s = snapshot();
    Fields f;
    const int r = callService(s, "get_session_token",
                              { field("email", email), field("password", password),
                                field("application_id", application_id), field("application_key", application_key) },
                              &f);
    // A reply of 0 without a token would leave the caller with success and nothing to use, so it
    // is turned into ResultBadReply below. count() comes first because operator[] would insert an
    // empty entry into the map.
    if (r == 0 && f.count("session_token") && !f["session_token"].empty()) {
        give(out_token, f, "session_token");
        trace(s,
              "get_session_token(" + quote(email) + ", " + mask(password) + ", " + quote(application_id) + ", "
                  + mask(application_key) + ") -> 0");
        return 0;
    }
    const int result = r == 0 ? ResultBadReply : r;
    giveError(out_token, f, result);
    trace(s,
          "get_session_token(" + quote(email) + ", " + mask(password) + ", " + quote(application_id) + ", "
              + mask(application_key) + ") -> " + str(result));
    return result;
}

// Only the code comes back: there is no output for a text, so an error message in the reply is not
// passed on.
QVAPI_EXPORT int renew_session_token(const char* session_token)
{
    const Settings s = snapshot();
    Fields f;
    const int r = callService(s, "renew_session_token", { field("session_token", session_token) }, &f);
    trace(s, "renew_session_token(" + mask(session_token) + ") -> " + str(r));
    return r;
}

QVAPI_EXPORT int get_login_token(const char* email, const char* password, const char* application_id,
                                 const char* application_key, char** out_login_token)
{
    clear(out_login_token);
    const Settings s = snapshot();
    Fields f;
    int r = callService(s, "get_login_token",
                        { field("email", email), field("password", password), field("application_id", application_id),
                          field("application_key", application_key) },
                        &f);
    // Replacing r itself lets the choice of output, the trace and the return value all see the
    // same code. An empty token counts as missing.
    if (r == 0 && (!f.count("login_token") || f["login_token"].empty()))
        r = ResultBadReply;
    if (r == 0)
        give(out_login_token, f, "login_token");
    else
        giveError(out_login_token, f, r);
    trace(s,
          "get_login_token(" + quote(email) + ", " + mask(password) + ", " + quote(application_id) + ", "
              + mask(application_key) + ") -> " + str(r));
    return r;
}

// The outputs are filled from fixed reply fields: used_bytes goes to out_second_size, max_upload
// to out_account_limit and storage_limit to out_fourth. On failure they keep their starting
// values, and out_further_text carries the error.
QVAPI_EXPORT int get_user_info(const char* session_token, int* out_pro, long long* out_second_size,
                               long long* out_account_limit, long long* out_fourth, char** out_text, char** out_date,
                               char** out_further_text)
{
    put(out_pro, 0);
    // -1 stands for "not known" and so stays distinct from a real size of 0 bytes.
    put(out_second_size, -1LL);
    put(out_account_limit, -1LL);
    put(out_fourth, -1LL);
    clear(out_text);
    clear(out_date);
    clear(out_further_text);
    const Settings s = snapshot();
    Fields f;
    const int r = callService(s, "get_user_info", { field("session_token", session_token) }, &f);
    if (r == 0) {
        put(out_pro, static_cast<int>(number(f, "pro", 0)));
        put(out_second_size, number(f, "used_bytes", -1));
        put(out_account_limit, number(f, "max_upload", -1));
        put(out_fourth, number(f, "storage_limit", -1));
        give(out_text, f, "display_name");
        give(out_date, f, "created");
    } else {
        giveError(out_further_text, f, r);
    }
    trace(s, "get_user_info(" + mask(session_token) + ") -> " + str(r));
    return r;
}

// All six values are sent even when NULL, as empty fields; whether an empty name is acceptable is
// left to the service.
QVAPI_EXPORT int create_account(const char* application_id, const char* email, const char* password,
                                const char* display_name, const char* first_name, const char* last_name,
                                char** out_error)
{
    clear(out_error);
    const Settings s = snapshot();
    Fields f;
    const int r = callService(s, "create_account",
                              { field("application_id", application_id), field("email", email),
                                field("password", password), field("display_name", display_name),
                                field("first_name", first_name), field("last_name", last_name) },
                              &f);
    if (r != 0)
        giveError(out_error, f, r);
    trace(s,
          "create_account(" + quote(application_id) + ", " + quote(email) + ", " + mask(password) + ", "
              + quote(display_name) + ", " + quote(first_name) + ", " + quote(last_name) + ") -> " + str(r));
    return r;
}

// A NULL parent_key is left out of the form, while an empty one is sent as "parent_key=". The two
// new keys are given only on success, the error text only on failure.
QVAPI_EXPORT int create_folder(const char* session_token, const char* folder_name, const char* parent_key,
                               char** out_folder_key, char** out_upload_key, char** out_error)
{
    clear(out_folder_key);
    clear(out_upload_key);
    clear(out_error);
    const Settings s = snapshot();
    Fields f;
    const int r = callService(
        s, "create_folder",
        { field("session_token", session_token), field("name", folder_name), optional("parent_key", parent_key) }, &f);
    if (r == 0) {
        give(out_folder_key, f, "folder_key");
        give(out_upload_key, f, "upload_key");
    } else {
        giveError(out_error, f, r);
    }
    trace(s,
          "create_folder(" + mask(session_token) + ", " + quote(folder_name) + ", " + quote(parent_key) + ") -> "
              + str(r));
    return r;
}

// A NULL text leaves that property out of the request, while "" sends it empty. privacy and
// recursive are plain ints and cannot be absent, so both go out with every update and the caller
// must pass the values it wants to keep.
QVAPI_EXPORT int update_folder(const char* session_token, const char* folder_key, const char* foldername,
                               const char* description, const char* tags, const char* note_subject,
                               const char* note_description, int privacy, int recursive, char** out_error)
{
    clear(out_error);
    const Settings s = snapshot();
    Fields f;
    const std::string privacyText = str(privacy), recursiveText = str(recursive);
    const int r = callService(s, "update_folder",
                              { field("session_token", session_token), field("folder_key", folder_key),
                                optional("foldername", foldername), optional("description", description),
                                optional("tags", tags), optional("note_subject", note_subject),
                                optional("note_description", note_description), field("privacy", privacyText.c_str()),
                                field("recursive", recursiveText.c_str()) },
                              &f);
    if (r != 0)
        giveError(out_error, f, r);
    // Names which folder was changed and how, but not the new name, description, tags or notes.
    trace(s,
          "update_folder(" + mask(session_token) + ", " + quote(folder_key) + ", privacy=" + privacyText
              + ", recursive=" + recursiveText + ") -> " + str(r));
    return r;
}

// A NULL folder_key is sent as an empty field and not refused here, so the answer comes from the
// service.
QVAPI_EXPORT int delete_folder(const char* session_token, const char* folder_key, char** out_error)
{
    clear(out_error);
    const Settings s = snapshot();
    Fields f;
    const int r = callService(s, "delete_folder",
                              { field("session_token", session_token), field("folder_key", folder_key) }, &f);
    if (r != 0)
        giveError(out_error, f, r);
    trace(s, "delete_folder(" + mask(session_token) + ", " + quote(folder_key) + ") -> " + str(r));
    return r;
}

QVAPI_EXPORT int get_folder_info(const char* session_token, const char* folder_key, char** out_text1, char** out_text2,
                                 long long* out_number1, long long* out_number2, char** out_further_text)
{
    clear(out_text1);
    clear(out_text2);
    // -1 lets a caller tell a count that did not arrive from an empty folder's 0.
    put(out_number1, -1LL);
    put(out_number2, -1LL);
    clear(out_further_text);
    const Settings s = snapshot();
    Fields f;
    const int r = callService(s, "get_folder_info",
                              { field("session_token", session_token), field("folder_key", folder_key) }, &f);
    if (r == 0) {
        give(out_text1, f, "folder_key");
        give(out_text2, f, "name");
        put(out_number1, number(f, "file_count", -1));
        put(out_number2, number(f, "folder_count", -1));
    } else {
        giveError(out_further_text, f, r);
    }
    trace(s, "get_folder_info(" + mask(session_token) + ", " + quote(folder_key) + ") -> " + str(r));
    return r;
}

// The key comes before the session token here, the reverse of get_folder_info; both are const
// char*, so the compiler does not notice a swap.
QVAPI_EXPORT int get_file_info(const char* quick_key, const char* session_token, char** out_text,
                               qv_file_info** out_info)
{
    clear(out_text);
    if (out_info)
        *out_info = nullptr;
    const Settings s = snapshot();
    Fields f;
    const int r
        = callService(s, "get_file_info", { field("session_token", session_token), field("quick_key", quick_key) }, &f);
    if (r == 0) {
        // The object is built only when there is somewhere to put it, since nobody could release
        // it otherwise. It then belongs to the caller, who ends it with file_info_delete.
        if (out_info) {
            auto* info = new qv_file_info;
            for (int i = 0; i < 9; ++i) {
                const auto it = f.find(kFileInfoFields[i]);
                if (it != f.end())
                    info->fields[i] = it->second;
            }
            *out_info = info;
        }
    } else {
        giveError(out_text, f, r);
    }
    trace(s, "get_file_info(" + quote(quick_key) + ", " + mask(session_token) + ") -> " + str(r));
    return r;
}

// This and the accessors below lend a pointer into the object: it is valid until file_info_delete
// and must not go to api_free. A NULL object gives NULL, a field missing from the reply gives "".
QVAPI_EXPORT const char* file_info_get_quickkey(const qv_file_info* i)
{
    return i ? i->fields[0].c_str() : nullptr;
}
QVAPI_EXPORT const char* file_info_get_filename(const qv_file_info* i)
{
    return i ? i->fields[1].c_str() : nullptr;
}
QVAPI_EXPORT const char* file_info_get_created(const qv_file_info* i)
{
    return i ? i->fields[2].c_str() : nullptr;
}
QVAPI_EXPORT const char* file_info_get_downloads(const qv_file_info* i)
{
    return i ? i->fields[3].c_str() : nullptr;
}
QVAPI_EXPORT const char* file_info_get_desc(const qv_file_info* i)
{
    return i ? i->fields[4].c_str() : nullptr;
}
QVAPI_EXPORT const char* file_info_get_tags(const qv_file_info* i)
{
    return i ? i->fields[5].c_str() : nullptr;
}
// The size stays the text the service sent; it is neither checked nor converted to a number.
QVAPI_EXPORT const char* file_info_get_size(const qv_file_info* i)
{
    return i ? i->fields[6].c_str() : nullptr;
}
QVAPI_EXPORT const char* file_info_get_note_subject(const qv_file_info* i)
{
    return i ? i->fields[7].c_str() : nullptr;
}
QVAPI_EXPORT const char* file_info_get_note_description(const qv_file_info* i)
{
    return i ? i->fields[8].c_str() : nullptr;
}

// Ends the object and with it every pointer its accessors returned. NULL is allowed.
QVAPI_EXPORT void file_info_delete(qv_file_info* info)
{
    delete info;
}

// Returns the final HTTP status, or 0 when no answer came. Non-NULL post_data makes the request a
// POST, and a negative post_len means that its length is taken with strlen. A timeout of 0 or less
// selects the configured default.
QVAPI_EXPORT long get_response_from_url(const char* url, const char* post_data, long post_len, char** out_body,
                                        long* out_len, long timeout_seconds)
{
    clear(out_body);
    put(out_len, 0L);
    const Settings s = snapshot();
    long status = 0;
    if (url) {
        std::string body;
        status = fetchUrl(s, url, post_data, post_len, timeout_seconds, &body);
        // Any status counts as an answer, so the body of a 404 is handed over too; the caller has
        // to judge the status itself.
        if (status > 0) {
            if (out_body)
                *out_body = duplicate(body);
            // The body may contain NUL bytes, so this length and not strlen tells where it ends.
            put(out_len, static_cast<long>(body.size()));
        }
    }
    // Posted data appears only as the length that was passed in, so -1 is traced as "-1 bytes".
    trace(s,
          "get_response_from_url(" + traceUrl(url) + ", " + (post_data ? str(post_len) + " bytes" : "(null)")
              + ", timeout=" + str(timeout_seconds) + ") -> " + str(status));
    return status;
}

// Makes no request: it assembles the URL to which the caller uploads by itself. Host, port and
// path come from the base URL of the current mode, but the scheme follows ssl alone. NULL means an
// empty token or an unusable base URL, among other failures.
QVAPI_EXPORT char* get_upload_url(const char* session_token, const char* folder_upload_key, int ssl)
{
    const Settings s = snapshot();
    char* result = nullptr;
    if (session_token && *session_token) {
        CURLU* u = curl_url();
        char *host = nullptr, *port = nullptr, *path = nullptr;
        if (u && curl_url_set(u, CURLUPART_URL, s.baseUrl().c_str(), 0) == CURLUE_OK
            && curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
            // The results are not checked because both parts may be absent: without an explicit
            // port the pointer stays NULL and the URL gets none. A port in the base URL is kept
            // whichever scheme ssl selects.
            curl_url_get(u, CURLUPART_PORT, &port, 0);
            curl_url_get(u, CURLUPART_PATH, &path, 0);
            std::string prefix = path ? path : "";
            // A base path of "/v1/" becomes "/v1" and a bare "/" becomes nothing, so exactly one
            // slash stands before "api".
            while (!prefix.empty() && prefix.back() == '/')
                prefix.pop_back();
            // The caller writes the path back decoded, so it stays plain ASCII;
            // every parameter goes into the query, encoded.
            std::string url = std::string(ssl ? "https://" : "http://") + host + (port ? std::string(":") + port : "")
                + prefix + "/api/lib/upload?session_token=" + percentEncode(session_token)
                + "&folder_key=" + percentEncode(textOrEmpty(folder_upload_key));
            result = duplicate(url);
        }
        // These calls accept NULL, so this one block cleans up after every outcome above. The URL
        // has been copied by then and no longer needs the parts.
        curl_free(host);
        curl_free(port);
        curl_free(path);
        curl_url_cleanup(u);
    }
    // The URL contains the session token in its query, so the trace only says whether there was
    // one.
    trace(s,
          "get_upload_url(" + mask(session_token) + ", " + quote(folder_upload_key) + ", " + str(ssl) + ") -> "
              + (result ? "url" : "(null)"));
    return result;
}

// Reads the raw HTTP answer to an upload that the caller sent itself, head and body in one buffer.
// Whatever cannot be read gives QVAPI_UPLOAD_UNREADABLE; otherwise the service's own "result" is
// returned.
QVAPI_EXPORT int parse_upload_response(const char* reply, int len, char** out_upload_ticket)
{
    clear(out_upload_ticket);
    const int failed = QVAPI_UPLOAD_UNREADABLE;
    if (!reply || len <= 0)
        return failed;
    // Built from the given length, so the reply needs no terminating NUL.
    const std::string text(reply, static_cast<size_t>(len));
    // An answer without the blank line after its head is incomplete and is refused. Once it is
    // found, the search for the first line end below must succeed too, at the latest at this same
    // place.
    const size_t headEnd = text.find("\r\n\r\n");
    if (headEnd == std::string::npos)
        return failed;
    // Status line: HTTP/1.x SP code SP reason
    const size_t lineEnd = text.find("\r\n");
    const std::string statusLine = text.substr(0, lineEnd);
    if (statusLine.compare(0, 5, "HTTP/") != 0)
        return failed;
    const size_t sp = statusLine.find(' ');
    // In "HTTP/1.1 200 OK" sp is 8, the code fills positions 9 to 11 and position 12 must be a
    // blank, so "2000" does not pass as 200. A line that ends right after the code is accepted.
    if (sp == std::string::npos || statusLine.compare(sp + 1, 3, "200") != 0
        || (statusLine.size() > sp + 4 && statusLine[sp + 4] != ' '))
        return failed;
    const Fields f = parseFields(text.data() + headEnd + 4, text.size() - headEnd - 4);
    long long result = 0;
    const auto it = f.find("result");
    // The bounds make sure that the cast to int below keeps the value; -2147483648 is refused as
    // well.
    if (it == f.end() || !parseInteger(it->second, &result) || result < -2147483647LL || result > 2147483647LL)
        return failed;
    const auto key = f.find("key");
    // The ticket is handed out whatever the result is, so the return value has to be checked
    // separately. poll_quickkey takes the ticket to ask for the file's key.
    if (key != f.end() && !key->second.empty() && out_upload_ticket)
        *out_upload_ticket = duplicate(key->second);
    return static_cast<int>(result);
}

// Sends the hash, name and size of a file but none of its content. The size travels as the
// caller's text and is not checked here.
QVAPI_EXPORT int upload_by_hash(const char* session_token, const char* sha256_hex, const char* file_name,
                                const char* folder_upload_key, const char* size_decimal, char** out_quickkey,
                                char** out_myfiles_revision, char** out_unused, char** out_timestamp, char** out_error)
{
    clear(out_quickkey);
    clear(out_myfiles_revision);
    // Stays NULL: no field of the reply is assigned to it.
    clear(out_unused);
    clear(out_timestamp);
    clear(out_error);
    const Settings s = snapshot();
    Fields f;
    const int r
        = callService(s, "upload_by_hash",
                      { field("session_token", session_token), field("hash", sha256_hex), field("filename", file_name),
                        field("folder_key", folder_upload_key), field("size", size_decimal) },
                      &f);
    if (r == 0) {
        give(out_quickkey, f, "quickkey");
        give(out_myfiles_revision, f, "revision");
        give(out_timestamp, f, "timestamp");
    } else {
        giveError(out_error, f, r);
    }
    trace(s,
          "upload_by_hash(" + mask(session_token) + ", " + quote(sha256_hex) + ", " + quote(file_name) + ", "
              + quote(folder_upload_key) + ", " + quote(size_decimal) + ") -> " + str(r));
    return r;
}

// There is no output for an error text, only the code. A reply of 0 without a quickkey leaves NULL
// in out_quickkey, so a caller must check both before using the key.
QVAPI_EXPORT int poll_quickkey(const char* session_token, const char* upload_ticket, char** out_quickkey)
{
    clear(out_quickkey);
    const Settings s = snapshot();
    Fields f;
    const int r = callService(s, "poll_quickkey",
                              { field("session_token", session_token), field("upload_key", upload_ticket) }, &f);
    if (r == 0)
        give(out_quickkey, f, "quickkey");
    trace(s, "poll_quickkey(" + mask(session_token) + ", " + quote(upload_ticket) + ") -> " + str(r));
    return r;
}

// Bound by the programs but never called: they answer "not available".
QVAPI_EXPORT int get_folder_keys(const char*, const char*, qv_folder_key** out_list, char** out_error)
{
    // The outputs are still set, so a caller that reads or frees them after the failure finds NULL
    // and not a stray pointer.
    if (out_list)
        *out_list = nullptr;
    clear(out_error);
    return QVAPI_FAILED;
}

// Like the file info accessors, these lend pointers that end with folder_key_delete, and give NULL
// for a NULL object.
QVAPI_EXPORT const char* folder_key_get_key(const qv_folder_key* k)
{
    return k ? k->key.c_str() : nullptr;
}
QVAPI_EXPORT const char* folder_key_get_name(const qv_folder_key* k)
{
    return k ? k->name.c_str() : nullptr;
}
QVAPI_EXPORT const char* folder_key_get_upload_key(const qv_folder_key* k)
{
    return k ? k->uploadKey.c_str() : nullptr;
}
// NULL here and from folder_key_get_next ends a caller's walk over folders at once.
QVAPI_EXPORT qv_folder_key* folder_key_get_children(const qv_folder_key*)
{
    return nullptr;
}
QVAPI_EXPORT qv_folder_key* folder_key_get_next(const qv_folder_key*)
{
    return nullptr;
}
QVAPI_EXPORT void folder_key_delete(qv_folder_key* k)
{
    delete k;
}

// Both outputs become NULL even though no request is made, as with the other calls that answer
// QVAPI_FAILED.
QVAPI_EXPORT int get_myfiles_revision(const char*, char** out_revision, char** out_error)
{
    clear(out_revision);
    clear(out_error);
    return QVAPI_FAILED;
}

QVAPI_EXPORT int get_myfolders_revision(const char*, char** out_revision, char** out_error)
{
    clear(out_revision);
    clear(out_error);
    return QVAPI_FAILED;
}

QVAPI_EXPORT int get_user_storage_limit_info(const char*, long long* out_used, long long* out_limit, char** out_error)
{
    // The same "not known" value as in get_user_info, so a caller that ignores the result does not
    // mistake it for a limit of 0.
    put(out_used, -1LL);
    put(out_limit, -1LL);
    clear(out_error);
    return QVAPI_FAILED;
}

} // extern "C"
