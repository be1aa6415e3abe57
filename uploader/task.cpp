#include "task.h"

#include "corvane/ipc/communication.h"
#include "corvane/settings/data_store.h"
#include "corvane/draxle/communication.h"
#include "corvane/files/nativefileinfo.h"
#include "corvane/files/nativepath.h"
#include "corvane/settings/registry.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>

#include <cstdio>

namespace {

// Progress lines go straight to standard output, flushed, so they interleave
// correctly with what the account file prints itself.
void say(const QByteArray& text)
{
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
}

void complain(const QByteArray& text)
{
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::fflush(stderr);
}

} // namespace

Task::Task(corvane::Communication* channel, Draxle::Communication* daemon, const QStringList& arguments,
           QObject* parent)
    : QObject(parent)
    , m_channel(channel)
    , m_daemon(daemon)
    , m_arguments(arguments)
{
}

Task::~Task() = default;

QString Task::dataStoreDirectory()
{
    corvane::registry settings;
    const QString configured = settings.get_data_store();
    // "Data Store" is written by no program of the suite; without it the account
    // file is the one every other program uses, never a file at the root.
    return configured.isEmpty() ? settings.get_user_data_path() : configured;
}

bool Task::isHiddenPath(const QString& path)
{
    const corvane::NativeFileInfo info(path);
    if (!info.isDir() && !info.isFile())
        return false;
    // The name of the file or folder itself, also for "dir/" or "." (the
    // absolute path is a cleaned one).
    const QString name = corvane::NativeFileInfo(info.absoluteFilePath()).fileName();
    return name.startsWith(QLatin1Char('.'));
}

bool Task::userCanBeAsked()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

QString Task::batchSizeProblem(const QStringList& arguments)
{
    if (arguments.size() < 3)
        return QString();
    const QString text = arguments.at(2);
    const int paths = int(arguments.size()) - 3;
    bool ok = false;
    const int size = text.trimmed().toInt(&ok);
    if (!ok || size <= 0)
        return QStringLiteral("the number of files must be a positive whole number, not \"%1\"").arg(text);
    if (size < paths)
        return QStringLiteral("the number of files (%1) is smaller than the number of paths given (%2)")
            .arg(size)
            .arg(paths);
    return QString();
}

QByteArray Task::folderKeyArgument(const QString& argument)
{
    QByteArray key = argument.toLocal8Bit();
    if (key.size() <= 9)
        key.clear();
    return key;
}

void Task::openDataStore()
{
    const QString directory = dataStoreDirectory();
    QDir().mkpath(directory);
    const QString path = directory + QStringLiteral("/.datastore");
    const std::string nativePath = QFile::encodeName(path).toStdString();
    if (QFileInfo::exists(path)) {
        say("Pimsel: opening existing datastore file.  \n");
        m_dataStore.reset(new corvane::data_store(nativePath, false));
    } else {
        say("Pimsel: datastore(" + QFile::encodeName(path) + " does not exist.  Initializing new datastore file.  \n");
        m_dataStore.reset(new corvane::data_store(nativePath, true));
    }
    say("Pimsel: datastore open.  \n");
}

void Task::showHiddenFileBox()
{
    QMessageBox box(QMessageBox::NoIcon, tr("Quovra Tandro - Hidden file selected"),
                    tr("Uploading hidden files is currently disabled. To enable, please check the hidden file "
                       "option in the Quovra Tandro control panel."),
                    QMessageBox::Ok);
    box.exec();
}

QByteArray Task::nextRequestId()
{
    QByteArray id;
    try {
        id = m_dataStore->nextUploadRequestId();
    } catch (const std::exception& e) {
        // The account file's lock could not be had (its lock file cannot be made on a
        // full disk): the files already sent wait for the rest of their batch, so
        // this one still goes.
        complain("Pimsel: the datastore's lock failed: " + QByteArray(e.what()) + "\n");
    }
    if (id.isEmpty()) {
        // The account file could not be written: the upload still goes, under an id
        // of its own that no other request can have drawn from the counter.
        complain("Pimsel: could not take an upload request id from the datastore; using a random id.\n");
        id = corvane::Communication::createRandomId(8);
    }
    return id;
}

void Task::run()
{
    say("Pimsel: Launching Olvex \n");
    corvane::registry settings;

    openDataStore();

    if (!m_daemonAnswered) {
        complain("Pimsel: Draxle did not answer; no file was sent.\n");
        m_succeeded = false;
        Q_EMIT finished();
        return;
    }
    say("Communication with Draxle good. Sending files.\n");

    QStringList paths = m_arguments;
    const QByteArray batchId = paths.isEmpty() ? QByteArray() : paths.takeFirst().toLocal8Bit();
    const QByteArray folderKey = paths.isEmpty() ? QByteArray() : folderKeyArgument(paths.takeFirst());
    int batchSize = paths.isEmpty() ? 0 : paths.takeFirst().toInt();

    const bool refuseHidden = settings.get_ignore_hidden() == 0;
    const bool askForFolder = settings.get_folder_selection() && settings.get_folder_selection_type_context();

    // The daemon closes a batch when as many files arrived as its size says; a path
    // that is refused here never arrives, so it must not be counted.
    if (refuseHidden) {
        int refused = 0;
        for (const QString& path : paths) {
            if (isHiddenPath(path))
                ++refused;
        }
        if (refused > 0)
            batchSize = qMax(0, batchSize - refused);
    }

    for (QString& path : paths) {
        const QString absolute = corvane::NativePath::absolutePath(path);
        if (!absolute.isEmpty())
            path = absolute;
    }

    for (int i = 0; i < paths.size(); ++i) {
        const QString& path = paths.at(i);
        say("Sending file: " + corvane::NativePath::toNative(path) + "\n");

        if (refuseHidden && isHiddenPath(path)) {
            if (m_canAskUser)
                showHiddenFileBox();
            else
                say("Pimsel: hidden file skipped (hidden files are not uploaded; the setting \"ignore hidden\" "
                    "allows them): "
                    + corvane::NativePath::toNative(path) + "\n");
            continue;
        }

        const QByteArray requestId = nextRequestId();
        bool sent;
        if (askForFolder)
            sent = m_daemon->showDestinationFolderForShell(requestId, batchId, path, batchSize, true);
        else
            sent = m_daemon->batchUpload(requestId, path, batchId, batchSize, folderKey, true);
        if (!sent) {
            complain("Pimsel: sending " + corvane::NativePath::toNative(path) + " failed.\n");
            m_succeeded = false;
            const bool daemonLives = m_channel->ping(corvane::LISTENER_DRAXLE,
                                                     corvane::Communication::createRandomId(8), true, m_recheckMs);
            if (!daemonLives) {
                complain("Pimsel: Draxle stopped answering; " + QByteArray::number(paths.size() - i)
                         + " file(s) from this one on were not handed over. Start the suite and upload them "
                           "again.\n");
                break;
            }
        }
    }

    Q_EMIT finished();
}
