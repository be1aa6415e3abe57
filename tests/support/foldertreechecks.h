// What the folder dialogs' tests read and do in a folder tree, as the user
// sees it: the highlight, the row shown at a height of the view, and a click
// on a row that must neither move the list nor highlight another row.
#ifndef QV_TESTS_SUPPORT_FOLDERTREECHECKS_H
#define QV_TESTS_SUPPORT_FOLDERTREECHECKS_H

#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>

namespace FolderTreeChecks {

// The item the user sees highlighted, and the only one.
inline QString highlighted(QTreeWidget* tree)
{
    const QList<QTreeWidgetItem*> selected = tree->selectedItems();
    return selected.size() == 1 ? selected.first()->text(0) : QStringLiteral("<%1 selected>").arg(selected.size());
}

// The row shown at that height of the view (0 top, 1 bottom).
inline QTreeWidgetItem* rowAt(QTreeWidget* tree, double height)
{
    return tree->itemAt(QPoint(60, int(tree->viewport()->height() * height)));
}

// Clicks the row where it is shown: it becomes the highlighted and current
// row, and the list stays where it was. A failure is the running test's
// (QTest::currentTestFailed()).
inline void clickInPlace(QTreeWidget* tree, QTreeWidgetItem* target)
{
    const QString name = target->text(0);
    const QRect place = tree->visualItemRect(target);
    const int scrolled = tree->verticalScrollBar()->value();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, place.center());
    QCOMPARE(highlighted(tree), name);
    QCOMPARE(tree->currentItem()->text(0), name);
    QCOMPARE(tree->verticalScrollBar()->value(), scrolled);
    QCOMPARE(tree->visualItemRect(target), place);
}

} // namespace FolderTreeChecks

#endif
