#ifndef FOLDERNODE_H
#define FOLDERNODE_H

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

// One folder of the account, made by FolderInfoHandler from a folder listing
// and owned by it; others hold the records by pointer.
class FolderNode {
public:
    FolderNode() = default;
    FolderNode(const QString& name, const QByteArray& folderKey, int folderCount, int parentId);

    QString name() const { return m_name; }
    QByteArray folderKey() const { return m_folderKey; }
    int parentId() const { return m_parentId; }
    int folderCount() const { return m_folderCount; }
    bool hasParent() const { return m_hasParent; }
    QByteArray parentKey() const { return m_parentKey; }
    bool hasSubfolders() const { return m_folderCount != 0; }

    void setName(const QString& name) { m_name = name; }
    void setFolderKey(const QByteArray& key) { m_folderKey = key; }
    void setParentId(int id) { m_parentId = id; }
    void setFolderCount(int count) { m_folderCount = count; }
    void setHasParent(bool hasParent) { m_hasParent = hasParent; }
    void setParentKey(const QByteArray& key) { m_parentKey = key; }

private:
    QString m_name; // display name from the listing
    QByteArray m_folderKey; // the service's key (ASCII)
    int m_parentId = 0; // sequence number within the listing that made it
    int m_folderCount = 0; // sub-folders the service reported
    bool m_hasParent = false; // true for every record made from a listing
    QByteArray m_parentKey; // the listed folder ("myfiles" for the root)
};

Q_DECLARE_METATYPE(FolderNode*)
Q_DECLARE_METATYPE(QList<FolderNode*>)

#endif
