// Binding of the service API library "quovra_api_connect".
//
// The daemon and qv_diagnostics never link against the library: loadApiLibrary
// loads it at start-up and fills the QuovraAPI pointers, which all other code
// calls. The pointer types come from the library's own header, so both sides are
// built against one declaration.
#ifndef QUOVRAAPI_H
#define QUOVRAAPI_H

#include "quovra-api/quovra_api_connect.h"

namespace QuovraAPI {
extern decltype(&::set_mode) set_mode;
extern decltype(&::get_response_from_url) get_response_from_url;
extern decltype(&::get_session_token) get_session_token;
extern decltype(&::get_login_token) get_login_token;
extern decltype(&::renew_session_token) renew_session_token;
extern decltype(&::get_folder_keys) get_folder_keys;
extern decltype(&::get_upload_url) get_upload_url;
extern decltype(&::parse_upload_response) parse_upload_response;
extern decltype(&::poll_quickkey) poll_quickkey;
extern decltype(&::create_folder) create_folder;
extern decltype(&::delete_folder) delete_folder;
extern decltype(&::update_folder) update_folder;
extern decltype(&::get_myfiles_revision) get_myfiles_revision;
extern decltype(&::get_myfolders_revision) get_myfolders_revision;
extern decltype(&::create_account) create_account;
extern decltype(&::get_user_info) get_user_info;
extern decltype(&::set_user_proxy) set_user_proxy;
extern decltype(&::disable_user_proxy) disable_user_proxy;
extern decltype(&::api_thread_init) api_thread_init;
extern decltype(&::api_global_init) api_global_init;
extern decltype(&::api_global_cleanup) api_global_cleanup;
extern decltype(&::api_free) api_free;
extern decltype(&::get_file_info) get_file_info;
extern decltype(&::file_info_get_quickkey) file_info_get_quickkey;
extern decltype(&::file_info_get_filename) file_info_get_filename;
extern decltype(&::file_info_get_created) file_info_get_created;
extern decltype(&::file_info_get_downloads) file_info_get_downloads;
extern decltype(&::file_info_get_desc) file_info_get_desc;
extern decltype(&::file_info_get_tags) file_info_get_tags;
extern decltype(&::file_info_get_size) file_info_get_size;
extern decltype(&::file_info_get_note_subject) file_info_get_note_subject;
extern decltype(&::file_info_get_note_description) file_info_get_note_description;
extern decltype(&::file_info_delete) file_info_delete;
extern decltype(&::folder_key_get_key) folder_key_get_key;
extern decltype(&::folder_key_get_name) folder_key_get_name;
extern decltype(&::folder_key_get_upload_key) folder_key_get_upload_key;
extern decltype(&::folder_key_get_children) folder_key_get_children;
extern decltype(&::folder_key_get_next) folder_key_get_next;
extern decltype(&::folder_key_delete) folder_key_delete;
extern decltype(&::send_file_new) send_file_new;
extern decltype(&::send_file_write) send_file_write;
extern decltype(&::send_file_read) send_file_read;
extern decltype(&::send_file_delete) send_file_delete;
extern decltype(&::upload_by_hash) upload_by_hash;
extern decltype(&::get_user_storage_limit_info) get_user_storage_limit_info;
extern decltype(&::get_folder_info) get_folder_info;
} // namespace QuovraAPI

// Loads the library (first from the setting "Location", then from the program's
// own directory) and resolves every export. Returns false on success and true on
// any failure, after printing why on standard output. The library stays loaded
// for the life of the process.
bool loadApiLibrary();

#endif
