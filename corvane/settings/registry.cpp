#include "corvane/settings/registry.h"

#include "corvane/files/filelock.h"
#include "corvane/files/replacefile.h"
#include "corvane/log/writefailurereport.h"
#include "corvane/settings/cipher.h"
#include "corvane/settings/deployment.h"
#include "corvane/settings/initext.h"
#include "corvane/settings/machineidentity.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSettings>
#include <QUuid>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

#define CORVANE_REGISTRY_NAME(K, n, name, form, fallback) name,
const char* const KEY_NAMES[registry::KEY_COUNT] = { CORVANE_REGISTRY_KEYS(CORVANE_REGISTRY_NAME) };
#undef CORVANE_REGISTRY_NAME

const int KEY_LENGTH = 16;

// The settings file holds enciphered credentials: create it owner-only before QSettings
// writes it (its atomic save keeps the permissions of the file it replaces), and
// tighten a file that an older run left readable by others.
void ensurePrivateFile(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (::stat(native.constData(), &st) == 0) {
        if (st.st_mode & 077)
            ::chmod(native.constData(), 0600);
        return;
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
}

// Values this process could not write to the settings file (a full disk): they are
// read from here, so the program goes on with what it was told, and every later
// write carries them along until one succeeds. Keyed by the settings file's path.
struct Unsaved {
    QMutex lock;
    QHash<QString, QHash<QString, QString>> values;
    QHash<QString, QElapsedTimer> lastTry; // per file, while values wait
};

// Waiting values are tried again this often (in the background, and by a read), so
// they reach the file soon after the disk has room again without a full disk costing
// every read a write.
const qint64 RetryIntervalMs = 1000;

Unsaved& unsaved()
{
    static Unsaved u;
    return u;
}

// The settings files that hold values waiting to be written.
QStringList waitingFiles()
{
    Unsaved& u = unsaved();
    QMutexLocker hold(&u.lock);
    QStringList paths;
    for (auto it = u.values.constBegin(); it != u.values.constEnd(); ++it) {
        if (!it->isEmpty())
            paths << it.key();
    }
    return paths;
}

bool writeSettingsFile(const QString& path, const QString& key, const QString& text, bool tellFailure = true);

// Writes what waits once a second until the file takes it, whether or not the
// program reads a setting meanwhile, and once more as the program ends. A thread of
// its own: the store is used from threads without an event loop and by programs
// that never run one, so a timer would have nowhere to fire.
// Lock order: Retrier::lock before Unsaved::lock; neither is held while the other's
// holder may wait for it.
struct Retrier {
    std::mutex lock;
    std::condition_variable wake;
    std::thread thread;
    bool running = false; // the thread's loop goes on
    bool ending = false; // the program ends: no thread is started any more
    bool hooked = false; // the exit hooks are registered
};

// Never destroyed: the exit hooks use it while the program's statics go.
Retrier& retrier()
{
    static Retrier* r = new Retrier;
    return *r;
}

void retryWaiting()
{
    Retrier& r = retrier();
    std::unique_lock<std::mutex> hold(r.lock);
    for (;;) {
        r.wake.wait_for(hold, std::chrono::milliseconds(RetryIntervalMs), [&r] { return r.ending; });
        if (r.ending)
            break;
        hold.unlock();
        // Told once already, when the value could not be written the first time.
        for (const QString& path : waitingFiles())
            writeSettingsFile(path, QString(), QString(), false);
        hold.lock();
        // Under the lock: a failure after this point finds the loop gone and starts another.
        if (waitingFiles().isEmpty())
            break;
    }
    r.running = false;
}

void writeWaitingAtExit()
{
    Retrier& r = retrier();
    std::thread thread;
    {
        std::lock_guard<std::mutex> hold(r.lock);
        r.ending = true;
        thread = std::move(r.thread);
    }
    r.wake.notify_all();
    if (thread.joinable())
        thread.join();
    for (const QString& path : waitingFiles())
        writeSettingsFile(path, QString(), QString());
}

// Called without Unsaved::lock held, after a write that left values waiting.
void retryLater()
{
    Retrier& r = retrier();
    std::lock_guard<std::mutex> hold(r.lock);
    if (!r.hooked) {
        r.hooked = true;
        // As QCoreApplication goes (everything still there), and at exit() for programs
        // without one or that leave by exit(); the second finds nothing left to write.
        qAddPostRoutine(writeWaitingAtExit);
        std::atexit(writeWaitingAtExit);
    }
    if (r.ending || r.running)
        return;
    if (r.thread.joinable())
        r.thread.join(); // its loop is over (running is false): it ends without the lock
    r.running = true;
    r.thread = std::thread(retryWaiting);
}

bool sameModification(const struct stat& a, const struct stat& b)
{
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec
        && a.st_mtim.tv_nsec / 1000000 == b.st_mtim.tv_nsec / 1000000;
}

bool readable(const QByteArray& nativePath)
{
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// QSettings parses a file once and answers the later objects of the process from what
// it parsed, without a status, while the file's size and time of change stay the same
// (see markChanged): a file found malformed is remembered here by those two, so every
// later look at that same file knows that it could not be read.
struct Malformed {
    QMutex lock;
    QHash<QString, struct stat> files;
};

Malformed& malformed()
{
    static Malformed m;
    return m;
}

// The status of the settings object's file as read now or earlier in this process.
// QSettings parses a section only when a key of it is first read, and only then
// learns of a malformed line: every key is read here first.
QSettings::Status settingsStatus(const QSettings& s)
{
    s.allKeys();
    const QSettings::Status status = s.status();
    if (status == QSettings::AccessError)
        return status;
    const QString path = s.fileName();
    struct stat now;
    if (::stat(QFile::encodeName(path).constData(), &now) != 0)
        return status;
    Malformed& m = malformed();
    QMutexLocker hold(&m.lock);
    if (status == QSettings::FormatError) {
        m.files.insert(path, now);
        return status;
    }
    const auto seen = m.files.constFind(path);
    if (seen != m.files.constEnd() && sameModification(*seen, now))
        return QSettings::FormatError;
    return status;
}

// QSettings re-reads a file only when its size or its time of change (to the
// millisecond) differ from what it read before: a replacement that matches both
// would go unseen by this process and the others, so it is moved on by 1 ms.
void markChanged(const QByteArray& path, const struct stat& before)
{
    struct stat after;
    if (::stat(path.constData(), &after) != 0 || !sameModification(before, after))
        return;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1] = before.st_mtim;
    times[1].tv_nsec = (before.st_mtim.tv_nsec / 1000000 + 1) * 1000000;
    if (times[1].tv_nsec >= 1000000000) {
        times[1].tv_sec += 1;
        times[1].tv_nsec -= 1000000000;
    }
    ::utimensat(AT_FDCWD, path.constData(), times, 0);
}

// QSettings writes its file through a save file whose commit goes on after a write
// that the disk took only in part (a full disk, a file size limit), and reports no
// error: the settings file would be cut short and the account lost. So the file is
// written here: read as QSettings sees it, changed, and replaced whole in one checked
// step (replacefile.h) under a lock shared by every program of the user. QSettings
// still reads it.
//
// Sets key to text (none when key is empty) together with every value of this process
// that waits for the file. False when the file could not be written: the values then
// wait in memory, are tried again in the background, and the failure is reported
// (tellFailure) once. A file that exists but cannot be read is never replaced: what it
// holds would be lost.
bool writeSettingsFile(const QString& path, const QString& key, const QString& text, bool tellFailure)
{
    ensurePrivateFile(path);
    const QByteArray nativePath = QFile::encodeName(path);

    // When the lock cannot be had the write goes on without it: losing it would be worse.
    const QFileInfo info(path);
    FileLock lock(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".writelock"));
    lock.lock();

    Unsaved& u = unsaved();
    QMutexLocker hold(&u.lock);
    QHash<QString, QString>& pending = u.values[path];
    if (!key.isEmpty())
        pending.insert(key, text);
    if (pending.isEmpty())
        return true;

    auto fail = [&](const QString& reason) {
        // The reads' own pace of tries: the background's do not count.
        if (tellFailure)
            u.lastTry[path].start();
        // Reporting writes the error log, whose path is a setting: nothing held.
        hold.unlock();
        lock.unlock();
        if (tellFailure)
            WriteFailureReport::report(WriteFailureReport::SETTINGS_FILE, path, reason);
        // After the report: what it made of the program's statics (the report's own, the
        // error log's) then outlives the exit hook that retryLater registers.
        retryLater();
        return false;
    };

    QVariantMap values;
    struct stat before;
    const bool existed = ::stat(nativePath.constData(), &before) == 0;
    QSettings::Status status = QSettings::NoError;
    if (existed && !readable(nativePath)) {
        status = QSettings::AccessError;
    } else {
        QSettings current(path, QSettings::IniFormat);
        status = settingsStatus(current);
        const QStringList keys = current.allKeys();
        for (const QString& k : keys)
            values.insert(k, current.value(k));
    }
    if (status == QSettings::AccessError)
        return fail(QStringLiteral("it could not be read"));
    if (status == QSettings::FormatError)
        return fail(QStringLiteral("it could not be read: not every line of it is a setting"));
    bool changed = false;
    for (auto it = pending.constBegin(); it != pending.constEnd(); ++it) {
        const auto stored = values.constFind(it.key());
        if (stored == values.constEnd() || stored->typeId() != QMetaType::QString || stored->toString() != *it) {
            values.insert(it.key(), *it);
            changed = true;
        }
    }
    if (!changed) {
        pending.clear();
        return true;
    }

    const QByteArray content = iniText(values);
    std::string error;
    if (!replaceFile(nativePath.toStdString(), content.constData(), size_t(content.size()), &error))
        return fail(QString::fromStdString(error));
    if (existed)
        markChanged(nativePath, before);
    pending.clear();
    u.lastTry.remove(path);
    hold.unlock();
    lock.unlock();
    WriteFailureReport::succeeded(WriteFailureReport::SETTINGS_FILE);
    return true;
}

// The value of name that this process could not write to the settings file yet, if
// any: waiting values answer for the file, and are written now and then until it
// takes them. Cheap while nothing waits, which is always but on a full disk.
bool unsavedValue(const QString& name, QString* text)
{
    Unsaved& u = unsaved();
    {
        QMutexLocker hold(&u.lock);
        bool waiting = false;
        for (const auto& file : qAsConst(u.values))
            waiting = waiting || !file.isEmpty();
        if (!waiting)
            return false;
    }
    const QString path = registry::settingsFilePath();
    bool retry = false;
    {
        QMutexLocker hold(&u.lock);
        const auto timer = u.lastTry.constFind(path);
        retry = timer == u.lastTry.constEnd() || timer->elapsed() >= RetryIntervalMs;
    }
    if (retry)
        writeSettingsFile(path, QString(), QString());
    QMutexLocker hold(&u.lock);
    const auto file = u.values.constFind(path);
    if (file == u.values.constEnd())
        return false;
    const auto it = file->constFind(name);
    if (it == file->constEnd())
        return false;
    *text = *it;
    return true;
}

int environmentOf(const QString& stored)
{
    const QString s = stored.toLower();
    if (s == QLatin1String("dev"))
        return 1;
    if (s == QLatin1String("devtest"))
        return 2;
    return 0;
}

QString machineMarker()
{
    const std::string address = machineAddressText();
    QString marker;
    for (int p : deployment::machineMarkerPositions())
        marker += QLatin1Char(static_cast<size_t>(p) < address.size() ? address[static_cast<size_t>(p)] : '0');
    return marker;
}

QString encipher(const QString& text)
{
    return encipherText(cipherKey(), KEY_LENGTH, text, true);
}

// Without the deployment file the cipher's key would be all zero bytes, the same
// on every machine: an enciphered value written then is as good as clear text,
// so it is not written at all.
bool cipherUsable(const QString& keyName)
{
    if (deployment::isLoaded())
        return true;
    std::fprintf(stderr, "Setting \"%s\" not stored. %s\n", keyName.toLocal8Bit().constData(),
                 deployment::missingFileText().toLocal8Bit().constData());
    return false;
}

QString decipher(const QString& data)
{
    return decipherText(cipherKey(), KEY_LENGTH, data, true);
}

} // namespace

const char* const registry::FAILED_DEFAULT_FOLDER = "Failed to retrieve default folder";

registry::registry(QObject* parent)
    : QObject(parent)
    , m_organisation(QStringLiteral("Quovra"))
    , m_application(QStringLiteral("tandro"))
{
    completeCipherKey(machineAddressText());
}

registry::~registry() = default;

QString registry::keyName(key_t key)
{
    return (key >= 0 && key < KEY_COUNT) ? QString::fromLatin1(KEY_NAMES[key]) : QString();
}

QString registry::settingsFilePath()
{
    // Reading it: whether that worked is noted for the writer.
    const QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quovra"), QStringLiteral("tandro"));
    settingsStatus(s);
    return s.fileName();
}

std::unique_ptr<QSettings> registry::settings() const
{
    auto s = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, m_organisation, m_application);
    settingsStatus(*s);
    ensurePrivateFile(s->fileName());
    return s;
}

QString registry::value(key_t key) const
{
    QString text;
    if (unsavedValue(keyName(key), &text))
        return text;
    return settings()->value(keyName(key), QString()).toString();
}

bool registry::setValue(key_t key, const QString& text)
{
    return writeSettingsFile(settingsFilePath(), keyName(key), text);
}

QString registry::storedText(key_t key) const
{
    return value(key);
}
bool registry::setStoredText(key_t key, const QString& text)
{
    return setValue(key, text);
}

int registry::intValue(key_t key, int whenEmpty) const
{
    const QString s = value(key);
    if (s.isEmpty())
        return whenEmpty;
    bool ok = false;
    const int v = s.toInt(&ok, 10);
    return ok ? v : 0;
}

bool registry::flagValue(key_t key) const
{
    return value(key) == QLatin1String("1");
}

QString registry::keyMarked(key_t key) const
{
    const QString marker = key == KEY_EMAIL ? deployment::keyMarker() : deployment::proxyKeyMarker();
    const QString plain = decipher(value(key));
    return plain.startsWith(marker) ? plain.mid(marker.size()) : QString();
}

void registry::setKeyMarked(key_t key, const QString& v)
{
    if (!cipherUsable(keyName(key)))
        return;
    const QString marker = key == KEY_EMAIL ? deployment::keyMarker() : deployment::proxyKeyMarker();
    setValue(key, encipher(marker + v));
}

void registry::setCiphered(key_t key, const QString& v)
{
    if (cipherUsable(keyName(key)))
        setValue(key, encipher(v));
}

QString registry::stripMachineMarker(const QString& deciphered, bool* ok) const
{
    const QString marker = machineMarker();
    *ok = deciphered.startsWith(marker);
    return *ok ? deciphered.mid(marker.size()) : QString();
}

QString registry::machineMarked(key_t key, const QString& whenUnmarked) const
{
    bool ok = false;
    const QString v = stripMachineMarker(decipher(value(key)), &ok);
    return ok ? v : whenUnmarked;
}

bool registry::yesValue(key_t key) const
{
    const QString s = value(key).toLower();
    return s == QLatin1String("1") || s == QLatin1String("y");
}

void registry::setMachineMarked(key_t key, const QString& v)
{
    if (!cipherUsable(keyName(key)))
        return;
    setValue(key, encipher(machineMarker() + v));
}

QString registry::encipher_with_machine_marker(const QString& text) const
{
    return encipher(machineMarker() + text);
}

QString registry::decipher_with_machine_marker(const QString& data) const
{
    bool ok = false;
    return stripMachineMarker(decipher(data), &ok);
}

// The accessors of the key table's regular forms.
#define CORVANE_REGISTRY_DEFINE_Text(K, n, fallback) \
    QString registry::get_##n() const \
    { \
        return value(KEY_##K); \
    } \
    void registry::set_##n(const QString& v) \
    { \
        setValue(KEY_##K, v); \
    }
#define CORVANE_REGISTRY_DEFINE_Number(K, n, fallback) \
    int registry::get_##n() const \
    { \
        return intValue(KEY_##K, fallback); \
    } \
    void registry::set_##n(int v) \
    { \
        setValue(KEY_##K, QString::number(v)); \
    }
#define CORVANE_REGISTRY_DEFINE_Flag(K, n, fallback) \
    bool registry::get_##n() const \
    { \
        return flagValue(KEY_##K); \
    } \
    void registry::set_##n(const QString& v) \
    { \
        setValue(KEY_##K, v); \
    }
#define CORVANE_REGISTRY_DEFINE_FlagNumber(K, n, fallback) \
    bool registry::get_##n() const \
    { \
        return flagValue(KEY_##K); \
    } \
    void registry::set_##n(int v) \
    { \
        setValue(KEY_##K, QString::number(v)); \
    }
#define CORVANE_REGISTRY_DEFINE_YesFlag(K, n, fallback) \
    bool registry::get_##n() const \
    { \
        return yesValue(KEY_##K); \
    } \
    void registry::set_##n(const QString& v) \
    { \
        setValue(KEY_##K, v); \
    }
#define CORVANE_REGISTRY_DEFINE_KeyMarked(K, n, fallback) \
    QString registry::get_##n() const \
    { \
        return keyMarked(KEY_##K); \
    } \
    void registry::set_##n(const QString& v) \
    { \
        setKeyMarked(KEY_##K, v); \
    }
#define CORVANE_REGISTRY_DEFINE_MachineMarked(K, n, fallback) \
    QString registry::get_##n() const \
    { \
        return machineMarked(KEY_##K, QString::fromLatin1(fallback)); \
    } \
    void registry::set_##n(const QString& v) \
    { \
        setMachineMarked(KEY_##K, v); \
    }
#define CORVANE_REGISTRY_DEFINE_Ciphered(K, n, fallback) \
    QString registry::get_##n() const \
    { \
        return decipher(value(KEY_##K)); \
    } \
    void registry::set_##n(const QString& v) \
    { \
        setCiphered(KEY_##K, v); \
    }
#define CORVANE_REGISTRY_DEFINE_Custom(K, n, fallback)
#define CORVANE_REGISTRY_DEFINE(K, n, name, form, fallback) CORVANE_REGISTRY_DEFINE_##form(K, n, fallback)
CORVANE_REGISTRY_KEYS(CORVANE_REGISTRY_DEFINE)
#undef CORVANE_REGISTRY_DEFINE

// Keys of their own form.
QString registry::get_installation_id() const
{
    return value(KEY_INSTALLATION_ID);
}
QString registry::get_machine_id() const
{
    return value(KEY_MACHINE_ID);
}
QString registry::get_disable_auto_update() const
{
    return value(KEY_DISABLE_AUTO_UPDATE);
}
void registry::set_disable_auto_update(int v)
{
    setValue(KEY_DISABLE_AUTO_UPDATE, QString::number(v));
}

QString registry::get_system_location() const
{
    QSettings s(QSettings::NativeFormat, QSettings::SystemScope, m_organisation, m_application);
    return s.value(keyName(KEY_LOCATION), QString()).toString();
}

// Enciphered keys.
QString registry::get_stored_email() const
{
    return value(KEY_EMAIL);
}
QString registry::get_stored_password() const
{
    return value(KEY_PASSWORD);
}

// Numbers.
int registry::get_proxy_server_port() const
{
    return intValue(KEY_PROXY_SERVER_PORT, -1);
}
void registry::set_proxy_server_port(int v)
{
    setValue(KEY_PROXY_SERVER_PORT, v == 0 ? QString() : QString::number(v));
}
bool registry::is_folder_selection_status(int v) const
{
    return intValue(KEY_FOLDER_SELECTION_STATUS, 0) == v;
}
void registry::set_folder_selection_status(int v)
{
    setValue(KEY_FOLDER_SELECTION_STATUS, QString::number(v));
}

int registry::get_ssl() const
{
    const QString s = value(KEY_SSL);
    bool ok = false;
    const int v = s.toInt(&ok, 10);
    return ok ? v : 1;
}
void registry::set_ssl(const QString& v)
{
    setValue(KEY_SSL, v);
}

qint64 registry::get_bandwidth_est() const
{
    bool ok = false;
    const qint64 v = value(KEY_BANDWIDTH_EST).toLongLong(&ok, 10);
    return ok ? v : 0;
}
void registry::set_bandwidth_est(qint64 v)
{
    setValue(KEY_BANDWIDTH_EST, QString::number(v));
}

int registry::get_upload_server() const
{
    return environmentOf(value(KEY_UPLOAD_SERVER));
}
int registry::get_update_server() const
{
    return environmentOf(value(KEY_UPDATE_SERVER));
}

void registry::report_dev_mode(int uploadServer)
{
    if (uploadServer == 0)
        return;
    std::printf("Dev mode set: %d\n", uploadServer);
    std::fflush(stdout);
}

QString registry::get_user_data_path() const
{
    QString path = value(KEY_USER_DATA_PATH);
    if (path.isEmpty())
        path = QDir::toNativeSeparators(QDir::homePath() + QStringLiteral("/.config/Quovra"));
    QDir dir(path);
    if (!dir.exists())
        dir.mkpath(dir.absolutePath());
    return path;
}

// Flags.
bool registry::get_runonce() const
{
    return flagValue(KEY_RUNONCE);
}
void registry::set_runonce()
{
    setValue(KEY_RUNONCE, QStringLiteral("1"));
}
void registry::reset_runonce_without_account()
{
    if (get_email().isEmpty() && get_runonce())
        setValue(KEY_RUNONCE, QStringLiteral("0"));
}

void registry::init_launch_on_bootup()
{
    if (value(KEY_LAUNCH_ON_BOOTUP).isEmpty())
        setValue(KEY_LAUNCH_ON_BOOTUP, QStringLiteral("y"));
}

bool registry::get_folder_selection() const
{
    return value(KEY_FOLDER_SELECTION).toLower() == QLatin1String("1");
}
void registry::set_folder_selection(bool v)
{
    setValue(KEY_FOLDER_SELECTION, v ? QStringLiteral("1") : QStringLiteral("0"));
}
void registry::init_folder_selection_type_dropzone()
{
    if (value(KEY_FOLDER_SELECTION_TYPE_DROPZONE).isEmpty()) {
        set_folder_selection(true);
        setValue(KEY_FOLDER_SELECTION_TYPE_DROPZONE, QStringLiteral("1"));
    }
}

// Random ids.
void registry::createId(key_t key)
{
    QString id = QUuid::createUuid().toString();
    id.remove(QLatin1Char('-'));
    id.remove(QLatin1Char('{'));
    id.remove(QLatin1Char('}'));
    if (!id.isEmpty())
        id.remove(id.back(), Qt::CaseInsensitive);
    setValue(key, id);
}
void registry::create_installation_id()
{
    createId(KEY_INSTALLATION_ID);
}
void registry::create_machine_id()
{
    createId(KEY_MACHINE_ID);
}

// Proxy.
bool registry::is_proxy_configured() const
{
    return !get_proxy_server_address().isEmpty() && get_proxy_server_port() > 0;
}

void registry::read_proxy_from_environment()
{
    QString text = QString::fromLocal8Bit(qgetenv("http_proxy"));
    if (text.isEmpty())
        text = QString::fromLocal8Bit(qgetenv("HTTP_PROXY"));

    if (text.isEmpty()) {
        if (!get_proxy_server_address().isEmpty()) {
            set_proxy_server_address(QString());
            set_proxy_server_port(0);
            if (!get_proxy_server_username().isEmpty()) {
                set_proxy_server_username(QString());
                set_proxy_server_password(QString());
            }
        }
        return;
    }

    if (!text.contains(QLatin1Char('@'))) {
        static const QRegularExpression plain(QStringLiteral("(http://)?(.*):(\\d*)/?"));
        const QRegularExpressionMatch m = plain.match(text);
        if (m.hasMatch()) {
            set_proxy_server_address(m.captured(2));
            set_proxy_server_port(m.captured(3).toInt());
        }
        return;
    }

    static const QRegularExpression withUser(QStringLiteral("(http://)([A-Za-z0-9]+):([A-Za-z0-9]+)(@)?(.*):(\\d*)/?"));
    const QRegularExpressionMatch m = withUser.match(text);
    if (m.hasMatch()) {
        set_proxy_server_address(m.captured(5));
        set_proxy_server_port(m.captured(6).toInt());
        set_proxy_server_username(m.captured(2));
        set_proxy_server_password(m.captured(3));
    }
}

} // namespace corvane
