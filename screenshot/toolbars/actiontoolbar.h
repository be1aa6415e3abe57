/*
 * Declares a toolbar whose slots relay button clicks as signals, leaving the output work to
 * whoever connects to them. The private state serves two independent jobs: the slide-in animation
 * and the tracking of whether the user has edited the name.
 */
#pragma once

#include "screenshot/overlay/childwidget.h"

class QLineEdit;
class QPushButton;

// The horizontal toolbar: the file-name box and Upload, Save, Copy, Print, Cancel.
// It slides in downwards from its placed top edge.
class ActionToolbar : public ChildWidget {
    Q_OBJECT
public:
    explicit ActionToolbar(QWidget* parent = nullptr);

    void setFileName(const QString& prompt, const QString& defaultName);
    QString fileName() const;
    void setDirty(bool dirty);
    void updateFileNameStyle();
    QLineEdit* fileNameBox() const { return m_box; }
    // Both the height set at construction and the end height of the slide.
    static constexpr int FullHeight = 41;

Q_SIGNALS:
    void uploadScreen();
    void saveScreen();
    void cancelScreen();
    void printScreen();
    void copyScreenToClipboard();

public Q_SLOTS:
    void show();
    void uploadScreenshot() { Q_EMIT uploadScreen(); }
    void saveScreenshot() { Q_EMIT saveScreen(); }
    void cancelScreenshot() { Q_EMIT cancelScreen(); }
    void printScreenshot() { Q_EMIT printScreen(); }
    void transitionStart();
    void transitionUpdate();
    void fileNameDirty(const QString& text);
    void fileNameClicked();
    void copyScreenShotToClipboard() { Q_EMIT copyScreenToClipboard(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPushButton* addButton(const char* name, const QString& tip);

    // Kept as a fraction because the pixel height is truncated; stepping from the truncated value
    // would lose progress.
    double m_current = 0;
    double m_target = FullHeight;
    double m_margin = 1.0;
    // 0 until the first selection change after a slide starts, then 1.
    int m_firstSelection = 0;
    QLineEdit* m_box;
    QString m_defaultName;
    bool m_dirty = false;
    QString m_styleSheet;
};
