#ifndef QV_TARVIK_DROPZONEPLACEMENT_H
#define QV_TARVIK_DROPZONEPLACEMENT_H

#include <QPoint>
#include <QRect>
#include <QSize>

// Where the drop zone goes beside the tray icon. A tray outside the available
// area (on a panel) decides the edge once and it is remembered; a tray inside it
// is measured afresh each time against the nearest side of the area.
class DropZonePlacement {
public:
    enum edge_t { EDGE_NONE = 0, EDGE_TOP = 1, EDGE_LEFT = 2, EDGE_BOTTOM = 3, EDGE_RIGHT = 4 };

    static QPoint trayCentre(const QRect& tray);
    // The zone's top-left for a tray icon at tray, on a screen whose available
    // geometry is available, for a zone of size zone.
    QPoint place(const QRect& tray, const QRect& available, const QSize& zone);

    int rememberedEdge() const { return m_edge; }

private:
    int m_edge = EDGE_NONE;
};

#endif
