#pragma once

#include <QByteArray>
#include <QString>

namespace corvane {

// The folder that the user of a folder dialog opened, whose listing the
// dialog waits for. One such listing is asked for at a time: a folder opened
// meanwhile is not asked for, and the rebuild that places the awaited listing
// closes it again with its "..." inside. The wait ends when a listing is
// placed or the awaited one fails; from then on opening any folder asks for it, the one
// opened meanwhile and the one whose listing failed included.
class FolderOpening {
public:
    // The user opened the folder with this key: true when its listing is to
    // be asked for now.
    bool open(const QByteArray& key);
    // A listing was placed in a rebuilt tree, or the awaited one failed
    // (another's failure ends nothing).
    void end();

    bool waiting() const { return m_waiting; }
    // The folder opened last, until the wait ends.
    QByteArray key() const { return m_key; }
    // Whether a row with this key is that folder (a row without a key, such
    // as a "...", never is).
    bool isOpened(const QString& key) const { return !m_key.isEmpty() && key == QString::fromLatin1(m_key); }

private:
    QByteArray m_key;
    bool m_waiting = false;
};

} // namespace corvane
