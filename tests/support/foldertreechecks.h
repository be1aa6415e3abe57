// What the folder dialogs' tests read and do in a folder tree, as the user
// sees it: the highlight, the row shown at a height of the view, a click on a
// row that must neither move the list nor highlight another row, and opening
// a folder by pointer or keys.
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

// Makes `target` the current row with the arrow keys, as the user does.
inline bool moveTo(QTreeWidget* tree, QTreeWidgetItem* target)
{
    tree->setFocus();
    for (int i = 0; i < 200 && tree->currentItem() && tree->currentItem() != target; ++i) {
        const bool down = tree->visualItemRect(target).top() > tree->visualItemRect(tree->currentItem()).top();
        QTest::keyClick(tree, down ? Qt::Key_Down : Qt::Key_Up);
    }
    return tree->currentItem() == target;
}

// Opens a folder as the user does, `how` being "arrow" (a click on its expand
// indicator, at the row's left), "double-click" (on its name) or "keys" (the
// arrow keys up or down to it, then Right). A folder shown open with its
// "..." inside is closed first the same way (Left for the keys). The row is
// brought into view first, as the user's scrolling would.
inline void openFolder(QTreeWidget* tree, QTreeWidgetItem* folder, const QString& how)
{
    auto toggle = [&] {
        tree->scrollToItem(folder);
        const QRect place = tree->visualItemRect(folder);
        if (how == QLatin1String("arrow")) {
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                              QPoint(place.left() - tree->indentation() / 2, place.center().y()));
        } else if (how == QLatin1String("double-click")) {
            // As the window system delivers one: press, release, then a second
            // press that is also a double click, and its release.
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, place.center());
            QTest::mousePress(tree->viewport(), Qt::LeftButton, Qt::NoModifier, place.center());
            QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, place.center());
            QTest::mouseRelease(tree->viewport(), Qt::LeftButton, Qt::NoModifier, place.center());
        } else {
            QVERIFY(moveTo(tree, folder));
            QTest::keyClick(tree, folder->isExpanded() ? Qt::Key_Left : Qt::Key_Right);
        }
    };
    if (folder->isExpanded())
        toggle();
    QVERIFY(!folder->isExpanded());
    toggle();
    QVERIFY(folder->isExpanded());
}

// What a check sees once the event loop has turned: a list or a highlight
// that moves a moment after the user's doing must fail it.
inline void letEventsRun()
{
    QTest::qWait(50);
}

// With QV_SHOT_DIR set, saves what the dialog shows as
// <dir>/<name>-<data tag>.png, for a look at it.
inline void saveShot(QWidget* dialog, const QString& name)
{
    const QString dir = qEnvironmentVariable("QV_SHOT_DIR");
    if (dir.isEmpty())
        return;
    QString tag = QString::fromLatin1(QTest::currentDataTag());
    tag.replace(QLatin1Char(' '), QLatin1Char('-')).remove(QLatin1Char(','));
    dialog->grab().save(dir + QLatin1Char('/') + name + QLatin1Char('-') + tag + QStringLiteral(".png"));
}

} // namespace FolderTreeChecks

#endif
