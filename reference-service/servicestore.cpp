/*
 * Keeps the service's state in one SQLite database under a data directory, beside folders for file
 * contents, unfinished uploads, static pages and the log. open() must succeed before any SQL runs,
 * since it creates the folders, the connection and the tables. Queries go through Statement, which
 * borrows a prepared statement from a process-wide pool and hands it back when destroyed.
 * Transaction rolls back unless commit() was reached. The remaining helpers make random keys,
 * password hashes and time values.
 */
#include "servicestore.h"

#include "formcodec.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sqlite3.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace refservice {

namespace {

// Run at each start, so every table is guarded by IF NOT EXISTS; a table that is already there
// keeps its old columns. AUTOINCREMENT keeps an account id from being handed out again after its
// row is deleted. NOCASE makes two emails that differ only in ASCII case collide on the UNIQUE
// rule. The default max_upload is 200 * 1024 * 1024.
const char* const kSchema = R"SQL(
PRAGMA journal_mode=WAL;
PRAGMA synchronous=NORMAL;
CREATE TABLE IF NOT EXISTS accounts(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  email TEXT NOT NULL UNIQUE COLLATE NOCASE,
  password TEXT NOT NULL,
  display TEXT NOT NULL DEFAULT '',
  first_name TEXT NOT NULL DEFAULT '',
  last_name TEXT NOT NULL DEFAULT '',
  pro INTEGER NOT NULL DEFAULT 0,
  max_upload INTEGER NOT NULL DEFAULT 209715200,
  created TEXT NOT NULL,
  revision INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS tokens(
  token TEXT PRIMARY KEY,
  account INTEGER NOT NULL,
  kind TEXT NOT NULL,
  expires INTEGER NOT NULL,
  revoked INTEGER NOT NULL DEFAULT 0,
  used INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS folders(
  folder_key TEXT PRIMARY KEY,
  account INTEGER NOT NULL,
  name TEXT NOT NULL,
  parent TEXT NOT NULL,
  privacy INTEGER NOT NULL DEFAULT 0,
  description TEXT NOT NULL DEFAULT '',
  tags TEXT NOT NULL DEFAULT '',
  note_subject TEXT NOT NULL DEFAULT '',
  note_description TEXT NOT NULL DEFAULT '',
  created TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS files(
  quickkey TEXT PRIMARY KEY,
  account INTEGER NOT NULL,
  folder_key TEXT NOT NULL,
  name TEXT NOT NULL,
  size INTEGER NOT NULL,
  sha256 TEXT NOT NULL,
  created TEXT NOT NULL,
  downloads INTEGER NOT NULL DEFAULT 0,
  description TEXT NOT NULL DEFAULT '',
  tags TEXT NOT NULL DEFAULT '',
  note_subject TEXT NOT NULL DEFAULT '',
  note_description TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS tickets(
  ticket TEXT PRIMARY KEY,
  account INTEGER NOT NULL,
  folder_key TEXT NOT NULL,
  name TEXT NOT NULL,
  size INTEGER NOT NULL,
  sha256 TEXT NOT NULL,
  finished_ms INTEGER NOT NULL,
  refuse INTEGER NOT NULL DEFAULT 0,
  state TEXT NOT NULL DEFAULT 'verifying',
  quickkey TEXT NOT NULL DEFAULT '',
  code INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS requests(
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  line TEXT NOT NULL);
)SQL";

// The result is ignored, so a directory left from an earlier start is no error and keeps its mode.
void makeDir(const std::string& path, mode_t mode)
{
    ::mkdir(path.c_str(), mode);
}

// The current UTC time in a strftime format (at most 31 characters long).
std::string utcNowText(const char* format)
{
    const std::time_t t = std::time(nullptr);
    std::tm tm {};
    // gmtime_r fills our own struct; plain gmtime shares one static result between threads.
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, format, &tm);
    return buf;
}

// Reads two digits per byte, so "0aff" gives 10 and 255. A lone last digit is dropped, and empty
// text gives no bytes.
std::vector<unsigned char> fromHex(const std::string& text)
{
    std::vector<unsigned char> out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

// Written into each stored hash, so changing it affects new passwords only; old ones are still
// checked with their own count.
const int kIterations = 20000;

} // namespace

namespace {

// Prepared statements kept for the next use of the same text: preparing costs
// more than running most of them. At most a few of one text wait at a time.
struct KeptStatements {
    std::mutex mutex;
    // Keyed by connection as well as text, because a prepared statement works only on the
    // connection that made it. Only idle statements are listed; one in use belongs to its
    // Statement alone.
    std::map<std::pair<sqlite3*, std::string>, std::vector<sqlite3_stmt*>> idle;
};

// A local static is built at the first call, and the language makes that safe between threads.
KeptStatements& kept()
{
    static KeptStatements k;
    return k;
}

constexpr std::size_t MaxKeptPerText = 4;

} // namespace

// Takes an idle statement with the same text if there is one, otherwise prepares a new one. Two
// live Statements with equal text therefore get separate handles. The inner block releases the
// lock before the slower prepare.
ServiceStore::Statement::Statement(sqlite3* db, const char* sql)
    : m_db(db)
    , m_sql(sql)
{
    {
        KeptStatements& k = kept();
        std::lock_guard<std::mutex> lock(k.mutex);
        auto it = k.idle.find({ db, sql });
        if (it != k.idle.end() && !it->second.empty()) {
            m_stmt = it->second.back();
            it->second.pop_back();
            return;
        }
    }
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("SQL prepare failed: ") + sqlite3_errmsg(db));
}

ServiceStore::Statement::~Statement()
{
    // SQL with nothing in it prepares successfully to a null handle, which must not enter the
    // pool.
    if (!m_stmt)
        return;
    // Reset ends a query that was not read to its end, and so its hold on the database. It leaves
    // bound values in place, hence the separate clearing. Both come before the statement is put in
    // the pool, where another thread may take it at once.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
    KeptStatements& k = kept();
    std::lock_guard<std::mutex> lock(k.mutex);
    std::vector<sqlite3_stmt*>& idle = k.idle[{ m_db, m_sql }];
    if (idle.size() < MaxKeptPerText)
        idle.push_back(m_stmt);
    else
        sqlite3_finalize(m_stmt);
}

// Must run before the connection closes: sqlite3_close refuses while statements remain, and a
// later connection at the same address could otherwise pick up stale ones. Statements still in use
// are not reached.
void ServiceStore::Statement::dropKept(sqlite3* db)
{
    KeptStatements& k = kept();
    std::lock_guard<std::mutex> lock(k.mutex);
    for (auto it = k.idle.begin(); it != k.idle.end();) {
        if (it->first.first == db) {
            for (sqlite3_stmt* st : it->second)
                sqlite3_finalize(st);
            // erase returns the next element, so only the other branch advances.
            it = k.idle.erase(it);
        } else {
            ++it;
        }
    }
}

ServiceStore::Transaction::Transaction(ServiceStore& store)
    : m_store(store)
{
    m_store.exec("BEGIN");
    // If BEGIN throws, the constructor fails and the destructor does not run, so no rollback is
    // tried.
    m_open = true;
}

ServiceStore::Transaction::~Transaction()
{
    if (!m_open)
        return;
    // An exception leaving a destructor would end the program, so a failed rollback is swallowed.
    try {
        m_store.exec("ROLLBACK");
    } catch (const std::exception&) {
    }
}

void ServiceStore::Transaction::commit()
{
    m_store.exec("COMMIT");
    // Reached only when COMMIT worked. If it threw, the flag stays set and the destructor rolls
    // back.
    m_open = false;
}

// Indexes start at 1, as in ?1. SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's
// string may go away before the step. Returning the statement allows chained binds.
ServiceStore::Statement& ServiceStore::Statement::bind(int index, const std::string& text)
{
    sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
}

ServiceStore::Statement& ServiceStore::Statement::bind(int index, long long number)
{
    sqlite3_bind_int64(m_stmt, index, number);
    return *this;
}

ServiceStore::Statement& ServiceStore::Statement::bindBlob(int index, const std::string& bytes)
{
    sqlite3_bind_blob(m_stmt, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    return *this;
}

// True means a row is ready for the column readers, false that the query is finished. Errors
// throw, unlike in run(), which reports them as false.
bool ServiceStore::Statement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        throw std::runtime_error(std::string("SQL step failed: ") + sqlite3_errmsg(m_db));
    return false;
}

bool ServiceStore::Statement::run()
{
    int rc;
    // Rows are skipped, so this suits statements run for their effect.
    while ((rc = sqlite3_step(m_stmt)) == SQLITE_ROW) { }
    return rc == SQLITE_DONE;
}

// Columns count from 0. NULL reads as an empty string; isNull() tells the two apart.
std::string ServiceStore::Statement::text(int column) const
{
    // The text is fetched before its length, because fetching may convert the value and change the
    // byte count.
    const unsigned char* t = sqlite3_column_text(m_stmt, column);
    return t ? std::string(reinterpret_cast<const char*>(t), sqlite3_column_bytes(m_stmt, column)) : std::string();
}

long long ServiceStore::Statement::integer(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

bool ServiceStore::Statement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

ServiceStore::ServiceStore(const std::string& dataDir)
    : m_dataDir(dataDir)
{
}

ServiceStore::~ServiceStore()
{
    if (m_db) {
        Statement::dropKept(m_db);
        sqlite3_close(m_db);
    }
}

bool ServiceStore::open(std::string* error)
{
    makeDir(m_dataDir, 0700);
    makeDir(m_dataDir + "/blobs", 0700);
    makeDir(m_dataDir + "/tmp", 0700);
    // Needs the tmp directory made just above, and runs before this object has a database to serve
    // from.
    clearPartialUploads();
    makeDir(m_dataDir + "/static", 0755);
    makeDir(m_dataDir + "/log", 0700);
    const std::string path = m_dataDir + "/state.sqlite";
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr)
        != SQLITE_OK) {
        if (error)
            *error = std::string("cannot open ") + path;
        return false;
    }
    ::chmod(path.c_str(), 0600);
    // Wait up to five seconds for another connection's lock before reporting busy.
    sqlite3_busy_timeout(m_db, 5000);
    char* msg = nullptr;
    if (sqlite3_exec(m_db, kSchema, nullptr, nullptr, &msg) != SQLITE_OK) {
        if (error)
            *error = msg ? msg : "schema failed";
        sqlite3_free(msg);
        return false;
    }
    return true;
}

void ServiceStore::exec(const char* sql)
{
    char* msg = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
        const std::string text = msg ? msg : "exec failed";
        sqlite3_free(msg);
        throw std::runtime_error(text);
    }
}

// Empties the tables but leaves the stored contents on disk. Account ids continue from the old
// highest one.
void ServiceStore::clearAll()
{
    exec("DELETE FROM accounts; DELETE FROM tokens; DELETE FROM folders; DELETE FROM files; DELETE FROM tickets;"
         " DELETE FROM requests;");
}

// Named by content hash, so equal contents share one path.
std::string ServiceStore::blobPath(const std::string& sha256Hex) const
{
    return m_dataDir + "/blobs/" + sha256Hex;
}

// An upload's content goes to tmp/ until it is complete; a service that was
// killed mid-transfer leaves it there, and nothing would ever take it away.
void ServiceStore::clearPartialUploads()
{
    DIR* dir = ::opendir(tmpDir().c_str());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // 7 is the length of the prefix; other entries, "." and ".." included, stay.
        if (name.compare(0, 7, "upload-") == 0)
            ::unlinkat(::dirfd(dir), name.c_str(), 0);
    }
    ::closedir(dir);
}

std::string ServiceStore::tmpDir() const
{
    return m_dataDir + "/tmp";
}

std::string ServiceStore::staticDir() const
{
    return m_dataDir + "/static";
}

std::string ServiceStore::logPath() const
{
    return m_dataDir + "/log/requests.log";
}

std::string ServiceStore::randomKey(size_t length)
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string key;
    while (key.size() < length) {
        unsigned char bytes[32];
        if (RAND_bytes(bytes, sizeof bytes) != 1)
            throw std::runtime_error("no random bytes");
        for (unsigned char b : bytes) {
            // Without this, the bytes 252 to 255 would wrap to 0 to 3 and favour a to d. 251 is
            // the last one used: 251 % 36 = 35, the digit 9.
            if (b >= 252)
                continue; // 252 = 7 * 36: keeps the choice uniform
            key += alphabet[b % 36];
            if (key.size() == length)
                break;
        }
    }
    return key;
}

// Draws until the key is absent from the column. Nothing is reserved, so the key is taken only
// once the caller inserts it.
std::string ServiceStore::newKey(size_t length, const char* table, const char* column)
{
    // table and column are compile-time names of ours, never outside input.
    const std::string sql = std::string("SELECT 1 FROM ") + table + " WHERE " + column + " = ?1";
    for (;;) {
        std::string key = randomKey(length);
        // "myfiles" stands for the root folder, so no key may contain it.
        if (key.find("myfiles") != std::string::npos)
            continue;
        Statement st(m_db, sql.c_str());
        st.bind(1, key);
        if (!st.step())
            return key;
    }
}

// The result has four parts split by $: scheme, iteration count, salt (32 hex digits) and hash
// (64). A fresh salt gives equal passwords different texts.
std::string ServiceStore::hashPassword(const std::string& password)
{
    unsigned char salt[16];
    RAND_bytes(salt, sizeof salt);
    unsigned char out[32];
    PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt, sizeof salt, kIterations, EVP_sha256(),
                      sizeof out, out);
    return "pbkdf2$" + std::to_string(kIterations) + "$" + FormCodec::toHex(salt, sizeof salt) + "$"
        + FormCodec::toHex(out, sizeof out);
}

bool ServiceStore::verifyPassword(const std::string& password, const std::string& stored)
{
    // A missing $ gives npos, and npos + 1 wraps to 0, so the later searches stay valid and the
    // test below rejects the text.
    const size_t a = stored.find('$');
    const size_t b = stored.find('$', a + 1);
    const size_t c = stored.find('$', b + 1);
    if (a == std::string::npos || b == std::string::npos || c == std::string::npos)
        return false;
    const int iterations = std::atoi(stored.substr(a + 1, b - a - 1).c_str());
    const std::vector<unsigned char> salt = fromHex(stored.substr(b + 1, c - b - 1));
    const std::vector<unsigned char> expected = fromHex(stored.substr(c + 1));
    // The comparison below reads 32 bytes from expected, so a shorter hash must stop here.
    if (iterations <= 0 || expected.size() != 32)
        return false;
    unsigned char out[32];
    PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(), static_cast<int>(salt.size()),
                      iterations, EVP_sha256(), sizeof out, out);
    // Takes the same time wherever the first difference lies, so timing does not show how much
    // matched.
    return CRYPTO_memcmp(out, expected.data(), sizeof out) == 0;
}

long long ServiceStore::nowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Wall clock time, like nowSeconds(), so it can step when the system clock is set.
long long ServiceStore::nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string ServiceStore::today()
{
    return utcNowText("%Y-%m-%d");
}

// Nineteen characters, such as 2001-02-03 04:05:06, which sort as text in time order.
std::string ServiceStore::timestampText()
{
    return utcNowText("%Y-%m-%d %H:%M:%S");
}

} // namespace refservice
