#pragma once

#include <QColorDialog>

class QCheckBox;

// The colour chooser with two more choices: Fill and Frame, which say whether the
// chosen colour also fills frames and colours their outline.
class CColorDialog : public QColorDialog {
    Q_OBJECT
public:
    explicit CColorDialog(QWidget* parent = nullptr);

    bool fillState() const { return m_fill; }
    bool frameState() const { return m_frame; }
    QCheckBox* fillBox() const { return m_fillBox; }
    QCheckBox* frameBox() const { return m_frameBox; }

public Q_SLOTS:
    void toggleFillState(int state);
    void toggleFrameState(int state);

private:
    bool m_fill = false;
    bool m_frame = false;
    QCheckBox* m_fillBox;
    QCheckBox* m_frameBox;
};
