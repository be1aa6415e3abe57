/*
 * A widget whose whole look follows from a picture, fixed at construction, and the latest message
 * with its alignment and colour.
 */
#ifndef QV_TARVIK_QVSPLASHSCREEN_H
#define QV_TARVIK_QVSPLASHSCREEN_H

#include <QColor>
#include <QFrame>
#include <QPixmap>
#include <QString>

// The start-up picture with a progress line and the release number.
class QvSplashScreen : public QFrame {
    Q_OBJECT
public:
    explicit QvSplashScreen(const QPixmap& picture);
    ~QvSplashScreen() override;

    void showMessage(const QString& text, int alignment, const QColor& colour);
    QString message() const { return m_message; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_picture;
    QString m_message;
    // Holds until the first showMessage(), which replaces text, alignment and colour together.
    int m_alignment = Qt::AlignLeft | Qt::AlignBottom;
    QColor m_colour;
};

#endif
