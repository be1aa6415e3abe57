#pragma once

class QLabel;
class QString;
class QTreeWidget;
class QTreeWidgetItem;

// What both folder dialogs (the destination folder's and the default
// folder's) do alike with their folder trees.
namespace corvane {

// Sorts a folder tree that was just (re)built and makes `current` its
// highlighted folder. A rebuild (a late listing, a refresh) gives the scroll
// position of the tree it replaces in `keptScroll`: the rows stay where the
// user sees them, so the next click lands on the folder under the pointer.
// Only the first build (`keptScroll` < 0) centres the folder.
void placeFolderTree(QTreeWidget* tree, QTreeWidgetItem* current, int keptScroll);

// The folder that a row of a folder tree stands for: the row itself, or, for
// the placeholder "..." of a folder not listed yet, the folder that holds it.
// Null for a row that is no folder ("Retrieving folders..."). Folder rows
// carry the folder's key in columns 1 and 2, the others nothing.
QTreeWidgetItem* folderChoice(QTreeWidgetItem* row);

// A listing failed: `message` shows `text` in place of the busy sign, on a
// panel sized to it, over the tree, which is no longer greyed by `backdrop`.
// Showing the busy sign again clears the label's style sheet.
void showFolderListingFailure(QLabel* message, QLabel* backdrop, const QString& text);

} // namespace corvane
