#ifndef SELKOR_DEFAULTFOLDER_H
#define SELKOR_DEFAULTFOLDER_H

#include <QByteArray>
#include <QString>

// Names and rules of the default upload folder shared by the sign-in listing
// and the folder dialog.
namespace DefaultFolder {
inline QString name()
{
    return QStringLiteral("Quovra Tandro");
}
inline QString rootName()
{
    return QStringLiteral("My Files");
}
inline QByteArray rootKey()
{
    return QByteArrayLiteral("myfiles");
}
inline QString path()
{
    return rootName() + QLatin1Char('/') + name();
}
// A key as it is stored: its text up to the first NUL byte.
QString keyText(const QByteArray& key);
// True when the user has picked a default folder other than "Quovra Tandro";
// such a choice is never replaced behind the user's back.
bool userChoseAnotherFolder();
} // namespace DefaultFolder

#endif
