/*
 * Computes two toolbar positions from plain rectangles, without touching widgets. place() tries
 * its strategies in turn; each one picks a corner or side, proposes a rectangle per toolbar,
 * corrects these against the screen edges and then resolves straddled screens and overlap. The
 * results gather in m_action and m_edit, which later steps read and overwrite, so the order of the
 * steps matters. QRect's right() and bottom() name the last pixel inside, which explains the +1
 * terms.
 */
#include "screenshot/toolbars/toolbarplacement.h"

ToolbarPlacement::ToolbarPlacement(const QList<QRect>& screens, const QRect& selection, const QRect& frame,
                                   const QSize& actionSize, const QSize& editSize)
    : m_screens(screens)
    , m_s(selection)
    , m_f(frame)
    , m_actionSize(actionSize)
    , m_editSize(editSize)
{
}

ToolbarPlacement::Strategy ToolbarPlacement::place()
{
    // NoCorner and NoSide are 0, so the returned code doubles as a success flag.
    if (usableCornerFound())
        return AtCorner;
    if (usableSideFound())
        return AtSide;
    placeInsideSelectionArea();
    return InsideSelection;
}

QSize ToolbarPlacement::sizeOf(int type) const
{
    if (type == ActionToolbar)
        return m_actionSize;
    if (type == EditToolbar)
        return m_editSize;
    return QSize(0, 0);
}

// Goes through the screens in list order and, on each, the corners bottom right, bottom left, top
// right, top left. A corner counts when it and the point one edit width and one action height
// further out lie on the same screen. With a 1920x1080 screen at the origin, a selection at
// 100,100 of 400x300, an edit width of 46 and an action height of 41, 499,399 and 545,440 are both
// inside, and 499 is at least 200, so the result is BottomRight.
int ToolbarPlacement::preferredCorner() const
{
    const int ew = m_editSize.width(), ah = m_actionSize.height();
    const int halfW = m_s.width() / 2;
    for (int i = 0; i < m_screens.size(); ++i) {
        const QRect& s = m_screens.at(i);
        const bool first = (i == 0);
        if (s.contains(m_s.right(), m_s.bottom()) && s.contains(m_s.right() + ew, m_s.bottom() + ah)
            && m_s.right() - s.left() >= halfW)
            return BottomRight;
        if (s.contains(m_s.left(), m_s.bottom()) && s.contains(m_s.left() - ew, m_s.bottom() + ah)
            && (s.width() - m_s.left() > halfW || first))
            return BottomLeft;
        if (s.contains(m_s.right(), m_s.top()) && s.contains(m_s.right() + ew, m_s.top() - ah)
            && m_s.right() - s.left() >= halfW)
            return TopRight;
        if (s.contains(m_s.left(), m_s.top()) && s.contains(m_s.left() - ew, m_s.top() - ah)
            && (s.width() - m_s.left() > halfW || first))
            return TopLeft;
    }
    return NoCorner;
}

// Needs room in one direction only, which is why it can succeed where no corner did. The order on
// each screen is right, bottom, left, top.
int ToolbarPlacement::preferredSide() const
{
    const int ew = m_editSize.width(), ah = m_actionSize.height();
    for (const QRect& s : m_screens) {
        if (s.contains(m_s.right(), m_s.bottom()) && s.contains(m_s.right() + ew, m_s.bottom())
            && m_s.right() - s.left() > m_s.width() / 2)
            return Right;
        if (s.contains(m_s.right(), m_s.bottom()) && s.contains(m_s.right(), m_s.bottom() + ah))
            return Bottom;
        if (s.contains(m_s.left(), m_s.top()) && s.contains(m_s.left() - ew, m_s.top()))
            return Left;
        if (s.contains(m_s.left(), m_s.top()) && s.contains(m_s.left(), m_s.top() - ah))
            return Top;
    }
    return NoSide;
}

QRect ToolbarPlacement::proposedAtCorner(int corner, int type) const
{
    if (type != ActionToolbar && type != EditToolbar)
        return QRect();
    const QSize sz = sizeOf(type);
    const int aw = m_actionSize.width(), ah = m_actionSize.height();
    const int ew = m_editSize.width(), eh = m_editSize.height();
    const bool edit = (type == EditToolbar);
    QPoint p(0, 0);
    switch (corner) {
    // The two toolbars meet at the frame's corner without overlapping. For a frame ending at
    // 501,401 and sizes 286x41 and 46x195, the action toolbar starts at 215,401 and covers columns
    // 215 to 500, while the edit toolbar starts at 501,206 and covers rows 206 to 400.
    case BottomRight: p = edit ? QPoint(m_f.right(), m_f.bottom() - eh) : QPoint(m_f.right() - aw, m_f.bottom()); break;
    case BottomLeft: p = edit ? QPoint(m_f.left() - ew, m_f.bottom() - eh) : QPoint(m_f.left(), m_f.bottom()); break;
    case TopRight: p = edit ? QPoint(m_f.right(), m_f.top()) : QPoint(m_f.right() - aw, m_f.top() - ah); break;
    case TopLeft: p = edit ? QPoint(m_f.left() - ew, m_f.top()) : QPoint(m_f.left(), m_f.top() - ah); break;
    default: break;
    }
    return QRect(p, sz);
}

QRect ToolbarPlacement::proposedAtSide(int side, int type) const
{
    if (type != ActionToolbar && type != EditToolbar)
        return QRect();
    const QSize sz = sizeOf(type);
    const int aw = m_actionSize.width(), ah = m_actionSize.height();
    const int ew = m_editSize.width(), eh = m_editSize.height();
    const bool edit = (type == EditToolbar);
    QPoint p(0, 0);
    switch (side) {
    // The toolbar that goes outside is measured from the frame m_f, the one inside from the
    // selection m_s. Right and Left put the edit toolbar outside; Bottom and Top put the action
    // toolbar there.
    case Right: p = edit ? QPoint(m_f.right(), m_f.bottom() - eh) : QPoint(m_s.right() - aw, m_s.bottom() - ah); break;
    case Bottom: p = edit ? QPoint(m_s.right() - ew, m_s.bottom() - eh) : QPoint(m_f.right() - aw, m_f.bottom()); break;
    case Left: p = edit ? QPoint(m_f.left() - ew, m_f.bottom() - eh) : QPoint(m_s.left(), m_s.bottom() - ah); break;
    case Top: p = edit ? QPoint(m_s.right() - ew, m_s.top()) : QPoint(m_f.right() - aw, m_f.top() - ah); break;
    default: break;
    }
    return QRect(p, sz);
}

int ToolbarPlacement::checkScreenEdgeCollision(const QRect& r)
{
    if (m_screens.isEmpty())
        return TopEdge;
    // The corner flags are merged over all screens, so a toolbar lying across two adjoining
    // screens can have every corner covered and report no edge. The count of touched screens is
    // what reveals the straddling.
    bool tl = false, tr = false, br = false, bl = false;
    int touched = 0;
    for (const QRect& s : m_screens) {
        const bool a = s.contains(r.left(), r.top()), b = s.contains(r.right(), r.top());
        const bool c = s.contains(r.right(), r.bottom()), d = s.contains(r.left(), r.bottom());
        tl |= a;
        tr |= b;
        br |= c;
        bl |= d;
        if (a || b || c || d)
            ++touched;
    }
    // Only ever set here; the callers clear it before placing, so it speaks for both toolbars
    // together.
    if (touched > 1)
        m_severalScreens = true;
    // The tests run in a fixed order and the first match wins. On a single 1920x1080 screen at the
    // origin, a toolbar over columns -50 to 235 in mid-height has only its right corners covered,
    // passes the first three tests and gives LeftEdge.
    if (!tl && !tr)
        return TopEdge;
    if (tl && !tr)
        return br ? NoEdge : RightEdge;
    if (!bl && !br)
        return BottomEdge;
    if (!tl && !bl)
        return LeftEdge;
    return NoEdge;
}

// Without a collision the proposal is taken as it is. Otherwise the edge decides which position is
// written, whatever toolbar was tested, and the new coordinate comes from the frame, not the
// screen.
void ToolbarPlacement::adjustToolbarPosition(const QRect& r, int edge, int type)
{
    const int aw = m_actionSize.width(), eh = m_editSize.height();
    switch (edge) {
    case NoEdge:
        if (type == ActionToolbar)
            m_action = r.topLeft();
        else if (type == EditToolbar)
            m_edit = r.topLeft();
        break;
    case TopEdge: m_edit = QPoint(r.left(), m_f.top()); break;
    // Aligns the last rows: frame bottom 401 and height 195 give y 207, covering rows 207 to 401.
    case BottomEdge: m_edit = QPoint(r.left(), m_f.bottom() + 1 - eh); break;
    case RightEdge:
        m_action = QPoint(m_f.right() + 1 - aw, r.top());
        m_edit = QPoint(r.left(), m_f.top());
        break;
    case LeftEdge: m_action = QPoint(m_f.left(), r.top()); break;
    default: break;
    }
}

void ToolbarPlacement::placeBoth(const QRect& action, const QRect& edit)
{
    // The action toolbar goes first because its correction may write m_edit; the edit toolbar's
    // own result then replaces that where it sets one.
    adjustToolbarPosition(action, checkScreenEdgeCollision(action), ActionToolbar);
    adjustToolbarPosition(edit, checkScreenEdgeCollision(edit), EditToolbar);
}

bool ToolbarPlacement::toolbarsIntersect() const
{
    // Rectangles that merely touch share no pixel and do not count as intersecting.
    return QRect(m_edit, m_editSize).intersects(QRect(m_action, m_actionSize));
}

int ToolbarPlacement::usableCornerFound()
{
    m_severalScreens = false;
    const int k = preferredCorner();
    if (k == NoCorner)
        return k;
    placeBoth(proposedAtCorner(k, ActionToolbar), proposedAtCorner(k, EditToolbar));
    const int aw = m_actionSize.width(), ew = m_editSize.width();
    if (k == BottomRight || k == TopRight) {
        // At a right corner the action toolbar extends leftwards, so it is pulled to the left edge
        // of the screen holding the corner. If that edge is 1920, it covers 1920 to 2205, and an
        // overlapping edit toolbar moves to 2206.
        if (m_severalScreens)
            m_action.setX(screenHolding(QPoint(m_s.right(), k == BottomRight ? m_s.bottom() : m_s.top())).left());
        if (toolbarsIntersect())
            m_edit.setX(m_action.x() + aw);
    } else {
        // The mirror case: on a screen ending at column 1919 a 286 wide toolbar starts at 1634,
        // and an overlapping edit toolbar of width 46 moves to 1588.
        if (m_severalScreens && m_screens.size() > 1)
            m_action.setX(screenHolding(QPoint(m_s.left(), k == BottomLeft ? m_s.bottom() : m_s.top())).right() + 1
                          - aw);
        if (toolbarsIntersect())
            m_edit.setX(m_action.x() - ew);
    }
    return k;
}

int ToolbarPlacement::usableSideFound()
{
    m_severalScreens = false;
    const int k = preferredSide();
    if (k == NoSide)
        return k;
    placeBoth(proposedAtSide(k, ActionToolbar), proposedAtSide(k, EditToolbar));
    const int aw = m_actionSize.width(), ah = m_actionSize.height(), eh = m_editSize.height();
    // Unlike at the corners, overlap is resolved vertically by moving the edit toolbar; the action
    // toolbar stays where it is.
    switch (k) {
    case Bottom:
        if (toolbarsIntersect())
            m_edit.setY(m_action.y() + ah);
        break;
    case Right:
        if (m_severalScreens)
            m_action.setX(screenHolding(QPoint(m_s.right(), m_s.bottom())).left());
        if (toolbarsIntersect())
            m_edit.setY(m_edit.y() - ah);
        break;
    case Left:
        if (m_severalScreens && m_screens.size() > 1)
            m_action.setX(screenHolding(m_s.topLeft()).right() + 1 - aw);
        if (toolbarsIntersect())
            m_edit.setY(m_edit.y() - ah);
        break;
    case Top:
        if (toolbarsIntersect())
            m_edit.setY(m_action.y() - eh);
        break;
    }
    return k;
}

QRect ToolbarPlacement::screenHolding(const QPoint& p) const
{
    for (const QRect& s : m_screens) {
        if (s.contains(p))
            return s;
    }
    // A point on no screen falls back to the first one; the emptiness check is needed because
    // first() requires a non-empty list.
    return m_screens.isEmpty() ? QRect() : m_screens.first();
}

void ToolbarPlacement::placeInsideSelectionArea()
{
    // The last resort does no screen test, so it always gives a result. For a selection ending at
    // 499,399 the action toolbar starts at 213,358 and the edit toolbar stands on top of it at
    // 453,163.
    m_action = QPoint(m_s.right() - m_actionSize.width(), m_s.bottom() - m_actionSize.height());
    m_edit = QPoint(m_s.right() - m_editSize.width(), m_action.y() - m_editSize.height());
}
