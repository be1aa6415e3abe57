/* Result codes that cross the boundary of the service API library
 * "quovra_api_connect": what its calls return and what the service's own
 * "result" fields hand through it. The library, the daemon and qv_diagnostics
 * use these names; the numbers are part of the library's interface and never
 * change (add new codes, never renumber).
 *
 * Plain C so that the library's C interface and its C++ callers share it.
 */
#ifndef QUOVRA_API_RESULTS_H
#define QUOVRA_API_RESULTS_H

enum qvapi_result {
    QVAPI_OK = 0,

    /* Failures of the library itself. */
    QVAPI_FAILED = -1, /* not available, or the peer closed a raw connection */
    QVAPI_NO_CONNECTION = -2, /* no connection could be made, or it timed out */
    QVAPI_BAD_REPLY = -3, /* TLS failure, unusable URL or unreadable answer */
    QVAPI_CONNECTION_LOST = -5, /* raw connection: reset, broken pipe, network or host unreachable */
    QVAPI_CONNECTION_BROKEN = -6, /* raw connection: write time-out or any other failure */

    /* parse_upload_response: the service's answer to a content upload. */
    QVAPI_UPLOAD_HASH_MISCOMPARE = -90, /* the content does not match the hash sent with it */
    QVAPI_UPLOAD_INVALID_SESSION = -99, /* the upload's session token was refused */
    QVAPI_UPLOAD_UNREADABLE = -200, /* no HTTP 200 answer with a result field */
    QVAPI_UPLOAD_FOLDER_GONE = 5, /* stored, but the folder was missing: it went to the root */
    QVAPI_UPLOAD_TO_ROOT = 14, /* stored in the root folder in place of the one asked for */

    /* poll_quickkey: an upload still undecided, and the service's refusals. */
    QVAPI_POLL_PENDING = -10,
    QVAPI_POLL_TOO_LARGE = 1,
    QVAPI_POLL_TOO_SMALL = 2,
    QVAPI_POLL_VIRUS = 5,
    QVAPI_POLL_SERVER_ERROR = 11,
    QVAPI_POLL_SERVER_ERROR_2 = 12,
    QVAPI_POLL_ALREADY_UPLOADED = 13,
    QVAPI_POLL_REJECTED_FROM = 14, /* this code and every higher one: rejected */

    /* Every call that takes a session token. */
    QVAPI_INVALID_SESSION = 105, /* the session token was not accepted */

    /* Calls that name a folder. */
    QVAPI_FOLDER_NOT_FOUND = 110, /* no folder of the account has that key */

    /* get_response_from_url answers with the HTTP status. */
    QVAPI_HTTP_OK = 200
};

#endif /* QUOVRA_API_RESULTS_H */
