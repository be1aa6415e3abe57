#ifndef DRAXLE_USERINFO_H
#define DRAXLE_USERINFO_H

#include <QDate>
#include <QMetaType>
#include <QString>

// The account information the session upkeep obtains and the batch scheduler
// uses for its size limit. Registered as "UserInfo" and "s_UserStorageInfo_t".
struct UserInfo {
    enum AccountLevel { LevelUnknown = 0, LevelNonPro = 1, LevelPro = 2, LevelProOwnLimit = 3 };
    static constexpr qint64 DefaultMaxFileSize = 209715300; // 200 MiB + 100 bytes
    static constexpr qint64 ProMaxFileSize = 10737418340LL; // 10 GiB + 100 bytes

    QString text;
    qint64 maxFileSize = DefaultMaxFileSize;
    qint64 secondSize = -1;
    int accountLevel = LevelUnknown; // an AccountLevel
    QDate date;
};

typedef UserInfo s_UserStorageInfo_t;

Q_DECLARE_METATYPE(UserInfo)

#endif
