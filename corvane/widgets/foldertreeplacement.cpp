#include "foldertreeplacement.h"

#include <QScrollBar>
#include <QTreeWidget>

namespace corvane {

void placeFolderTree(QTreeWidget* tree, QTreeWidgetItem* current, int keptScroll)
{
    tree->setCurrentItem(current);
    tree->setSortingEnabled(true);
    tree->sortByColumn(0, Qt::AscendingOrder);
    if (keptScroll >= 0) {
        tree->doItemsLayout();
        tree->verticalScrollBar()->setValue(keptScroll);
        tree->scrollToItem(current, QAbstractItemView::EnsureVisible);
    } else {
        tree->scrollToItem(current, QAbstractItemView::PositionAtCenter);
    }
}

} // namespace corvane
