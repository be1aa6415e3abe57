#ifndef CORVANE_DEFAULTFOLDER_H
#define CORVANE_DEFAULTFOLDER_H

#include "corvane/settings/registry.h"

#include <QByteArray>
#include <QString>

namespace corvane {

// The account's default upload folder: where an upload goes when it names no
// folder. It is "Quovra Tandro" at the top of the account's files unless the
// user chose another one. Its settings ("Default Folder", "Default Folder
// Upload Key", "Default Folder Path", "Default Folder Selected", "Default
// Folder Upload Path") are written here and nowhere else, so that a change
// of account, a choice of the user and a folder made again always leave them
// in agreement.
//
// Like the settings store it caches nothing: make one where it is needed.
class DefaultFolder {
public:
    // The stock default folder and the account's top.
    static QString name(); // "Quovra Tandro"
    static QString rootName(); // "My Files"
    static QByteArray rootKey(); // "myfiles"
    static QString stockPath(); // "My Files/Quovra Tandro"
    // A key as it is stored: its text up to the first NUL byte.
    static QString keyText(const QByteArray& key);

    // The stored path, the stock path when none is stored.
    QString path() const;
    // The stored keys; empty when none is stored.
    QString folderKey() const;
    QString uploadKey() const;
    // True when the user chose a folder other than "Quovra Tandro": such a
    // choice is never replaced behind the user's back.
    bool userChoseAnotherFolder() const;

    // The user made a folder the default.
    void choose(const QString& path, const QString& folderKey, const QString& uploadKey);
    // The user chose a folder for the uploads in hand only (the folder
    // question of an upload); the default stays, the folder is offered first
    // the next time.
    void chooseForUpload(const QString& path, const QString& folderKey);

    enum AdoptWhen { Always, OnlyWhenUnset };
    // "Quovra Tandro" was found or made at the account's top: it becomes the
    // default when no key is stored; otherwise it takes the default's keys
    // unless the user chose another folder (or always stays out with
    // OnlyWhenUnset). True when it was stored.
    bool adoptStock(const QString& folderKey, const QString& uploadKey, AdoptWhen when = Always);

    // The stored default folder (key goneKey) no longer exists on the
    // service, and "Quovra Tandro" was made again (or found) in its place: it
    // becomes the default, and takes the place of the gone folder where the
    // folder question remembered it. False, and nothing stored, when the
    // default is no longer the gone folder (the user chose another meanwhile).
    bool replaceGone(const QString& goneKey, const QString& folderKey, const QString& uploadKey);

    // Another account is signed in (or none): nothing of the old account's
    // folders stays. The default is the stock folder again, without a key, so
    // that the first upload to it finds or makes "Quovra Tandro" in the new
    // account; the folders the folder tree kept open are forgotten too.
    void resetForNewAccount();

    // The folder the folder tree selects first: the one chosen last, else
    // the default (which is then remembered as chosen). Empty when neither
    // is known.
    QString preselectedKey();

    // An upload path an older version never stored: the default path.
    void fillUploadPath();

private:
    static bool isUnset(const QString& key);
    registry m_settings;
};

} // namespace corvane

#endif
