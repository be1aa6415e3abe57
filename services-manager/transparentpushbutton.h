#ifndef SELKOR_TRANSPARENTPUSHBUTTON_H
#define SELKOR_TRANSPARENTPUSHBUTTON_H

#include <QPushButton>

// A push button whose mouse presses, moves and releases also reach its parent,
// and which counts a release anywhere as a click.
class TransparentPushButton : public QPushButton {
    Q_OBJECT
public:
    explicit TransparentPushButton(QWidget* parent = nullptr);
    TransparentPushButton(const QString& text, QWidget* parent = nullptr);
    TransparentPushButton(const QIcon& icon, const QString& text, QWidget* parent = nullptr);

protected:
    bool hitButton(const QPoint& pos) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QWidget* m_parent;
};

#endif
