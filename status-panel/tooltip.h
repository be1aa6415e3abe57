#ifndef TOOLTIP_H
#define TOOLTIP_H

#include "corvane/draxle/fileuploadlist.h"

#include <QByteArray>
#include <QWidget>

class QListWidget;
class QListWidgetItem;

// The folded-out file list of a completion popup: failed files first (red),
// then canceled ones (black on light grey), then the uploaded ones. Clicking
// an uploaded file copies its link; clicking any other asks for its log.
class tooltip : public QWidget {
    Q_OBJECT
public:
    tooltip(const Draxle::FileUploadList& files, int listHeight, QWidget* parent, double scale);

    QListWidget* list() const { return m_list; }
    // The records in the order of the list's lines.
    Draxle::FileUploadList shownFiles() const { return m_shownFiles; }

Q_SIGNALS:
    void errorFileClicked(QByteArray filePath);

public Q_SLOTS:
    void itemClicked(QListWidgetItem* item);

private:
    double m_scale;
    int m_listHeight;
    Draxle::FileUploadList m_files;
    Draxle::FileUploadList m_shownFiles;
    QListWidget* m_list;
};

#endif
