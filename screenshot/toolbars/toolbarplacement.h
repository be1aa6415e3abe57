#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

// Where the action toolbar (file name and output buttons) and the edit toolbar
// (tools and colour) go around a selection. Prefers a corner of the selection where
// both fit outside it on one screen, then a side where one fits outside and the
// other goes inside, and finally puts both inside its bottom-right corner. Screen
// edges are corrected edge by edge. All rectangles in desktop coordinates.
class ToolbarPlacement {
public:
    enum ToolbarType { ActionToolbar = 0, EditToolbar = 1 };
    enum Corner { NoCorner = 0, BottomRight = 1, BottomLeft = 2, TopRight = 3, TopLeft = 4 };
    enum Side { NoSide = 0, Right = 1, Bottom = 2, Left = 3, Top = 4 };
    enum Edge { NoEdge = 0, TopEdge = 1, BottomEdge = 2, RightEdge = 3, LeftEdge = 4 };
    enum Strategy { InsideSelection = 0, AtCorner = 1, AtSide = 2 };

    // frame: the selection's frame, or the selection itself when it has none.
    ToolbarPlacement(const QList<QRect>& screens, const QRect& selection, const QRect& frame, const QSize& actionSize,
                     const QSize& editSize);

    Strategy place();
    QPoint actionPos() const { return m_action; }
    QPoint editPos() const { return m_edit; }

    int preferredCorner() const;
    int preferredSide() const;
    QRect proposedAtCorner(int corner, int type) const;
    QRect proposedAtSide(int side, int type) const;
    int checkScreenEdgeCollision(const QRect& r);

private:
    int usableCornerFound();
    int usableSideFound();
    void placeInsideSelectionArea();
    void placeBoth(const QRect& action, const QRect& edit);
    void adjustToolbarPosition(const QRect& r, int edge, int type);
    bool toolbarsIntersect() const;
    // The screen a corner of the selection lies on; when a toolbar would straddle
    // two screens it is pulled back to this one's edge.
    QRect screenHolding(const QPoint& p) const;
    QSize sizeOf(int type) const;

    QList<QRect> m_screens;
    QRect m_s;
    QRect m_f;
    QSize m_actionSize;
    QSize m_editSize;
    QPoint m_action;
    QPoint m_edit;
    bool m_severalScreens = false;
};
