// A stand-in for the service API library that only has to be found: each
// export is an empty function. Built in variants that leave one name out
// (OMIT_<name>) to check how the binding reports a missing export.
#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

#ifndef OMIT_set_mode
// C linkage exports the plain name, with no parameter types in it, so a lookup by name finds the
// function although its signature here is just int(void). Default visibility keeps it exported
// even when the library is built with hidden visibility. The same holds for each function below.
// None may be called through a pointer of another function type: that call would be undefined
// behavior.
STUB_EXPORT int set_mode(void)
{
    return 0;
}
#endif
#ifndef OMIT_get_response_from_url
STUB_EXPORT int get_response_from_url(void)
{
    return 0;
}
#endif
#ifndef OMIT_get_session_token
STUB_EXPORT int get_session_token(void)
{
    return 0;
}
#endif
#ifndef OMIT_get_login_token
STUB_EXPORT int get_login_token(void)
{
    return 0;
}
#endif
#ifndef OMIT_renew_session_token
STUB_EXPORT int renew_session_token(void)
{
    return 0;
}
#endif
#ifndef OMIT_get_folder_keys
// The macro has to match the name letter for letter: a build with a misspelled OMIT_ name leaves
// out nothing and exports the full set.
STUB_EXPORT int get_folder_keys(void)
{
    return 0;
}
#endif
#ifndef OMIT_get_upload_url
STUB_EXPORT int get_upload_url(void)
{
    return 0;
}
#endif
#ifndef OMIT_parse_upload_response
STUB_EXPORT int parse_upload_response(void)
{
    return 0;
}
#endif
#ifndef OMIT_poll_quickkey
STUB_EXPORT int poll_quickkey(void)
{
    return 0;
}
#endif
#ifndef OMIT_create_folder
STUB_EXPORT int create_folder(void)
{
    return 0;
}
#endif
#ifndef OMIT_delete_folder
STUB_EXPORT int delete_folder(void)
{
    return 0;
}
#endif
#ifndef OMIT_update_folder
STUB_EXPORT int update_folder(void)
{
    return 0;
}
#endif
#ifndef OMIT_get_myfiles_revision
STUB_EXPORT int get_myfiles_revision(void)
{
    return 0;
}
#endif
#ifndef OMIT_get_myfolders_revision
STUB_EXPORT int get_myfolders_revision(void)
{
    return 0;
}
#endif
#ifndef OMIT_create_account
STUB_EXPORT int create_account(void)
{
    return 0;
}
#endif
#ifndef OMIT_get_user_info
STUB_EXPORT int get_user_info(void)
{
    return 0;
}
#endif
#ifndef OMIT_set_user_proxy
STUB_EXPORT int set_user_proxy(void)
{
    return 0;
}
#endif
#ifndef OMIT_disable_user_proxy
STUB_EXPORT int disable_user_proxy(void)
{
    return 0;
}
#endif
#ifndef OMIT_api_thread_init
STUB_EXPORT int api_thread_init(void)
{
    return 0;
}
#endif
#ifndef OMIT_api_global_init
// Sets nothing up, so there is no state for the other functions to depend on and no order of calls
// to keep.
STUB_EXPORT int api_global_init(void)
{
    return 0;
}
#endif
#ifndef OMIT_api_global_cleanup
STUB_EXPORT int api_global_cleanup(void)
{
    return 0;
}
#endif
#ifndef OMIT_api_free
// Takes no pointer and frees nothing, which leaks nothing as no function here allocates.
STUB_EXPORT int api_free(void)
{
    return 0;
}
#endif
#ifndef OMIT_get_file_info
// Each guard covers one function: OMIT_get_file_info leaves the file_info_ functions below in
// place, so one macro removes exactly one name.
STUB_EXPORT int get_file_info(void)
{
    return 0;
}
#endif
#ifndef OMIT_file_info_get_quickkey
STUB_EXPORT int file_info_get_quickkey(void)
{
    return 0;
}
#endif
#ifndef OMIT_file_info_get_filename
STUB_EXPORT int file_info_get_filename(void)
{
    return 0;
}
#endif
#ifndef OMIT_file_info_get_created
STUB_EXPORT int file_info_get_created(void)
{
    return 0;
}
#endif
#ifndef OMIT_file_info_get_downloads
STUB_EXPORT int file_info_get_downloads(void)
{
    return 0;
}
#endif
#ifndef OMIT_file_info_get_desc
STUB_EXPORT int file_info_get_desc(void)
{
    return 0;
}
#endif
#ifndef OMIT_file_info_get_tags
STUB_EXPORT int file_info_get_tags(void)
{
    return 0;
}
#endif
#ifndef OMIT_file_info_get_size
STUB_EXPORT int file_info_get_size(void)
{
    return 0;
}
#endif
#ifndef OMIT_file_info_get_note_subject
STUB_EXPORT int file_info_get_note_subject(void)
{
    return 0;
}
#endif
#ifndef OMIT_file_info_get_note_description
STUB_EXPORT int file_info_get_note_description(void)
{
    return 0;
}
#endif
#ifndef OMIT_file_info_delete
STUB_EXPORT int file_info_delete(void)
{
    return 0;
}
#endif
#ifndef OMIT_folder_key_get_key
STUB_EXPORT int folder_key_get_key(void)
{
    return 0;
}
#endif
#ifndef OMIT_folder_key_get_name
STUB_EXPORT int folder_key_get_name(void)
{
    return 0;
}
#endif
#ifndef OMIT_folder_key_get_upload_key
STUB_EXPORT int folder_key_get_upload_key(void)
{
    return 0;
}
#endif
#ifndef OMIT_folder_key_get_children
STUB_EXPORT int folder_key_get_children(void)
{
    return 0;
}
#endif
#ifndef OMIT_folder_key_get_next
STUB_EXPORT int folder_key_get_next(void)
{
    return 0;
}
#endif
#ifndef OMIT_folder_key_delete
STUB_EXPORT int folder_key_delete(void)
{
    return 0;
}
#endif
#ifndef OMIT_send_file_new
STUB_EXPORT int send_file_new(void)
{
    return 0;
}
#endif
#ifndef OMIT_send_file_write
// Reports 0 bytes written whatever it is asked. A loop that advances by the result, such as
// writeAll in apitestutil.h, makes progress only with an implementation that takes bytes.
STUB_EXPORT int send_file_write(void)
{
    return 0;
}
#endif
#ifndef OMIT_send_file_read
STUB_EXPORT int send_file_read(void)
{
    return 0;
}
#endif
#ifndef OMIT_send_file_delete
STUB_EXPORT int send_file_delete(void)
{
    return 0;
}
#endif
#ifndef OMIT_upload_by_hash
STUB_EXPORT int upload_by_hash(void)
{
    return 0;
}
#endif
#ifndef OMIT_get_user_storage_limit_info
STUB_EXPORT int get_user_storage_limit_info(void)
{
    return 0;
}
#endif
#ifndef OMIT_get_folder_info
// The last of the 46 names that apibindprobe.cpp counts, listed there in the same order. A new
// name needs a function with its own guard here and an entry in the probe's array, or the two no
// longer agree on the full set.
STUB_EXPORT int get_folder_info(void)
{
    return 0;
}
#endif
