/*
 * Turns a finished batch into the same batch with its share links filled in. requestLinks stores
 * the record; from there sendNextRequest and extractFileLinkXML alternate through
 * completed_requests until the file list is used up or a request fails. m_next and m_remaining are
 * the shared cursor into that list. Success and failure both end in finish, which fills the gaps,
 * settles the batch's view link and schedules the hand-back. An object serves one batch, since
 * m_started and m_finished are not set back.
 */
#include "filelinks.h"

#include "servicelinks.h"

#include "corvane/ipc/communication.h"
#include "corvane/draxle/communication.h"

#include <QDomElement>
#include <QDomNodeList>

FileLinks::FileLinks(QObject* parent)
    : QObject(parent)
{
    m_daemon = new Draxle::Communication(corvane::Communication::instance(corvane::LISTENER_OLVEX), this);
    connect(m_daemon, &Draxle::Communication::responseFileLinksXml, this, &FileLinks::extractFileLinkXML);
    m_replyTimer.setSingleShot(true);
    m_replyTimer.setInterval(kReplyTimeoutMs);
    connect(&m_replyTimer, &QTimer::timeout, this, &FileLinks::replyTimedOut);
}

FileLinks::~FileLinks() = default;

void FileLinks::requestLinks(const BatchRecord& record)
{
    // completed_requests passes m_batch itself back in for the next slice, and the address test
    // spares copying the record onto itself.
    if (&record != &m_batch)
        m_batch = record;
    // The cursor is set on the first call only, so later calls carry on where the last slice
    // ended. From here m_next + m_remaining stays equal to the number of files.
    if (!m_started) {
        m_started = true;
        m_remaining = int(m_batch.uploadDataList.size());
    }
    sendNextRequest();
}

void FileLinks::sendNextRequest()
{
    // A new id for each request lets extractFileLinkXML drop a late reply to an earlier one.
    m_requestId = corvane::Communication::createRandomId(8);
    // 250 files are taken in slices of 100, 100 and 50.
    const int count = m_remaining > kKeysPerRequest ? kKeysPerRequest : m_remaining;
    const int last = int(m_batch.uploadDataList.size()) - 1;
    QByteArray keys;
    for (int n = 0; n < count; ++n) {
        const int position = m_next;
        ++m_next;
        --m_remaining;
        const QByteArray& key = m_batch.uploadDataList.at(position).quickKey;
        // A file without a key still uses up its place in the slice, so a request can carry fewer
        // keys than count.
        if (key.isEmpty())
            continue;
        keys += key;
        if (position != last)
            keys += ',';
    }
    // Nothing to ask for in this slice, so no reply will come: move straight on to the next slice
    // or to the end.
    if (keys.isEmpty()) {
        completed_requests();
        return;
    }
    // Restarted for each request, so the time-out covers a single reply and not the whole batch.
    m_replyTimer.start();
    Q_EMIT requestSent(m_requestId, keys);
    m_daemon->requestFileLinksXml(m_requestId, keys, false);
}

void FileLinks::extractFileLinkXML(QByteArray id, qint32 httpResponseCode, QByteArray responseText)
{
    // m_requestId is empty before the first request and after finish, so an empty id must not
    // count as a match.
    if (m_finished || id.isEmpty() || id != m_requestId)
        return;
    m_replyTimer.stop();
    // An error reply would otherwise leave the batch without its popup: the
    // gathering ends here and the files found so far keep their links.
    if (httpResponseCode != 200) {
        finish();
        return;
    }
    if (!responseText.isEmpty()) {
        QDomDocument parsed;
        if (!parsed.setContent(responseText, true)) {
            finish();
            return;
        }
        m_document = parsed;
    }
    const QDomElement root = m_document.documentElement();
    if (root.tagName() != QLatin1String("response")) {
        finish();
        return;
    }
    // The file records are read from the root's second child. If the reply has no such node, the
    // list is empty, no link is set here, and fillMissingLinks supplies them at the end.
    const QDomNode container = root.childNodes().item(1);
    const QDomNodeList records = container.childNodes();
    for (int n = 0; n < records.size(); ++n) {
        const QDomNode record = records.item(n);
        const QString quickKey = childText(record, QStringLiteral("quickkey"));
        QString link = childText(record, QStringLiteral("view"));
        if (link.isEmpty())
            link = childText(record, QStringLiteral("normal_download"));
        setFileLink(link, quickKey);
    }
    completed_requests();
}

void FileLinks::replyTimedOut()
{
    if (!m_finished)
        finish();
}

void FileLinks::completed_requests()
{
    if (m_finished)
        return;
    if (m_remaining > 0) {
        requestLinks(m_batch);
        return;
    }
    finish();
}

void FileLinks::finish()
{
    // Set before anything else so that a reply arriving during the hand-back delay is ignored.
    m_finished = true;
    m_requestId.clear();
    m_replyTimer.stop();
    fillMissingLinks();
    // Needs fillMissingLinks to have run: a batch of one file opens that file's own link. If the
    // file failed and has no link, the view link stays as it came.
    if (m_batch.uploadDataList.size() == 1 && !m_batch.uploadDataList.first().link.isEmpty())
        m_batch.uploadViewUrl = m_batch.uploadDataList.first().link.toUtf8();
    checkViewUrl();
    // The delay also means that receivedFileLinks is not emitted from inside requestLinks, even
    // when no file has a key.
    QTimer::singleShot(kHandBackDelayMs, this, &FileLinks::sendFileLinkSignal);
}

void FileLinks::sendFileLinkSignal()
{
    Q_EMIT receivedFileLinks(m_batch.batchId, m_batch.fileId, m_batch.uploadViewUrl, m_batch.totalFilesUploaded,
                             m_batch.totalFilesFailed, m_batch.totalFilesCanceled, m_batch.totalFilesIgnored,
                             m_batch.baseUploadPath, m_batch.uploadDataList, m_batch.origin);
    // Deferred to the event loop because this object is still running its own slot.
    if (m_deleteWhenDone)
        deleteLater();
}

// Looks at direct children only and takes the first match. A missing element and an empty one both
// give an empty string.
QString FileLinks::childText(const QDomNode& parent, const QString& name)
{
    const QDomNodeList children = parent.childNodes();
    for (int n = 0; n < children.size(); ++n) {
        const QDomNode child = children.item(n);
        if (child.nodeName() == name)
            return child.toElement().text();
    }
    return QString();
}

void FileLinks::setFileLink(const QString& link, const QString& quickKey)
{
    if (link.isEmpty() || quickKey.isEmpty())
        return;
    // The reply's link is opened and copied later: one that does not lead to
    // the service is left out, and the file keeps its standard link.
    if (!ServiceLinks::isServiceLink(link))
        return;
    // The first file with the key takes the link. If two files share a key, the second is left for
    // fillMissingLinks.
    for (Draxle::FileUploadData& file : m_batch.uploadDataList) {
        if (QString::fromUtf8(file.quickKey) == quickKey) {
            file.link = link;
            return;
        }
    }
}

void FileLinks::fillMissingLinks()
{
    for (Draxle::FileUploadData& file : m_batch.uploadDataList) {
        // A failed file has nothing to link to; the service's front page
        // would only mislead.
        if (!file.link.isEmpty() || file.quickKey.isEmpty() || file.uploadError != Draxle::UPLOAD_ERROR_NONE)
            continue;
        file.link = ServiceLinks::standardLink(file.quickKey);
    }
}

void FileLinks::checkViewUrl()
{
    if (m_batch.uploadViewUrl.isEmpty() || ServiceLinks::isServiceLink(QString::fromLatin1(m_batch.uploadViewUrl)))
        return;
    // The batch's link as the daemon makes it: the host and the uploaded
    // files' keys.
    QByteArray keys;
    // Uploaded files with keys k1 and k3 and a failed one between them give "k1,k3". If no file
    // qualifies, the view link becomes empty.
    for (const Draxle::FileUploadData& file : std::as_const(m_batch.uploadDataList)) {
        if (file.quickKey.isEmpty() || file.uploadError != Draxle::UPLOAD_ERROR_NONE)
            continue;
        if (!keys.isEmpty())
            keys += ',';
        keys += file.quickKey;
    }
    m_batch.uploadViewUrl = keys.isEmpty() ? QByteArray() : ServiceLinks::standardLink(keys).toUtf8();
}
