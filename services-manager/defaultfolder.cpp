/*
 * Turns stored folder keys into text and tells whether the registry holds a default folder that
 * differs from the recommended path.
 */
#include "services-manager/defaultfolder.h"

#include "corvane/settings/registry.h"

namespace DefaultFolder {

QString keyText(const QByteArray& key)
{
    const int nul = key.indexOf('\0');
    return QString::fromLatin1(nul < 0 ? key : key.left(nul));
}

bool userChoseAnotherFolder()
{
    const QString chosen = corvane::registry().get_default_folder_path();
    return !chosen.isEmpty() && chosen != path();
}

} // namespace DefaultFolder
