/*
 * Keeps one account document on disk and reads or changes its fields one at a time. A getter takes
 * the lock, reads the text, lets the lock go and parses the text into m_text and m_timestamp
 * before it answers from them. A setter and the request counter keep the lock from that read until
 * the whole document is rewritten, so an edit by another program in between is not lost.
 * read_datastore and save_datastore take no lock themselves.
 */
#include "corvane/settings/data_store.h"

#include "corvane/files/filelock.h"
#include "corvane/log/writefailurereport.h"
#include "corvane/settings/registry.h"
#include "corvane/files/texthelpers.h"

#include <QFileInfo>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/interprocess/exceptions.hpp>
#include <boost/lexical_cast.hpp>

#include <cstring>
#include <iostream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

// Indexed by field_t, so the order here must follow the enum: read_datastore and write_datastore
// use one index for both the element name and the slot in m_text.
const char* const FIELD_NAMES[]
    = { "email", "apikey", "folder_key", "folder_upload_key", "folder_name", "user_cookie", "last_file_upload_req_id" };
const char* const TIMESTAMP_NAME = "last_ostrels_startup_timestamp";

const char INITIAL_DOCUMENT[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<account>\n"
                                "    <email></email>\n"
                                "    <apikey></apikey>\n"
                                "</account>\n";

QString latin1(const QString& s)
{
    return QString::fromLatin1(s.toLatin1());
}

QByteArray userName()
{
    const QByteArray env = qgetenv("username");
    if (!env.isEmpty())
        return env;
    // Without $username every user would share one lock name: take the login name.
    if (const struct passwd* pw = ::getpwuid(::geteuid()))
        return QByteArray(pw->pw_name);
    // A user id without a password entry still gets a lock name of its own: id 1000 gives the text
    // "1000", which the constructor turns into the hex suffix 31303030.
    return QByteArray::number(static_cast<qulonglong>(::geteuid()));
}

// Holds the account file's lock for one operation.
class Hold {
public:
    explicit Hold(const QString& path)
        : m_lock(path)
    {
        // A failed lock throws from the constructor, so the code after a Hold runs only with the
        // lock taken.
        if (!m_lock.lock()) {
            const int err = m_lock.error();
            throw boost::interprocess::interprocess_exception(boost::interprocess::error_info(err), std::strerror(err));
        }
    }

private:
    FileLock m_lock;
};

} // namespace

data_store::data_store(const std::string& path, bool create)
    : m_lockName(QByteArray("datastore_named_mutex") + userName().toHex())
    , m_path(path)
    , m_file(path)
{
    // The lock lives in the user data directory (which the settings store creates), so
    // every program of the user finds the same one whatever folder it reads the file from.
    m_lockPath = registry().get_user_data_path() + QLatin1Char('/') + QString::fromLatin1(m_lockName);
    // m_lockPath must be set by now, as writeInitial locks through it. With create set, the
    // content of an existing file is replaced by the empty document.
    if (create)
        writeInitial();
    struct stat st;
    if (::stat(m_path.c_str(), &st) != 0) {
        std::cout << "data_store: datastore(" << m_path << " does not exist.  Initializing new datastore file.  "
                  << std::endl;
        writeInitial();
    }
}

data_store::~data_store() = default;

std::string data_store::defaultPath()
{
    return (registry().get_user_data_path() + QStringLiteral("/.datastore")).toStdString();
}

QString data_store::lockFilePath() const
{
    return m_lockPath;
}

void data_store::removeMutex()
{
    // The flock lock is freed by the kernel when its holder ends; removing the lock file
    // while another process holds it would let a third one take a second, separate lock.
}

bool data_store::writeInitial()
{
    Hold hold(lockFilePath());
    return writeFile(INITIAL_DOCUMENT);
}

bool data_store::writeFile(const std::string& document)
{
    std::string error;
    if (m_file.write(document, &error)) {
        WriteFailureReport::succeeded(WriteFailureReport::ACCOUNT_FILE);
        return true;
    }
    // The file kept its old content; the programs go on with what they hold.
    WriteFailureReport::report(WriteFailureReport::ACCOUNT_FILE, QString::fromStdString(m_path),
                               QString::fromStdString(error));
    return false;
}

void data_store::reload_datastore()
{
    std::string text;
    {
        // The inner block ends the hold as soon as the text is copied, since parsing works on that
        // copy and need not keep other programs waiting.
        Hold hold(lockFilePath());
        text = m_file.read();
    }
    read_datastore(QByteArray(text.c_str()));
}

// Fields are overwritten as their elements are met and are not cleared first, so an element the
// document lacks leaves its member as it was. A broken document raises no exception: parsing stops
// there, and the fields read before that point have already changed.
void data_store::read_datastore(const QByteArray& document)
{
    QXmlStreamReader xml(document);
    while (!xml.atEnd() && !xml.hasError()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QString name = xml.name().toString();
        if (name != QLatin1String("email"))
            std::cout << "in corvane::data_store::read_datastore(): encountered 'start' element " << std::endl;
        if (name == QLatin1String("account")) {
            std::cout << "in corvane::data_store::read_datastore(): encountered 'account' element " << std::endl;
            continue;
        }
        bool known = false;
        for (int f = 0; f < F_TEXT_COUNT; ++f) {
            if (name == QLatin1String(FIELD_NAMES[f])) {
                if (f != F_EMAIL)
                    std::cout << "in corvane::data_store::read_datastore(): encountered '" << FIELD_NAMES[f]
                              << "' element " << std::endl;
                // This moves the reader to the end tag. A child element inside the field counts as
                // an error, and then the old value of the field stays.
                const QString text = xml.readElementText();
                if (xml.hasError())
                    return;
                m_text[f] = text;
                known = true;
                break;
            }
        }
        if (!known && name == QLatin1String(TIMESTAMP_NAME)) {
            std::cout << "in corvane::data_store::read_datastore(): encountered '" << TIMESTAMP_NAME << "' element "
                      << std::endl;
            const QString text = xml.readElementText();
            if (xml.hasError())
                return;
            // Empty or unreadable text gives an invalid QDateTime, which write_datastore turns
            // back into an empty element. The text format has whole seconds, so milliseconds are
            // lost on the way through the file.
            m_timestamp = QDateTime::fromString(text, Qt::TextDate);
            known = true;
        }
        // Skips the whole subtree, so an element named like a field but nested in an unknown one
        // is not taken for that field.
        if (!known)
            xml.skipCurrentElement();
    }
}

QByteArray data_store::write_datastore() const
{
    std::cout << "in corvane::data_store::write_datastore()" << std::endl;
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(4);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("account"));
    for (int f = 0; f < F_TEXT_COUNT; ++f) {
        // An unset field is written as an empty element, so after one save and reload it counts as
        // set but empty.
        QString text = m_text[f] ? latin1(*m_text[f]) : QString();
        if (f == F_EMAIL)
            std::cout << "in corvane::data_store::write_account_email()  " << std::endl;
        else if (f == F_APIKEY)
            std::cout << "in corvane::data_store::write_account_apikey()  " << std::endl;
        else if (f == F_LAST_REQ_ID) {
            std::cout << "in corvane::data_store::write_last_file_upload_req_id()" << std::endl;
            // An empty counter would not parse as a number, so an unset one is saved as 1. Thus a
            // new file whose e-mail is set first hands out 2 as its first request number, while an
            // untouched new file hands out 1.
            if (!m_text[f]) {
                std::cout << "in corvane::data_store::write_last_file_upload_req_id(): ERROR! "
                             "last_file_upload_req_id not written!!!!! ======== "
                          << std::endl;
                text = QStringLiteral("1");
            }
        }
        xml.writeTextElement(QLatin1String(FIELD_NAMES[f]), text);
    }
    const QString time = (m_timestamp && m_timestamp->isValid()) ? m_timestamp->toString(Qt::TextDate) : QString();
    xml.writeTextElement(QLatin1String(TIMESTAMP_NAME), time);
    xml.writeEndDocument();
    return out;
}

bool data_store::save_datastore()
{
    // Called with the lock held.
    const QByteArray doc = write_datastore();
    return writeFile(std::string(doc.constData(), static_cast<size_t>(doc.size())));
}

bool data_store::setText(field_t f, const QString& v)
{
    std::cout << "in corvane::data_store::save_datastore()" << std::endl;
    std::cout << "data_store::save_datastore() on verge of mutex " << std::endl;
    // The hold spans read, change and write. Two programs setting different fields could otherwise
    // each write back the other's old value.
    Hold hold(lockFilePath());
    std::cout << "data_store::save_datastore() after getting mutex " << std::endl;
    read_datastore(QByteArray(m_file.read().c_str()));
    m_text[f] = latin1(v);
    return save_datastore();
}

QString data_store::getText(field_t f)
{
    reload_datastore();
    return m_text[f] ? latin1(*m_text[f]) : QString();
}

bool data_store::set_email(const QString& v)
{
    return setText(F_EMAIL, v);
}
bool data_store::set_apikey(const QString& v)
{
    return setText(F_APIKEY, v);
}
bool data_store::set_folder_key(const QString& v)
{
    return setText(F_FOLDER_KEY, v);
}
bool data_store::set_folder_upload_key(const QString& v)
{
    return setText(F_FOLDER_UPLOAD_KEY, v);
}
bool data_store::set_folder_name(const QString& v)
{
    return setText(F_FOLDER_NAME, v);
}
bool data_store::set_user_cookie(const QString& v)
{
    return setText(F_USER_COOKIE, v);
}

bool data_store::set_last_file_upload_req_id(const QString& v)
{
    std::cout << "in data_store::set_last_file_upload_req_id(" << v.toStdString() << ")" << std::endl;
    std::cout << "data_store::set_last_file_upload_req_id(): last_file_upload_req_id(" << v.toStdString() << ")"
              << std::endl;
    return setText(F_LAST_REQ_ID, v);
}

bool data_store::set_last_startup_timestamp(const QDateTime& v)
{
    std::cout << "in corvane::data_store::save_datastore()" << std::endl;
    std::cout << "data_store::save_datastore() on verge of mutex " << std::endl;
    Hold hold(lockFilePath());
    std::cout << "data_store::save_datastore() after getting mutex " << std::endl;
    read_datastore(QByteArray(m_file.read().c_str()));
    m_timestamp = v;
    return save_datastore();
}

QString data_store::get_email()
{
    return getText(F_EMAIL);
}
QString data_store::get_apikey()
{
    return getText(F_APIKEY);
}
QString data_store::get_folder_key()
{
    return getText(F_FOLDER_KEY);
}
QString data_store::get_folder_upload_key()
{
    return getText(F_FOLDER_UPLOAD_KEY);
}
QString data_store::get_folder_name()
{
    return getText(F_FOLDER_NAME);
}
QString data_store::get_user_cookie()
{
    return getText(F_USER_COOKIE);
}
QString data_store::get_last_file_upload_req_id()
{
    return getText(F_LAST_REQ_ID);
}

QDateTime data_store::get_last_startup_timestamp()
{
    reload_datastore();
    return m_timestamp ? *m_timestamp : QDateTime();
}

QByteArray data_store::nextUploadRequestId()
{
    // With 41 stored, 42 is saved and returned. Reading, adding and saving under one hold keeps
    // two programs from getting the same number.
    Hold hold(lockFilePath());
    read_datastore(QByteArray(m_file.read().c_str()));
    const QString stored = m_text[F_LAST_REQ_ID] ? *m_text[F_LAST_REQ_ID] : QStringLiteral("0");
    int value = 0;
    try {
        // The cast accepts nothing but a whole number in int range: empty text, or digits with a
        // blank beside them, throws and leads to a restart at 0, so the next number is 1.
        value = boost::lexical_cast<int>(stored.toStdString());
    } catch (const boost::bad_lexical_cast&) {
        printInvalidInput();
        std::cout << std::endl << boost::current_exception_diagnostic_information() << std::endl;
        // A counter that does not parse is started again, so calls do not fail for ever.
        value = 0;
    }
    // Adding as unsigned avoids signed overflow, which is undefined: 2147483647 wraps to
    // -2147483648 and the counter goes on.
    const int next = static_cast<int>(static_cast<unsigned int>(value) + 1u);
    m_text[F_LAST_REQ_ID] = numberToText(next);
    // After a failed write the file still has the old number, so the next caller would be given
    // this same one.
    if (!save_datastore())
        return QByteArray();
    return numberToPaddedText(next);
}

} // namespace corvane
