// Test fixture around the local reference service (qv_refservice).
//
// Starts $QV_BIN_DIR/qv_refservice --test-mode on a free loopback port with a data
// folder of its own, scripts its faults through /_ctl, reads its request log, and
// hands child programs the environment that points the service library and the
// deployment configuration at it. Usable from any QtTest; needs no event loop.
#ifndef QV_TESTS_SUPPORT_REFSERVICE_H
#define QV_TESTS_SUPPORT_REFSERVICE_H

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>

class QProcess;
class QTemporaryDir;

class RefService {
public:
    // One HTTP answer of the service: status 0 means no HTTP answer at all.
    struct Reply {
        long status = 0;
        QByteArray body;
        // The name=value lines of a library endpoint reply, values decoded.
        QMap<QString, QString> fields() const;
        int result() const { return fields().value(QStringLiteral("result"), QStringLiteral("-9999")).toInt(); }
    };

    // One line of the request log.
    struct LogEntry {
        QString method;
        QString path;
        QString query; // raw, as sent
        bool tls = false;
        qint64 contentLength = -1; // -1 when the request had none
        long status = 0; // status answered, 0 when the connection was dropped
        QMap<QString, QString> xHeaders; // lower-case names ("x-filename" ...)
        QByteArray body; // only recorded for track.php
    };

    RefService();
    ~RefService(); // stops the service if it still runs

    RefService(const RefService&) = delete;
    RefService& operator=(const RefService&) = delete;

    // Starts the service. Without a data folder a temporary one is used (and kept
    // across restart()). Extra arguments go to the command line (e.g. "--app-key").
    bool start(const QString& dataDir = QString(), const QStringList& extraArgs = QStringList());
    bool stop(); // SIGTERM and wait
    void kill(); // SIGKILL and wait
    bool restart(); // same port, same data folder, same extra arguments
    // Freezes the running service (SIGSTOP): connections are still accepted by
    // the system and wait unanswered until resume() (SIGCONT).
    bool pause();
    bool resume();
    bool isRunning() const;

    quint16 port() const { return m_port; }
    QString baseUrl() const; // http://127.0.0.1:P
    QString tlsBaseUrl() const; // https://127.0.0.1:P
    QString hostPort() const; // 127.0.0.1:P
    QString dataDir() const { return m_dataDir; }
    QString certificatePath() const; // <data>/cert.pem, the self-signed certificate
    QString deploymentFile() const { return m_deploymentFile; }
    // Sets "key = value" under [section] in the fixture's deployment file (e.g. the
    // diagnostics test account). Call after start().
    bool setDeploymentValue(const QString& section, const QString& key, const QString& value);

    // Environment for child programs: QVAPI_BASE, QVAPI_CAINFO, QV_DEPLOYMENT_FILE
    // (a copy of $QV_BIN_DIR/tandro-deployment.ini with the three web hosts set to
    // this service). applyToThisProcess() sets the same in this process.
    QProcessEnvironment env(const QProcessEnvironment& base = QProcessEnvironment::systemEnvironment()) const;
    void applyToThisProcess() const;

    // Plain HTTP(S) requests to the service (never through a proxy). pathAndQuery
    // begins with "/". TLS requests trust the service's own certificate.
    Reply get(const QString& pathAndQuery, bool tls = false) const;
    Reply post(const QString& pathAndQuery, const QByteArray& body, bool tls = false) const;
    // A library endpoint: POST /api/lib/<function> with form fields.
    Reply callLib(const QString& function, const QMap<QString, QString>& fields, bool tls = false) const;

    // Test controls: POST /_ctl/<name>?<query>. Examples:
    //   control("knob", "verify_delay_ms=2000"), control("knob", "status=/robots.txt:500:1"),
    //   control("reset").
    Reply control(const QString& name, const QString& query = QString()) const;
    bool knob(const QString& name, const QString& value) const;
    bool seedAccount(const QString& email, const QString& password, bool pro = false, qint64 maxUpload = 209715200,
                     const QString& display = QString()) const;
    // A fresh session token for a seeded account (empty on failure).
    QString sessionToken(const QString& email, const QString& password) const;

    QList<LogEntry> requestLog() const;
    // Whether a request of the path has been answered with the status.
    bool hasAnswered(const QString& path, int status = 200) const;
    // How many requests of the path have arrived and been given a scripted delay
    // (the request log only has them once they are answered).
    int delayedCount(const QString& path) const;
    bool clearRequestLog() const;
    // Every record of the service's state, one per line: "<kind> name=value&name=value...",
    // kinds account, token, folder, file, ticket.
    QString state() const;

    // Percent-decoding of the service's reply values.
    static QString decode(const QByteArray& value);

    QString lastError() const { return m_lastError; }

private:
    bool launch();
    bool writeDeploymentFile();

    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<QTemporaryDir> m_tempDir;
    QString m_dataDir;
    QString m_deploymentFile;
    QStringList m_extraArgs;
    quint16 m_port = 0;
    mutable QString m_lastError;
};

#endif
