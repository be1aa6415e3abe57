#ifndef SELKOR_STATUSGFX_H
#define SELKOR_STATUSGFX_H

#include <QPixmap>
#include <QWidget>

class QLabel;

// The main window's big status picture: a back and a front picture chosen by a
// state (0 current, 1 working, 2 problems, 3 not current; others draw like 0).
class StatusGfx : public QWidget {
    Q_OBJECT
public:
    explicit StatusGfx(QWidget* parent = nullptr);

    void setState(int state);
    int state() const { return m_state; }

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void centreLabels();

    QPixmap m_currentBack, m_currentFront, m_workingFront, m_problemsBack, m_problemsFront, m_notCurrentBack,
        m_notCurrentFront;
    QLabel* m_back;
    QLabel* m_front;
    int m_state = 0;
};

#endif
