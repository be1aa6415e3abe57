/*
 * Runs a single file download through the daemon and reports its course as Qt signals. start()
 * sends a request under a random id, and the daemon's progress, complete and error signals come
 * back to slots that drop any id but the current one. Those slots and the stall timer move
 * m_state, on which start() decides whether to request, report again or leave a running download
 * alone. Data goes to temporaryTarget() first and reaches m_target only by the rename on
 * completion.
 */
#include "cupdatefile.h"

#include "corvane/ipc/communication.h"
#include "corvane/draxle/communication.h"

#include <QFile>
#include <cstdio>
#include <stdexcept>

CUpdateFile::CUpdateFile(Draxle::Communication* comm, update_type_t type, const QByteArray& url, const QString& target,
                         QObject* parent)
    : QObject(parent)
    , m_comm(comm)
    , m_url(url)
    , m_target(target)
    , m_type(type)
{
    if (!comm)
        throw std::runtime_error("CUpdateFile: Null comm object");
    if (url.isEmpty())
        throw std::runtime_error("CUpdateFile: Empty URL");
    if (target.isEmpty())
        throw std::runtime_error("CUpdateFile: Empty destination path");

    // A function-local static is initialised once, so the types are registered with the first
    // object built. Queued connections need these names to carry the signal arguments.
    static const bool registered = [] {
        qRegisterMetaType<CUpdateFile::update_type_t>("CUpdateFile::update_type_t");
        qRegisterMetaType<CUpdateFile::download_error_t>("CUpdateFile::download_error_t");
        return true;
    }();
    Q_UNUSED(registered);

    // The timer first starts with the first progress report and restarts with each later one, so
    // it fires after 10 seconds without news.
    m_stallTimer.setSingleShot(true);
    m_stallTimer.setInterval(10000);
    connect(comm, &Draxle::Communication::fileDownloadProgress, this, &CUpdateFile::fileDownloadProgress);
    connect(comm, &Draxle::Communication::fileDownloadComplete, this, &CUpdateFile::fileDownloadComplete);
    connect(comm, &Draxle::Communication::fileDownloadError, this, &CUpdateFile::fileDownloadError);
    connect(&m_stallTimer, &QTimer::timeout, this, &CUpdateFile::fileDownloadStalled);
}

QString CUpdateFile::errorText(const download_error_t& error)
{
    switch (error.kind) {
    case 0: return QStringLiteral("No error");
    case 1: return QStringLiteral("Downloader error");
    case 2: return QStringLiteral("Could not queue download");
    case 3: return QStringLiteral("Download corrupted");
    case 4: return QStringLiteral("Download file error");
    case 5: return QStringLiteral("Cannot write download file");
    default: return QStringLiteral("Download error");
    }
}

bool CUpdateFile::start()
{
    // A failed download may be tried again; one still running is left as it is, and start()
    // returns true.
    if (m_state == DOWNLOAD_STATE_FAILED)
        m_state = DOWNLOAD_STATE_IDLE;

    if (m_state == DOWNLOAD_STATE_IDLE) {
        QFile::remove(temporaryTarget());
        const QByteArray id = corvane::Communication::createRandomId(8);
        if (!m_comm->requestDownloadFile(id, m_url, temporaryTarget(), false)) {
            m_requestId.clear();
            fail(2);
            return false;
        }
        m_requestId = id;
        m_state = DOWNLOAD_STATE_REQUESTED;
    } else if (m_state == DOWNLOAD_STATE_READY) {
        emit downloadReady(m_type);
    }
    return true;
}

void CUpdateFile::fileDownloadProgress(QByteArray id, qint64 fileSize, qint64 bytesWritten)
{
    if (m_requestId.isEmpty() || id != m_requestId)
        return;
    // Emitted on the first report only: progress after a stall comes from STALLED, not REQUESTED.
    if (m_state == DOWNLOAD_STATE_REQUESTED)
        emit downloadStarted(m_type);
    m_state = DOWNLOAD_STATE_DOWNLOADING;
    m_stallTimer.start();
    // 50 of 200 bytes gives 25; an unknown or zero size gives 0 instead of a division by zero.
    emit downloadProgress(m_type, fileSize > 0 ? int(bytesWritten * 100 / fileSize) : 0);
}

void CUpdateFile::fileDownloadComplete(QByteArray id, QString, QString, QString, qint64)
{
    if (m_requestId.isEmpty() || id != m_requestId)
        return;
    // Clearing the id first makes any later signal for this request fall through the check above.
    m_requestId.clear();
    m_stallTimer.stop();
    // rename(2) replaces the kept copy in one step: readers see the old page or
    // the new one, never a partial file.
    if (QFile::exists(temporaryTarget())
        && std::rename(QFile::encodeName(temporaryTarget()).constData(), QFile::encodeName(m_target).constData())
            == 0) {
        m_state = DOWNLOAD_STATE_READY;
        emit downloadReady(m_type);
        return;
    }
    QFile::remove(temporaryTarget());
    fail(4);
}

void CUpdateFile::fileDownloadError(QByteArray id, QString, QString, Draxle::download_error_t code)
{
    if (m_requestId.isEmpty() || id != m_requestId)
        return;
    m_requestId.clear();
    m_stallTimer.stop();
    QFile::remove(temporaryTarget());
    fail(1, code);
}

void CUpdateFile::fileDownloadStalled()
{
    if (m_state != DOWNLOAD_STATE_DOWNLOADING)
        return;
    // The request id is kept, so a late progress report brings the download back to DOWNLOADING.
    m_state = DOWNLOAD_STATE_STALLED;
    emit downloadStalled(m_type);
}

void CUpdateFile::fail(qint32 kind, Draxle::download_error_t code)
{
    // The state is set before the signal, so a receiver that asks for state() already sees the
    // failure.
    m_state = DOWNLOAD_STATE_FAILED;
    m_stallTimer.stop();
    download_error_t error;
    error.kind = kind;
    error.code = code;
    emit downloadFailed(m_type, error);
}
