#pragma once

#include <QDialog>
#include <QList>
#include <QString>

class QHBoxLayout;
class QLabel;
class QLayout;
class QPushButton;
class QVBoxLayout;

namespace corvane {

// The dialog base of the services manager's settings dialog and event viewer:
// an optional header row (title, buttons, a background strip), a body layout
// and an optional footer row (one widget on the right, a background strip).
// The rows keep the order header, body, footer whatever order they are set in.
// Styled by the sheet "QuovraDialog" plus whatever a subclass appends.
class QuovraDialog : public QDialog {
    Q_OBJECT
public:
    explicit QuovraDialog(QWidget* parent = nullptr);
    ~QuovraDialog() override;

    void setBodyLayout(QLayout* layout);
    void setHeader(const QString& title);
    QPushButton* addHeaderButton(const QString& text);
    void setFooter(QWidget* widget);

    // The whole sheet applied so far (the base sheet and every appended text).
    QString accumulatedStyleSheet() const { return m_styleSheet; }

public Q_SLOTS:
    // Appends to the accumulated sheet; QWidget::setStyleSheet would replace it.
    void setStyleSheet(const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool placeBody();
    void applyStyleSheet();

    QString m_styleSheet;
    bool m_bodyPlaced = false;
    bool m_hasHeader = false;
    bool m_hasFooter = false;
    QVBoxLayout* m_outer = nullptr;
    QHBoxLayout* m_headerRow = nullptr;
    QHBoxLayout* m_footerRow = nullptr;
    QLayout* m_body = nullptr;
    QLabel* m_headerBackground = nullptr;
    QLabel* m_footerBackground = nullptr;
    QLabel* m_headerLabel = nullptr;
    QWidget* m_footerWidget = nullptr;
    QList<QPushButton*> m_headerButtons;
};

} // namespace corvane
