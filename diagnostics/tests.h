#ifndef QV_DIAGNOSTICS_TESTS_H
#define QV_DIAGNOSTICS_TESTS_H

#include <QObject>
#include <QString>

class OutputBase;

// Runs the diagnostics in their fixed order. Each test writes its section, does
// its check, writes its result and, unless it ended the run with a fatal error,
// starts the next one; after the last one the library is cleaned up and the
// report completed.
class Tests : public QObject {
    Q_OBJECT
public:
    explicit Tests(OutputBase* output);
    ~Tests() override;

public Q_SLOTS:
    void begin();
    void nextTest();

private:
    void testConfiguration();
    void testApiLibrary();
    void testPlainDownload();
    void testSecureDownload();
    void testTestAccount();
    void testUserAccount();

    // Fetches "/blank.html" from the service's web host; true when it answered 200.
    void testDownload(const QString& scheme, const QString& solution);
    // Asks the service for a session token; 0 means the log-in was accepted.
    static int sessionToken(const QString& email, const QString& password);

    OutputBase* m_output; // not owned
    int m_index = -1;
};

#endif
