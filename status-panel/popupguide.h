#ifndef POPUPGUIDE_H
#define POPUPGUIDE_H

#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>

class QWidget;
class VoidTracker;
class draggable_popup;

// Places the status window and the completion popups in columns inside the
// screen's available area, starting in the corner the desktop panel leaves
// free, clear of void areas: screen areas that other windows of the suite
// cover (sent by message) and windows the user dragged away (followed by a
// VoidTracker). Changes are debounced by 150 ms; moves glide over the
// animation duration in 20 ms steps.
//
// Columns form a snake: the first column grows from the corner, each next
// one stands beside it away from the screen edge and grows the other way,
// all within the band of the first column's height.
class PopupGuide : public QObject {
    Q_OBJECT
public:
    PopupGuide(int margin, int spacing, int screen, int duration, int fromRight, int firstFromBottom, int alignment,
               QObject* parent = nullptr);
    ~PopupGuide() override;

    void addWidget(QWidget* w);
    // A window that goes with a managed one (the status window's queue):
    // while it shows, the other windows keep out of its way; its owner, which
    // it sits against, is not pushed by it.
    void addCompanion(QWidget* companion, QWidget* owner);

    // What the tests and the status window read.
    QList<QWidget*> managedWindows() const;
    QPoint targetOf(QWidget* w) const;
    QMap<QString, QRect> voidAreas() const { return m_voidAreas; }
    int trackerCount() const { return m_trackers.size(); }
    QRect area() const;
    bool isAnimating() const { return m_animating; }

public Q_SLOTS:
    void repositionWidgets();
    void repositionWidgetsWithBuffer();
    void releaseAndMakeVoid(QWidget* w);
    void releaseAndMakeVoid(draggable_popup* w);
    void setVoidArea(QByteArray name, QRect area);
    void raiseAllPopUp();
    void closeButtonClicked(QWidget* w);
    void doRepositions();
    void voidWindowChange(QString key, QRect area);
    void voidWindowRemove(QString key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct ManagedWindow {
        QWidget* window = nullptr;
        QPoint target;
        QPoint start;
        QPoint distance;
        bool placeEvenHidden = false;
    };

    void removeWidget(QObject* w);
    void computeLayout();
    int placeColumn(QList<int>& column, int alternation, int tallest, int xOffset, int& columnWidth, int& bottom,
                    int& placedFlag);
    QPoint slotPosition(QWidget* w, int xOffset, int right, int top, int parity) const;
    void prepareAnimation();
    QString randomKey(int length);
    void trackVoidWindow(QWidget* w, const QString& key);
    void dropTracker(const QString& key);

    QList<ManagedWindow> m_windows;
    int m_margin;
    int m_spacing;
    int m_screen;
    bool m_animating = false;
    int m_duration;
    QElapsedTimer m_animationClock;
    QMap<QString, QPointer<VoidTracker>> m_trackers;
    QMap<QString, QRect> m_voidAreas;
    QMap<QString, QPointer<QWidget>> m_voidOwners; // void areas that leave one window alone
    int m_instance;
    int m_keyCounter = 0;
    int m_fromRight;
    int m_firstFromBottom;
    int m_alignment;
    QTimer m_animationTimer;
    QTimer m_debounceTimer;
    QPoint m_lastPlaced;
    QRect m_area; // the area of the layout being computed
};

#endif
