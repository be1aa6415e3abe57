#include "foldertreeplacement.h"

#include <QLabel>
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

QTreeWidgetItem* folderChoice(QTreeWidgetItem* row)
{
    for (QTreeWidgetItem* item = row; item; item = item->parent()) {
        if (!item->text(2).isEmpty())
            return item;
    }
    return nullptr;
}

void showFolderListingFailure(QLabel* message, QLabel* backdrop, const QString& text)
{
    // On a panel of its own: over the rows of a tree, bare text reads as part
    // of the row it crosses.
    message->setStyleSheet(QStringLiteral("QLabel { background-color: rgb(255, 255, 255); border: 1px solid rgb(191, "
                                          "205, 228); border-radius: 3px; padding: 4px 8px; }"));
    message->setWordWrap(false);
    message->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    message->setText(text); // also ends a busy animation the label showed
    message->adjustSize();
    message->show();
    message->raise();
    backdrop->hide();
}

} // namespace corvane
