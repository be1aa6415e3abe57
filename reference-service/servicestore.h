// The service's state: one SQLite database under the data folder, plus the content
// blobs stored once per SHA-256 in blobs/<hex>. Every statement is parameterised.
// Callers hold mutex() around each request's work, so one connection serves all
// threads.
#ifndef QV_REFSERVICE_SERVICESTORE_H
#define QV_REFSERVICE_SERVICESTORE_H

#include <cstdint>
#include <mutex>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace refservice {

class ServiceStore {
public:
    class Statement {
    public:
        Statement(sqlite3* db, const char* sql);
        ~Statement();
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;

        Statement& bind(int index, const std::string& text);
        Statement& bind(int index, const char* text) { return bind(index, std::string(text)); }
        Statement& bind(int index, long long number);
        Statement& bind(int index, int number) { return bind(index, static_cast<long long>(number)); }
        Statement& bindBlob(int index, const std::string& bytes);
        // Next row: true while a row is available.
        bool step();
        // Runs to completion; false on an error (a constraint, say).
        bool run();
        std::string text(int column) const;
        long long integer(int column) const;
        bool isNull(int column) const;

        // Finalises the statements kept for that database (before it closes).
        static void dropKept(sqlite3* db);

    private:
        sqlite3* m_db;
        const char* m_sql;
        sqlite3_stmt* m_stmt = nullptr;
    };

    // One transaction around a request's statements: a single commit for all
    // its writes. Rolled back unless commit() was called.
    class Transaction {
    public:
        explicit Transaction(ServiceStore& store);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        void commit();

    private:
        ServiceStore& m_store;
        bool m_open = false;
    };

    explicit ServiceStore(const std::string& dataDir);
    ~ServiceStore();

    // Creates the data folder's layout and removes uploads a killed service left
    // unfinished in tmp/.
    bool open(std::string* error);
    std::mutex& mutex() { return m_mutex; }
    sqlite3* db() const { return m_db; }
    void exec(const char* sql);
    // Empties every table (the reset control); static/ and blobs/ stay.
    void clearAll();

    const std::string& dataDir() const { return m_dataDir; }
    std::string blobPath(const std::string& sha256Hex) const;
    std::string tmpDir() const;
    void clearPartialUploads();
    std::string staticDir() const;
    std::string logPath() const;

    // A key of [a-z0-9] that is not yet in table.column and never contains "myfiles".
    std::string newKey(size_t length, const char* table, const char* column);
    static std::string randomKey(size_t length);

    // PBKDF2-HMAC-SHA256 with a random salt: "pbkdf2$iterations$salthex$hashhex".
    static std::string hashPassword(const std::string& password);
    static bool verifyPassword(const std::string& password, const std::string& stored);

    static long long nowSeconds();
    static long long nowMs();
    static std::string today(); // YYYY-MM-DD (UTC)
    static std::string timestampText(); // YYYY-MM-DD HH:MM:SS (UTC)

private:
    std::string m_dataDir;
    sqlite3* m_db = nullptr;
    std::mutex m_mutex;
};

} // namespace refservice

#endif
