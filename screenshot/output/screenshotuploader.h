#pragma once

#include <QImage>
#include <QString>

namespace corvane {
class Communication;
}

// Hands a screenshot to the suite for upload: writes it to a private temporary
// PNG file, makes sure the tray runs (starting it from the install folder when its
// ping goes unanswered), then asks the daemon to upload the file and delete it
// afterwards, or, when the settings want a folder chosen for screenshots, asks the
// services manager to ask for one.
class ScreenshotUploader {
public:
    enum Result { HandedToDaemon, HandedToManager, FileNotWritten, TrayNotStarted, SendFailed };
    struct Outcome {
        Result result;
        QString path; // the temporary file, once written
        QString error;
    };

    // channel: the endpoint to send from; null means the program's anonymous one.
    explicit ScreenshotUploader(corvane::Communication* channel = nullptr);

    Outcome upload(const QImage& image, const QString& fileName);

    // Starts <location>/qv_tarvik by its path after checking that it is an
    // executable file there; error says why not.
    static bool startTray(const QString& location, QString* error);

    int trayPingMs = 200;
    int trayStartMs = 20000;
    int panelStartMs = 10000;

private:
    bool trayRunning(int waitMs);
    corvane::Communication* channel();

    corvane::Communication* m_channel;
};
