/*
 * Loads the service API library at run time and fills one function pointer per entry point,
 * through which the program then calls it. loadApiLibrary drives the work: load tries the install
 * directory and then the program's own directory, tryLoad opens the file, and bindAll looks up the
 * names one after another. Progress and failures are written to stdout. The pointers are plain
 * globals without locking, so loading has to finish successfully before other code or threads call
 * through them.
 */
#include "quovra-binding/quovraapi.h"

#include "corvane/settings/registry.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QString>

#include <cstdio>

namespace QuovraAPI {
// decltype takes the pointer type from the C header without creating a link-time reference to the
// function, and the leading :: picks the header's function over the pointer of the same name. A
// changed declaration therefore changes the pointer type here as well, but nothing compares it
// with the library that is actually loaded. All of these pointers are null until bindAll reaches
// their name.
decltype(&::set_mode) set_mode = nullptr;
decltype(&::get_response_from_url) get_response_from_url = nullptr;
decltype(&::get_session_token) get_session_token = nullptr;
decltype(&::get_login_token) get_login_token = nullptr;
decltype(&::renew_session_token) renew_session_token = nullptr;
decltype(&::get_folder_keys) get_folder_keys = nullptr;
decltype(&::get_upload_url) get_upload_url = nullptr;
decltype(&::parse_upload_response) parse_upload_response = nullptr;
decltype(&::poll_quickkey) poll_quickkey = nullptr;
decltype(&::create_folder) create_folder = nullptr;
decltype(&::delete_folder) delete_folder = nullptr;
decltype(&::update_folder) update_folder = nullptr;
decltype(&::get_myfiles_revision) get_myfiles_revision = nullptr;
decltype(&::get_myfolders_revision) get_myfolders_revision = nullptr;
decltype(&::create_account) create_account = nullptr;
decltype(&::get_user_info) get_user_info = nullptr;
decltype(&::set_user_proxy) set_user_proxy = nullptr;
decltype(&::disable_user_proxy) disable_user_proxy = nullptr;
decltype(&::api_thread_init) api_thread_init = nullptr;
decltype(&::api_global_init) api_global_init = nullptr;
decltype(&::api_global_cleanup) api_global_cleanup = nullptr;
decltype(&::api_free) api_free = nullptr;
decltype(&::get_file_info) get_file_info = nullptr;
decltype(&::file_info_get_quickkey) file_info_get_quickkey = nullptr;
decltype(&::file_info_get_filename) file_info_get_filename = nullptr;
decltype(&::file_info_get_created) file_info_get_created = nullptr;
decltype(&::file_info_get_downloads) file_info_get_downloads = nullptr;
decltype(&::file_info_get_desc) file_info_get_desc = nullptr;
decltype(&::file_info_get_tags) file_info_get_tags = nullptr;
decltype(&::file_info_get_size) file_info_get_size = nullptr;
decltype(&::file_info_get_note_subject) file_info_get_note_subject = nullptr;
decltype(&::file_info_get_note_description) file_info_get_note_description = nullptr;
decltype(&::file_info_delete) file_info_delete = nullptr;
decltype(&::folder_key_get_key) folder_key_get_key = nullptr;
decltype(&::folder_key_get_name) folder_key_get_name = nullptr;
decltype(&::folder_key_get_upload_key) folder_key_get_upload_key = nullptr;
decltype(&::folder_key_get_children) folder_key_get_children = nullptr;
decltype(&::folder_key_get_next) folder_key_get_next = nullptr;
decltype(&::folder_key_delete) folder_key_delete = nullptr;
decltype(&::send_file_new) send_file_new = nullptr;
decltype(&::send_file_write) send_file_write = nullptr;
decltype(&::send_file_read) send_file_read = nullptr;
decltype(&::send_file_delete) send_file_delete = nullptr;
decltype(&::upload_by_hash) upload_by_hash = nullptr;
decltype(&::get_user_storage_limit_info) get_user_storage_limit_info = nullptr;
decltype(&::get_folder_info) get_folder_info = nullptr;
} // namespace QuovraAPI

namespace {

// The install directory from the user's settings.
QString installLocation()
{
    corvane::registry settings;
    return settings.get_location();
}

// Adds no newline, so callers supply their own. The text is converted to the local 8-bit encoding
// because it can contain paths with non-ASCII characters.
void print(const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stdout);
}

bool tryLoad(QLibrary& library, const QString& path)
{
    print(QStringLiteral("Loading: ") + path + QLatin1Char('\n'));
    // The path carries no prefix or suffix: QLibrary adds what the platform uses, so on Linux a
    // name such as quovra_api_connect is also tried as libquovra_api_connect.so.
    library.setFileName(path);
    if (library.load()) {
        print(QStringLiteral("Load success.\n"));
        return true;
    }
    print(QStringLiteral("Unable to load library at: ") + path + QLatin1Char('\n'));
    print(QStringLiteral("Reason: ") + library.errorString() + QLatin1Char('\n'));
    return false;
}

// Looks up one name and casts the address to the type of the pointer passed in. The cast checks
// nothing, so name and pointer have to belong together. The pointer is overwritten even when the
// look-up fails, which leaves it null.
template <typename Pointer> bool resolve(QLibrary& library, const char* name, Pointer& pointer)
{
    pointer = reinterpret_cast<Pointer>(library.resolve(name));
    if (pointer)
        return true;
    std::fputs("Missing symbol: ", stdout);
    std::fputs(name, stdout);
    std::fputs("\n\n", stdout);
    return false;
}

// The && chain stops at the first missing name and does not undo what is already bound. If
// get_user_info is absent, the 15 pointers before it are set, its own is null and the later ones
// keep their former value. A single non-null pointer is therefore no proof that the library is
// usable; only the overall result is. A new entry point needs both a pointer definition above and
// a look-up here.
bool bindAll(QLibrary& library)
{
    // The order of the look-ups is part of the program's observable behaviour:
    // the first missing name is the one reported. get_folder_keys is looked up twice.
    return resolve(library, "set_mode", QuovraAPI::set_mode)
        && resolve(library, "get_response_from_url", QuovraAPI::get_response_from_url)
        && resolve(library, "get_session_token", QuovraAPI::get_session_token)
        && resolve(library, "get_login_token", QuovraAPI::get_login_token)
        && resolve(library, "renew_session_token", QuovraAPI::renew_session_token)
        && resolve(library, "get_folder_keys", QuovraAPI::get_folder_keys)
        && resolve(library, "get_upload_url", QuovraAPI::get_upload_url)
        && resolve(library, "parse_upload_response", QuovraAPI::parse_upload_response)
        && resolve(library, "poll_quickkey", QuovraAPI::poll_quickkey)
        && resolve(library, "create_folder", QuovraAPI::create_folder)
        && resolve(library, "delete_folder", QuovraAPI::delete_folder)
        && resolve(library, "update_folder", QuovraAPI::update_folder)
        && resolve(library, "get_myfiles_revision", QuovraAPI::get_myfiles_revision)
        && resolve(library, "get_myfolders_revision", QuovraAPI::get_myfolders_revision)
        && resolve(library, "create_account", QuovraAPI::create_account)
        && resolve(library, "get_user_info", QuovraAPI::get_user_info)
        && resolve(library, "set_user_proxy", QuovraAPI::set_user_proxy)
        && resolve(library, "disable_user_proxy", QuovraAPI::disable_user_proxy)
        && resolve(library, "api_thread_init", QuovraAPI::api_thread_init)
        && resolve(library, "api_global_init", QuovraAPI::api_global_init)
        && resolve(library, "api_global_cleanup", QuovraAPI::api_global_cleanup)
        && resolve(library, "api_free", QuovraAPI::api_free)
        && resolve(library, "get_file_info", QuovraAPI::get_file_info)
        && resolve(library, "get_folder_keys", QuovraAPI::get_folder_keys)
        && resolve(library, "file_info_get_quickkey", QuovraAPI::file_info_get_quickkey)
        && resolve(library, "file_info_get_filename", QuovraAPI::file_info_get_filename)
        && resolve(library, "file_info_get_created", QuovraAPI::file_info_get_created)
        && resolve(library, "file_info_get_downloads", QuovraAPI::file_info_get_downloads)
        && resolve(library, "file_info_get_desc", QuovraAPI::file_info_get_desc)
        && resolve(library, "file_info_get_tags", QuovraAPI::file_info_get_tags)
        && resolve(library, "file_info_get_size", QuovraAPI::file_info_get_size)
        && resolve(library, "file_info_get_note_subject", QuovraAPI::file_info_get_note_subject)
        && resolve(library, "file_info_get_note_description", QuovraAPI::file_info_get_note_description)
        && resolve(library, "file_info_delete", QuovraAPI::file_info_delete)
        && resolve(library, "folder_key_get_key", QuovraAPI::folder_key_get_key)
        && resolve(library, "folder_key_get_name", QuovraAPI::folder_key_get_name)
        && resolve(library, "folder_key_get_upload_key", QuovraAPI::folder_key_get_upload_key)
        && resolve(library, "folder_key_get_children", QuovraAPI::folder_key_get_children)
        && resolve(library, "folder_key_get_next", QuovraAPI::folder_key_get_next)
        && resolve(library, "folder_key_delete", QuovraAPI::folder_key_delete)
        && resolve(library, "send_file_new", QuovraAPI::send_file_new)
        && resolve(library, "send_file_write", QuovraAPI::send_file_write)
        && resolve(library, "send_file_read", QuovraAPI::send_file_read)
        && resolve(library, "send_file_delete", QuovraAPI::send_file_delete)
        && resolve(library, "upload_by_hash", QuovraAPI::upload_by_hash)
        && resolve(library, "get_user_storage_limit_info", QuovraAPI::get_user_storage_limit_info)
        && resolve(library, "get_folder_info", QuovraAPI::get_folder_info);
}

// Returns true on failure, the opposite of tryLoad and bindAll, whose results are therefore
// negated.
bool load()
{
    const QString name = QStringLiteral("quovra_api_connect");
    {
        QLibrary library;
        // The first file that loads decides the outcome. If it lacks a symbol, the result is
        // failure and the program's own directory is not tried; that second attempt is made only
        // when this file cannot be loaded at all.
        if (tryLoad(library, installLocation() + QLatin1Char('/') + name))
            return !bindAll(library);
    }
    QLibrary library;
    // applicationDirPath needs an existing QCoreApplication, so the application object has to be
    // created before loadApiLibrary is called.
    if (tryLoad(library, QCoreApplication::applicationDirPath() + QLatin1Char('/') + name))
        return !bindAll(library);
    // Neither file could be loaded, so no look-up took place and the pointers are unchanged.
    return true;
}

} // namespace

// Returns true when loading or binding failed and false when all pointers are set, so a caller
// must treat true as the error case.
bool loadApiLibrary()
{
    // Destroying a QLibrary does not unload the library, so the pointers stay valid.
    const bool failed = load();
    // The helpers only write into the stdio buffer. Flushing here brings the messages out on both
    // outcomes, even when stdout is a pipe or file and the process later ends abruptly.
    std::fflush(stdout);
    return failed;
}
