#ifndef SELKOR_DIALOGEVENTVIEWER_H
#define SELKOR_DIALOGEVENTVIEWER_H

#include "corvane/widgets/quovradialog.h"
#include "services-manager/errorlogfile.h"
#include "services-manager/logrecord.h"
#include "services-manager/selkortypes.h"

#include <QByteArray>
#include <QList>
#include <QPoint>

class QCheckBox;
class QDialogButtonBox;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;

// Shows the shared error log, newest first, with the cancelled files of a batch
// folded into one line; dismissing lines removes their records from the log.
class DialogEventViewer : public corvane::QuovraDialog {
    Q_OBJECT
public:
    enum Column { ColumnDescription = 0, ColumnStatus = 1, ColumnId = 2, ColumnFilePath = 3, ColumnDate = 4 };

    explicit DialogEventViewer(QWidget* parent = nullptr);
    ~DialogEventViewer() override;

    void loadEvents(const QByteArray& key, bool filtered);
    const QList<selkor::LogRecord>& records() const { return m_logRecords; }
    QTableWidget* table() const { return m_table; }
    QCheckBox* showAllCheckBox() const { return m_showAll; }
    QPushButton* dismissButton() const { return m_dismiss; }
    QPushButton* dismissAllButton() const { return m_dismissAll; }
    QByteArray filterKey() const { return m_filterKey; }

Q_SIGNALS:
    // The table became empty by a dismissal, or everything was dismissed.
    void accountStatusChanged(accnt_status_t status);

public Q_SLOTS:
    void removeFromList();
    void removeAll();
    void launchSupportPage();
    void closeWindow();
    void applyFilter(bool checked);
    QByteArray showFileError(QByteArray key, QString file, bool filtered);
    QByteArray showFileError(QByteArray key, QString file);
    void resolveError(QString text);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void readLog();
    void clearTable();
    // False when the level is one the table does not show.
    bool addEventRow(const QString& description, const QString& status, const QString& level, const QString& batchId,
                     const QString& filePath, const QString& date, const QString& tooltip);
    void addCancellationRow(int count, const QString& batchId, const QString& date, const QString& tooltip);
    void markResolved(QTableWidgetItem* item);
    QList<selkor::LogRecord> takeRecords(const QString& filePath, const QString& batchId);
    void writeLog(const QList<selkor::LogRecord>& dismissed);

    selkor::ErrorLogFile m_log;
    QList<selkor::LogRecord> m_logRecords;
    QByteArray m_filterKey;
    // Records of problems the suite has got past since they were logged.
    QList<selkor::LogRecord> m_resolvedRecords;
    QTableWidget* m_table;
    QCheckBox* m_showAll;
    QDialogButtonBox* m_buttonBox;
    QPushButton* m_close;
    QPushButton* m_dismiss;
    QPushButton* m_dismissAll;
    QPoint m_dragOffset;
};

#endif
