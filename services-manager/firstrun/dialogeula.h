#pragma once

#include <QDialog>
#include <memory>

class QDialogButtonBox;
class QLabel;
class QStackedWidget;
class QTextEdit;

namespace corvane {
class BreadCrumbs;
class Communication;
}
namespace Draxle {
class Communication;
}

// The service's licence agreement and the user's acceptance of it. The page
// is fetched through the daemon; acceptance is the SHA-1 digest of the page's
// bytes in the setting "EULA", so any change to the page asks again, and a
// refusal stops the suite.
class DialogEULA : public QDialog {
    Q_OBJECT
public:
    // channel: the services manager's endpoint; null takes receiver 5's.
    explicit DialogEULA(QWidget* parent = nullptr, corvane::Communication* channel = nullptr);
    ~DialogEULA() override;

    bool needsAcceptance() const { return m_needsAcceptance; }
    void setAcceptButtons();
    void setOkButtonOnly();
    void setAcceptMode(bool on);

    static QString pageUrl();
    // 40 lower-case hexadecimal digits of the SHA-1 of the page.
    static QString pageDigest(const QByteArray& page);

    QTextEdit* textView() const { return m_text; }
    QDialogButtonBox* buttons() const { return m_buttons; }
    QLabel* header() const { return m_header; }

Q_SIGNALS:
    // A refusal: the suite is being stopped.
    void refused();

public Q_SLOTS:
    bool showDialog();
    void responseHttpUrl(QByteArray id, long httpStatus, QByteArray body);
    void checkEULAText();
    void userAcceptedEULA();
    void userRejectedEULA();
    void scrollBarMovement(int value);
    void scrollBarRangeSet(int min, int max);

private:
    void armAcceptance();
    void sendDropZoneDelay(bool suppress);

    corvane::Communication* m_channel;
    std::shared_ptr<Draxle::Communication> m_daemon;
    QByteArray m_requestId;
    QString m_url;
    QString m_digest;
    bool m_needsAcceptance = false;
    bool m_acceptMode = false;
    bool m_readOnly = false;
    bool m_armed = false;
    bool m_pageShown = false;
    corvane::BreadCrumbs* m_tracker;
    QLabel* m_header;
    QStackedWidget* m_stack;
    QTextEdit* m_text;
    QLabel* m_footer;
    QDialogButtonBox* m_buttons;
};
