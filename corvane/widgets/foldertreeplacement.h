#pragma once

class QTreeWidget;
class QTreeWidgetItem;

namespace corvane {

// Sorts a folder tree that was just (re)built and makes `current` its
// highlighted folder. A rebuild (a late listing, a refresh) gives the scroll
// position of the tree it replaces in `keptScroll`: the rows stay where the
// user sees them, so the next click lands on the folder under the pointer.
// Only the first build (`keptScroll` < 0) centres the folder.
void placeFolderTree(QTreeWidget* tree, QTreeWidgetItem* current, int keptScroll);

} // namespace corvane
