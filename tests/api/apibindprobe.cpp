// Runs the binding the way the daemon does and tells the test how it ended:
// standard output carries only the binding's own lines, the exit status is the
// binding's result, and standard error counts the pointers that were filled.
#include "quovra-binding/quovraapi.h"

#include <QCoreApplication>

#include <cstdio>

// Loads the binding once, then counts what it left in the function pointers. The count is printed
// whether or not loading failed, so a test can also see how many pointers a failed load left
// filled.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The result is true on failure, which is why it maps to exit status 1 below.
    const bool failed = loadApiLibrary();
    // The array copies the pointer values at this moment, so it has to stay after loadApiLibrary:
    // built earlier, it would hold the values from before the load and the count would not reflect
    // it. The cast to const void* gives pointers of different function types one common element
    // type; here they are compared with null and not called. The 46 entries are the same names, in
    // the same order, as the exports of apistub.cpp; a name added to the binding is counted only
    // once it is listed here too.
    const void* pointers[] = {
        reinterpret_cast<const void*>(QuovraAPI::set_mode),
        reinterpret_cast<const void*>(QuovraAPI::get_response_from_url),
        reinterpret_cast<const void*>(QuovraAPI::get_session_token),
        reinterpret_cast<const void*>(QuovraAPI::get_login_token),
        reinterpret_cast<const void*>(QuovraAPI::renew_session_token),
        reinterpret_cast<const void*>(QuovraAPI::get_folder_keys),
        reinterpret_cast<const void*>(QuovraAPI::get_upload_url),
        reinterpret_cast<const void*>(QuovraAPI::parse_upload_response),
        reinterpret_cast<const void*>(QuovraAPI::poll_quickkey),
        reinterpret_cast<const void*>(QuovraAPI::create_folder),
        reinterpret_cast<const void*>(QuovraAPI::delete_folder),
        reinterpret_cast<const void*>(QuovraAPI::update_folder),
        reinterpret_cast<const void*>(QuovraAPI::get_myfiles_revision),
        reinterpret_cast<const void*>(QuovraAPI::get_myfolders_revision),
        reinterpret_cast<const void*>(QuovraAPI::create_account),
        reinterpret_cast<const void*>(QuovraAPI::get_user_info),
        reinterpret_cast<const void*>(QuovraAPI::set_user_proxy),
        reinterpret_cast<const void*>(QuovraAPI::disable_user_proxy),
        reinterpret_cast<const void*>(QuovraAPI::api_thread_init),
        reinterpret_cast<const void*>(QuovraAPI::api_global_init),
        reinterpret_cast<const void*>(QuovraAPI::api_global_cleanup),
        reinterpret_cast<const void*>(QuovraAPI::api_free),
        reinterpret_cast<const void*>(QuovraAPI::get_file_info),
        reinterpret_cast<const void*>(QuovraAPI::file_info_get_quickkey),
        reinterpret_cast<const void*>(QuovraAPI::file_info_get_filename),
        reinterpret_cast<const void*>(QuovraAPI::file_info_get_created),
        reinterpret_cast<const void*>(QuovraAPI::file_info_get_downloads),
        reinterpret_cast<const void*>(QuovraAPI::file_info_get_desc),
        reinterpret_cast<const void*>(QuovraAPI::file_info_get_tags),
        reinterpret_cast<const void*>(QuovraAPI::file_info_get_size),
        reinterpret_cast<const void*>(QuovraAPI::file_info_get_note_subject),
        reinterpret_cast<const void*>(QuovraAPI::file_info_get_note_description),
        reinterpret_cast<const void*>(QuovraAPI::file_info_delete),
        reinterpret_cast<const void*>(QuovraAPI::folder_key_get_key),
        reinterpret_cast<const void*>(QuovraAPI::folder_key_get_name),
        reinterpret_cast<const void*>(QuovraAPI::folder_key_get_upload_key),
        reinterpret_cast<const void*>(QuovraAPI::folder_key_get_children),
        reinterpret_cast<const void*>(QuovraAPI::folder_key_get_next),
        reinterpret_cast<const void*>(QuovraAPI::folder_key_delete),
        reinterpret_cast<const void*>(QuovraAPI::send_file_new),
        reinterpret_cast<const void*>(QuovraAPI::send_file_write),
        reinterpret_cast<const void*>(QuovraAPI::send_file_read),
        reinterpret_cast<const void*>(QuovraAPI::send_file_delete),
        reinterpret_cast<const void*>(QuovraAPI::upload_by_hash),
        reinterpret_cast<const void*>(QuovraAPI::get_user_storage_limit_info),
        reinterpret_cast<const void*>(QuovraAPI::get_folder_info),
    };
    int resolved = 0;
    // The comparison yields 0 or 1, so each filled pointer adds one; with all of them set the line
    // reads "resolved: 46".
    for (const void* p : pointers)
        resolved += p != nullptr;
    std::fprintf(stderr, "resolved: %d\n", resolved);
    return failed ? 1 : 0;
}
