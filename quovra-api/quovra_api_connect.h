/* The C interface of the service API library "quovra_api_connect".
 *
 * The daemon and qv_diagnostics never link against the library: they load it at
 * run time and resolve every name below (see quovra-binding/quovraapi.h).
 *
 * Rules shared by every call:
 *  - texts go in and out NUL-terminated;
 *  - every out pointer is written on entry (NULL when there is no value);
 *  - every text returned through an out argument, and the result of
 *    get_upload_url, is its own allocation and is released with api_free;
 *  - results are named in quovra_api_results.h: QVAPI_NO_CONNECTION (-2) means
 *    no connection, QVAPI_INVALID_SESSION (105) that the session token was
 *    not accepted;
 *  - every call is thread-safe and ends within a bounded time.
 */
#ifndef QUOVRA_API_CONNECT_H
#define QUOVRA_API_CONNECT_H

#include "quovra_api_results.h"

#if defined(QUOVRA_API_BUILDING)
#define QVAPI_EXPORT __attribute__((visibility("default")))
#else
#define QVAPI_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qv_conn qv_conn; /* raw connection handle (send_file_*)   */
typedef struct qv_file_info qv_file_info; /* get_file_info result handle           */
typedef struct qv_folder_key qv_folder_key; /* folder-key list                       */

QVAPI_EXPORT int api_global_init(long flags);
QVAPI_EXPORT int api_global_cleanup(void);
QVAPI_EXPORT int api_thread_init(void);
QVAPI_EXPORT int set_mode(int mode); /* 1 dev, 2 devtest */
QVAPI_EXPORT int set_user_proxy(const char* host, int port, const char* user, const char* password);
QVAPI_EXPORT int disable_user_proxy(void);
QVAPI_EXPORT void api_free(void* p);

QVAPI_EXPORT int get_session_token(const char* email, const char* password, const char* application_id,
                                   const char* application_key, char** out_token);
QVAPI_EXPORT int renew_session_token(const char* session_token);
QVAPI_EXPORT int get_login_token(const char* email, const char* password, const char* application_id,
                                 const char* application_key, char** out_login_token);
QVAPI_EXPORT int get_user_info(const char* session_token, int* out_pro, long long* out_second_size,
                               long long* out_account_limit, long long* out_fourth, char** out_text, char** out_date,
                               char** out_further_text);
QVAPI_EXPORT int create_account(const char* application_id, const char* email, const char* password,
                                const char* display_name, const char* first_name, const char* last_name,
                                char** out_error);
QVAPI_EXPORT int create_folder(const char* session_token, const char* folder_name,
                               const char* parent_key /* NULL = root */, char** out_folder_key, char** out_upload_key,
                               char** out_error);
QVAPI_EXPORT int update_folder(const char* session_token, const char* folder_key, const char* foldername,
                               const char* description, const char* tags, const char* note_subject,
                               const char* note_description, int privacy, int recursive, char** out_error);
QVAPI_EXPORT int delete_folder(const char* session_token, const char* folder_key, char** out_error);
QVAPI_EXPORT int get_folder_info(const char* session_token, const char* folder_key, char** out_text1,
                                 char** out_text2 /* name */, long long* out_number1, long long* out_number2,
                                 char** out_further_text);
QVAPI_EXPORT int get_file_info(const char* quick_key, const char* session_token, char** out_text,
                               qv_file_info** out_info);
QVAPI_EXPORT const char* file_info_get_quickkey(const qv_file_info*);
QVAPI_EXPORT const char* file_info_get_filename(const qv_file_info*);
QVAPI_EXPORT const char* file_info_get_created(const qv_file_info*);
QVAPI_EXPORT const char* file_info_get_downloads(const qv_file_info*);
QVAPI_EXPORT const char* file_info_get_desc(const qv_file_info*);
QVAPI_EXPORT const char* file_info_get_tags(const qv_file_info*);
QVAPI_EXPORT const char* file_info_get_size(const qv_file_info*);
QVAPI_EXPORT const char* file_info_get_note_subject(const qv_file_info*);
QVAPI_EXPORT const char* file_info_get_note_description(const qv_file_info*);
QVAPI_EXPORT void file_info_delete(qv_file_info*);
QVAPI_EXPORT long get_response_from_url(const char* url, const char* post_data /* or NULL */, long post_len,
                                        char** out_body, long* out_len, long timeout_seconds /* 0 = library default */);
QVAPI_EXPORT char* get_upload_url(const char* session_token, const char* folder_upload_key, int ssl);
QVAPI_EXPORT int send_file_new(qv_conn** out_conn, const char* url, int ssl, int timeout_ms);
QVAPI_EXPORT int send_file_write(qv_conn* conn, const char* data, int len);
QVAPI_EXPORT int send_file_read(qv_conn* conn, char* buf, int maxlen);
QVAPI_EXPORT int send_file_delete(qv_conn** conn); /* frees *conn, sets it NULL; NULL-safe */
QVAPI_EXPORT int parse_upload_response(const char* reply, int len, char** out_upload_ticket);
QVAPI_EXPORT int upload_by_hash(const char* session_token, const char* sha256_hex, const char* file_name,
                                const char* folder_upload_key, const char* size_decimal, char** out_quickkey,
                                char** out_myfiles_revision, char** out_unused, char** out_timestamp, char** out_error);
QVAPI_EXPORT int poll_quickkey(const char* session_token, const char* upload_ticket, char** out_quickkey);

QVAPI_EXPORT int get_folder_keys(const char* session_token, const char* folder_key, qv_folder_key** out_list,
                                 char** out_error);
QVAPI_EXPORT const char* folder_key_get_key(const qv_folder_key*);
QVAPI_EXPORT const char* folder_key_get_name(const qv_folder_key*);
QVAPI_EXPORT const char* folder_key_get_upload_key(const qv_folder_key*);
QVAPI_EXPORT qv_folder_key* folder_key_get_children(const qv_folder_key*);
QVAPI_EXPORT qv_folder_key* folder_key_get_next(const qv_folder_key*);
QVAPI_EXPORT void folder_key_delete(qv_folder_key*);
QVAPI_EXPORT int get_myfiles_revision(const char* session_token, char** out_revision, char** out_error);
QVAPI_EXPORT int get_myfolders_revision(const char* session_token, char** out_revision, char** out_error);
QVAPI_EXPORT int get_user_storage_limit_info(const char* session_token, long long* out_used, long long* out_limit,
                                             char** out_error);

#ifdef __cplusplus
}
#endif

#endif /* QUOVRA_API_CONNECT_H */
