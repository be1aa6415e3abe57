// The account file's decoder (corvane::data_store): the input is the whole
// file as it lies on disk (Base64 text of a small XML document), read back
// through every getter. Checked besides the sanitizers: the texts handed out
// are Latin-1, as the file's writer stores them.

#include "corvane/settings/data_store.h"
#include "fuzzsupport.h"

#include <QDir>
#include <QFile>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void checkLatin1(const QString& text)
{
    for (const QChar c : text)
        check(c.unicode() < 256);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::prepare(true);
    static const QString path = QDir::homePath() + QStringLiteral("/.datastore");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    corvane::data_store store(path.toStdString(), false);
    checkLatin1(store.get_email());
    checkLatin1(store.get_apikey());
    checkLatin1(store.get_folder_key());
    checkLatin1(store.get_folder_upload_key());
    checkLatin1(store.get_folder_name());
    checkLatin1(store.get_user_cookie());
    checkLatin1(store.get_last_file_upload_req_id());
    store.get_last_startup_timestamp();
    return 0;
}
