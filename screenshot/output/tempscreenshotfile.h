#pragma once

#include <QImage>
#include <QString>

// The PNG file an upload hands to the daemon, which deletes it once the batch is
// done. It lives in the user's own folder under the temporary folder (mode 0700,
// made once and reused, so uploads leave no empty folders behind), is created
// exclusively with mode 0600, and takes only the leaf of the typed name, so
// another user can neither plant nor read it and the name cannot point elsewhere.
class TempScreenshotFile {
public:
    // Writes the image; path() is empty and error() says why when that failed.
    TempScreenshotFile(const QImage& image, const QString& typedName);

    bool ok() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }
    QString error() const { return m_error; }

    // The user's folder for upload files; used only when it is a real folder owned
    // by the user and closed to everyone else.
    static QString folderPath();
    static bool privateFolder(QByteArray* dir, QString* error);

private:
    QString m_path;
    QString m_error;
};
