/*
 * Reads and writes the settings that say where uploads go, in two groups: the default folder
 * (path, folder key, upload key) and the folder last chosen for an upload (selected key, upload
 * path). adoptStock and replaceGone test the old values first, since a missing key or a path other
 * than the stock one decides what may be replaced. The settings are written one by one, so the
 * order of reads and writes matters.
 */
#include "corvane/settings/defaultfolder.h"

#include "corvane/log/log.h"
#include "corvane/settings/data_store.h"

#include <QFile>
#include <QFileInfo>

#include <exception>

namespace corvane {

QString DefaultFolder::name()
{
    return QStringLiteral("Quovra Tandro");
}

QString DefaultFolder::rootName()
{
    return QStringLiteral("My Files");
}

QByteArray DefaultFolder::rootKey()
{
    return QByteArrayLiteral("myfiles");
}

QString DefaultFolder::stockPath()
{
    return rootName() + QLatin1Char('/') + name();
}

QString DefaultFolder::keyText(const QByteArray& key)
{
    const int nul = int(key.indexOf('\0'));
    return QString::fromLatin1(nul < 0 ? key : key.left(nul));
}

bool DefaultFolder::isUnset(const QString& key)
{
    // A key never stored reads as the failure text.
    return key.isEmpty() || key == QLatin1String(registry::FAILED_DEFAULT_FOLDER);
}

QString DefaultFolder::path() const
{
    const QString stored = m_settings.get_default_folder_path();
    return stored.isEmpty() ? stockPath() : stored;
}

QString DefaultFolder::folderKey() const
{
    const QString key = m_settings.get_default_folder();
    return isUnset(key) ? QString() : key;
}

QString DefaultFolder::uploadKey() const
{
    const QString key = m_settings.get_default_folder_upload_key();
    return isUnset(key) ? QString() : key;
}

// The test compares path texts, so an empty stored path counts as the stock folder.
bool DefaultFolder::userChoseAnotherFolder() const
{
    return path() != stockPath();
}

void DefaultFolder::choose(const QString& path, const QString& folderKey, const QString& uploadKey)
{
    m_settings.set_default_folder_path(path);
    // Both paths get the same text; replaceGone later uses this match to tell that the upload path
    // meant the default folder.
    m_settings.set_default_folder_upload_path(path);
    m_settings.set_default_folder(folderKey);
    m_settings.set_default_folder_upload_key(uploadKey);
    m_settings.set_default_folder_selected(folderKey);
}

void DefaultFolder::chooseForUpload(const QString& path, const QString& folderKey)
{
    m_settings.set_default_folder_selected(folderKey);
    m_settings.set_default_folder_upload_path(path);
}

bool DefaultFolder::adoptStock(const QString& folderKey, const QString& uploadKey, AdoptWhen when)
{
    if (folderKey.isEmpty())
        return false;
    // A path stored without a key names no folder an upload can reach.
    const bool unset = isUnset(m_settings.get_default_folder()) && isUnset(m_settings.get_default_folder_upload_key());
    // A key counts as stored when either of the two is there. With a key and the path "My
    // Files/Work" the call stops here; the same path without keys passes, and the next step
    // replaces it by the stock path.
    if (!unset && (when == OnlyWhenUnset || userChoseAnotherFolder()))
        return false;
    if ((unset && userChoseAnotherFolder()) || m_settings.get_default_folder_path().isEmpty())
        m_settings.set_default_folder_path(stockPath());
    m_settings.set_default_folder(folderKey);
    m_settings.set_default_folder_upload_key(uploadKey.isEmpty() ? folderKey : uploadKey);
    return true;
}

bool DefaultFolder::replaceGone(const QString& goneKey, const QString& folderKey, const QString& uploadKey)
{
    // The parameters hide the methods of the same name, hence this->. A match with either stored
    // key is enough.
    const QString storedFolder = this->folderKey();
    if (goneKey.isEmpty() || folderKey.isEmpty() || (this->uploadKey() != goneKey && storedFolder != goneKey))
        return false;
    // Must be read before the settings below change, as path() would then return the stock path
    // and the upload path of the gone folder would not be recognised.
    const QString gonePath = path();
    const QString selected = m_settings.get_default_folder_selected();
    // A different folder picked through chooseForUpload stays selected: with default A and
    // selected B, losing A leaves B.
    if (isUnset(selected) || selected == goneKey || selected == storedFolder)
        m_settings.set_default_folder_selected(folderKey);
    const QString uploadPath = m_settings.get_default_folder_upload_path();
    if (uploadPath.isEmpty() || uploadPath == gonePath)
        m_settings.set_default_folder_upload_path(stockPath());
    m_settings.set_default_folder(folderKey);
    m_settings.set_default_folder_upload_key(uploadKey.isEmpty() ? folderKey : uploadKey);
    m_settings.set_default_folder_path(stockPath());
    return true;
}

void DefaultFolder::resetForNewAccount()
{
    // Empty keys read back empty (not as the failure text): "no folder yet".
    m_settings.set_default_folder(QString());
    m_settings.set_default_folder_upload_key(QString());
    m_settings.set_default_folder_selected(QString());
    m_settings.set_default_folder_path(stockPath());
    m_settings.set_default_folder_upload_path(stockPath());

    const QString dataPath = m_settings.get_user_data_path();
    // The folders the folder tree kept open are keys of the old account.
    const QString accountFile = dataPath + QStringLiteral("/.datastore");
    // Opening a data_store creates a missing file, so this test keeps the reset from making one.
    if (QFileInfo::exists(accountFile)) {
        try {
            data_store store(QFile::encodeName(accountFile).toStdString(), false);
            if (!store.get_folder_key().isEmpty() && !store.set_folder_key(QString()))
                log::warning(__FILE__, __LINE__, QStringLiteral("Could not forget the expanded folders"));
        } catch (const std::exception& e) {
            // The store throws when its lock cannot be taken. The settings above are already
            // reset, so this is logged and the reset goes on.
            log::warning(__FILE__, __LINE__, QStringLiteral("Could not forget the expanded folders"),
                         QString::fromLocal8Bit(e.what()));
        }
    }
    // An older version's record of the default folder.
    QFile::remove(dataPath + QStringLiteral("/defaultfolder.dat"));
}

QString DefaultFolder::preselectedKey()
{
    const QString selected = m_settings.get_default_folder_selected();
    if (!isUnset(selected))
        return selected;
    const QString key = folderKey();
    if (!key.isEmpty())
        m_settings.set_default_folder_selected(key);
    return key;
}

void DefaultFolder::fillUploadPath()
{
    // Copies the stored path, not path(), so when that is empty too the upload path stays empty,
    // which replaceGone treats like the gone folder.
    if (m_settings.get_default_folder_upload_path().isEmpty())
        m_settings.set_default_folder_upload_path(m_settings.get_default_folder_path());
}

} // namespace corvane
