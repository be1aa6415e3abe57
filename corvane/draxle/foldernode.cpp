/*
 * Builds a record from listing values; hasParent and parentKey keep their defaults until set.
 */
#include "corvane/draxle/foldernode.h"

FolderNode::FolderNode(const QString& name, const QByteArray& folderKey, int folderCount, int parentId)
    : m_name(name)
    , m_folderKey(folderKey)
    , m_parentId(parentId)
    , m_folderCount(folderCount)
{
}
