#pragma once

class AnnotationHandle;
class AnnotationItem;
class QGraphicsRectItem;

// The four corner handles of a rectangular annotation (frame or highlight):
// top-left, top-right, bottom-right, bottom-left, or none at all for the
// temporary item of a drawing gesture.
class CornerHandles {
public:
    CornerHandles(AnnotationHandle* tl, AnnotationHandle* tr, AnnotationHandle* br, AnnotationHandle* bl);

    // Makes the handles children of the item, which then deletes them with itself.
    void adopt(QGraphicsRectItem* item);
    bool complete() const;
    void setVisible(bool visible);

    // The item's new rectangle after handle index was dragged; the opposite corner
    // stays put and the other handles move to the new corners.
    void dragCorner(QGraphicsRectItem* item, int index);

private:
    AnnotationHandle* m_h[4];
};
