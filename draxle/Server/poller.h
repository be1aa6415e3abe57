#ifndef DRAXLE_POLLER_H
#define DRAXLE_POLLER_H

#include "corvane/draxle/enums.h"
#include "draxle/Server/batchgenerations.h"
#include "corvane/runtime/voidfunc.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <string>

class QTimer;

namespace Draxle {

// Asks the service about each finished content upload until it confirms or
// refuses the file, or the file's cut-off passes. Undecided uploads are asked
// about again about once a second. The cut-off is a point on the monotonic
// clock (Draxle::Poller::nowMs), so a change of the wall clock or midnight
// never times an upload out early or late.
class Poller : public QObject {
    Q_OBJECT
public:
    struct Entry {
        QByteArray id;
        QString filePath;
        QByteArray uploadKey;
        qint64 cutOffMs = 0;
        upload_error_t nonFatalStatus = UPLOAD_ERROR_NONE;
        quint32 stamp = 0; // of its batch (BatchGenerations)
    };

    explicit Poller(QObject* parent = nullptr);
    ~Poller() override;

    // Milliseconds on the monotonic clock the cut-offs are measured on.
    static qint64 nowMs();

    int pendingCount() const;
    void poll(const Entry& entry); // one poll, on an API worker

Q_SIGNALS:
    void apiRequest(corvane::VoidFunc func, std::string filename, int linenumber);
    void pollFileComplete(QByteArray id, QString filepath, Draxle::upload_status_t upload_status,
                          Draxle::upload_error_t upload_error, QByteArray quickkey);
    void pollFileTimeout(QByteArray id, QString filepath, Draxle::upload_error_t error);

public Q_SLOTS:
    void pollUpload(QByteArray id, QString filepath, QByteArray uploadKey, qint64 cutOffMs,
                    Draxle::upload_error_t nonFatalStatus);
    void doPoll();
    // The batch is complete: polls of it still going end unreported. The id
    // is free for a new batch.
    void batchFinished(QByteArray id);

private:
    corvane::VoidFunc bind(const Entry& entry);
    void announceComplete(QByteArray id, QString filePath, upload_status_t status, upload_error_t error,
                          QByteArray quickKey);

    BatchGenerations m_generations;
    QList<Entry> m_pending;
    mutable QMutex m_lock;
    QTimer* m_timer;
};

// The rejection code of a poll result of 1 or more.
upload_error_t pollRefusalCode(int result);

} // namespace Draxle

#endif
