/* A stand-in for the service library that exports every name of the real one
 * (optionally all but the last the binding looks up) and does nothing. */
#define QUOVRA_API_BUILDING
#include "quovra-api/quovra_api_connect.h"

#include <stddef.h>

/* Set-up, mode, proxy and clean-up calls report success with 0, while the account, folder and
   upload calls below return a negative result. A program can thus start with this library but gets
   no data from it. */
int api_global_init(long flags)
{
    (void)flags;
    return 0;
}
int api_global_cleanup(void)
{
    return 0;
}
int api_thread_init(void)
{
    return 0;
}
int set_mode(int mode)
{
    (void)mode;
    return 0;
}
int set_user_proxy(const char* h, int p, const char* u, const char* w)
{
    (void)h;
    (void)p;
    (void)u;
    (void)w;
    return 0;
}
int disable_user_proxy(void)
{
    return 0;
}
/* Has nothing to release: no function here allocates memory, and string outputs are set to NULL. A
   stub that starts to allocate needs a real release here. */
void api_free(void* p)
{
    (void)p;
}
/* The output is cleared before the failure is returned, so a caller that looks at it or frees it
   regardless finds NULL and not an uninitialised pointer. The other stubs with outputs follow the
   same rule. */
int get_session_token(const char* e, const char* p, const char* i, const char* k, char** t)
{
    (void)e;
    (void)p;
    (void)i;
    (void)k;
    *t = NULL;
    return -2;
}
int renew_session_token(const char* t)
{
    (void)t;
    return -2;
}
int get_login_token(const char* e, const char* p, const char* i, const char* k, char** t)
{
    (void)e;
    (void)p;
    (void)i;
    (void)k;
    *t = NULL;
    return -2;
}
int get_user_info(const char* t, int* a, long long* b, long long* c, long long* d, char** e, char** f, char** g)
{
    (void)t;
    *a = 0;
    *b = *c = *d = 0;
    *e = *f = *g = NULL;
    return -2;
}
int create_account(const char* a, const char* b, const char* c, const char* d, const char* e, const char* f, char** g)
{
    (void)a;
    (void)b;
    (void)c;
    (void)d;
    (void)e;
    (void)f;
    *g = NULL;
    return -2;
}
int create_folder(const char* t, const char* n, const char* p, char** a, char** b, char** c)
{
    (void)t;
    (void)n;
    (void)p;
    *a = *b = *c = NULL;
    return -2;
}
int update_folder(const char* t, const char* k, const char* n, const char* d, const char* g, const char* s,
                  const char* ds, int p, int r, char** e)
{
    (void)t;
    (void)k;
    (void)n;
    (void)d;
    (void)g;
    (void)s;
    (void)ds;
    (void)p;
    (void)r;
    *e = NULL;
    return -2;
}
int delete_folder(const char* t, const char* k, char** e)
{
    (void)t;
    (void)k;
    *e = NULL;
    return -2;
}
#ifndef QV_STUB_OMIT_GET_FOLDER_INFO
/* Built with QV_STUB_OMIT_GET_FOLDER_INFO, the library lacks this one symbol. It can still be
   opened, but looking the name up fails; the diagnostics test expects "Missing symbol:
   get_folder_info" for that case. */
int get_folder_info(const char* t, const char* k, char** a, char** b, long long* c, long long* d, char** e)
{
    (void)t;
    (void)k;
    *a = *b = *e = NULL;
    *c = *d = 0;
    return -2;
}
#endif
int get_file_info(const char* q, const char* t, char** x, qv_file_info** i)
{
    (void)q;
    (void)t;
    *x = NULL;
    *i = NULL;
    return -2;
}
/* Ignores its argument, so NULL is accepted. It returns an empty literal instead of NULL, which
   callers can read as a string but must not free; the getters that follow do the same. */
const char* file_info_get_quickkey(const qv_file_info* i)
{
    (void)i;
    return "";
}
const char* file_info_get_filename(const qv_file_info* i)
{
    (void)i;
    return "";
}
const char* file_info_get_created(const qv_file_info* i)
{
    (void)i;
    return "";
}
const char* file_info_get_downloads(const qv_file_info* i)
{
    (void)i;
    return "";
}
const char* file_info_get_desc(const qv_file_info* i)
{
    (void)i;
    return "";
}
const char* file_info_get_tags(const qv_file_info* i)
{
    (void)i;
    return "";
}
const char* file_info_get_size(const qv_file_info* i)
{
    (void)i;
    return "";
}
const char* file_info_get_note_subject(const qv_file_info* i)
{
    (void)i;
    return "";
}
const char* file_info_get_note_description(const qv_file_info* i)
{
    (void)i;
    return "";
}
void file_info_delete(qv_file_info* i)
{
    (void)i;
}
/* Returns 0 where a real answer would carry an HTTP status such as 200. The NULL body and the zero
   length agree with each other. */
long get_response_from_url(const char* u, const char* d, long l, char** b, long* n, long t)
{
    (void)u;
    (void)d;
    (void)l;
    (void)t;
    *b = NULL;
    *n = 0;
    return 0;
}
/* There is no separate result code, so NULL has to tell the caller that it failed. */
char* get_upload_url(const char* t, const char* k, int s)
{
    (void)t;
    (void)k;
    (void)s;
    return NULL;
}
/* No connection object is created, so there is none for the write, read and delete calls below to
   work on. */
int send_file_new(qv_conn** c, const char* u, int s, int t)
{
    (void)u;
    (void)s;
    (void)t;
    *c = NULL;
    return -2;
}
/* Writing gives -5 and reading -6, unlike the -2 of opening, so the result shows which step
   failed. */
int send_file_write(qv_conn* c, const char* d, int l)
{
    (void)c;
    (void)d;
    (void)l;
    return -5;
}
int send_file_read(qv_conn* c, char* b, int m)
{
    (void)c;
    (void)b;
    (void)m;
    return -6;
}
/* Takes the address of the handle so that it can clear the caller's copy, which keeps a stale
   pointer from being used again. A null address is accepted, and the result is success in both
   cases. */
int send_file_delete(qv_conn** c)
{
    if (c)
        *c = NULL;
    return 0;
}
int parse_upload_response(const char* r, int l, char** k)
{
    (void)r;
    (void)l;
    *k = NULL;
    return -200;
}
int upload_by_hash(const char* t, const char* h, const char* f, const char* k, const char* s, char** a, char** b,
                   char** c, char** d, char** e)
{
    (void)t;
    (void)h;
    (void)f;
    (void)k;
    (void)s;
    *a = *b = *c = *d = *e = NULL;
    return -2;
}
int poll_quickkey(const char* t, const char* k, char** q)
{
    (void)t;
    (void)k;
    *q = NULL;
    return -2;
}
/* Hands out an empty list. Since the children and next getters below return NULL as well, a walk
   over folder keys ends at once. */
int get_folder_keys(const char* t, const char* k, qv_folder_key** l, char** e)
{
    (void)t;
    (void)k;
    *l = NULL;
    *e = NULL;
    return -2;
}
const char* folder_key_get_key(const qv_folder_key* k)
{
    (void)k;
    return "";
}
const char* folder_key_get_name(const qv_folder_key* k)
{
    (void)k;
    return "";
}
const char* folder_key_get_upload_key(const qv_folder_key* k)
{
    (void)k;
    return "";
}
qv_folder_key* folder_key_get_children(const qv_folder_key* k)
{
    (void)k;
    return NULL;
}
qv_folder_key* folder_key_get_next(const qv_folder_key* k)
{
    (void)k;
    return NULL;
}
void folder_key_delete(qv_folder_key* k)
{
    (void)k;
}
int get_myfiles_revision(const char* t, char** r, char** e)
{
    (void)t;
    *r = *e = NULL;
    return -2;
}
int get_myfolders_revision(const char* t, char** r, char** e)
{
    (void)t;
    *r = *e = NULL;
    return -2;
}
/* Both sizes are zeroed, so a caller that ignores the result does not compute with uninitialised
   numbers. */
int get_user_storage_limit_info(const char* t, long long* u, long long* l, char** e)
{
    (void)t;
    *u = *l = 0;
    *e = NULL;
    return -2;
}
