#ifndef SELKOR_DIALOGMANAGER_H
#define SELKOR_DIALOGMANAGER_H

#include <QObject>

namespace selkor {

// Steps after the first run: the first drop zone and the tour page.
class DialogManager : public QObject {
    Q_OBJECT
public:
    explicit DialogManager(QObject* parent = nullptr);

public Q_SLOTS:
    void onMainLoop();
    void initialRunDialogComplete(int result);
    void showFirstDropZone();
    void showTourVideo();
};

} // namespace selkor

#endif
