#pragma once

#include "screenshot/overlay/childwidget.h"

class QPushButton;

// The vertical toolbar with the colour button and the tools: highlight, frame,
// text, arrow, blur. A second click on a tool switches back to no tool.
class EditToolbar : public ChildWidget {
    Q_OBJECT
public:
    explicit EditToolbar(QWidget* parent = nullptr);

    QPushButton* colorButton() const { return m_color; }
    QPushButton* highlightButton() const { return m_highlight; }
    QPushButton* frameButton() const { return m_frame; }
    QPushButton* textButton() const { return m_text; }
    QPushButton* arrowButton() const { return m_arrow; }
    QPushButton* blurButton() const { return m_blur; }

    // Checks the button of the tool (the selection's tool numbers), unchecks the rest.
    void showTool(int tool);

    // The colour button's look for a colour given as numbers; light grey gets a red ring.
    static QString colorButtonCss(const QColor& color);

Q_SIGNALS:
    void addArrowToggle();
    void addTextToggle();
    void addFrameToggle();
    void addHighlightToggle();
    void addBlurToolToggle();
    void cancelScreen();
    void addColorDialogToggle();

public Q_SLOTS:
    void addArrowClicked();
    void addTextClicked();
    void addFrameClicked();
    void addHighlightClicked();
    void addBlurToolClicked();
    void addColorDialogClicked();
    void setColorDialogButtonColor(const QColor& color);

private:
    QPushButton* addButton(const char* name, const QRect& geometry, const QString& tip);
    void uncheck(std::initializer_list<QPushButton*> buttons);

    QString m_styleSheet;
    QPushButton* m_color;
    QPushButton* m_highlight;
    QPushButton* m_frame;
    QPushButton* m_text;
    QPushButton* m_arrow;
    QPushButton* m_blur;
};
