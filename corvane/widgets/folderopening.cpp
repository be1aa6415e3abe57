#include "folderopening.h"

namespace corvane {

bool FolderOpening::open(const QByteArray& key)
{
    // The same folder opened again while its listing is on its way (closed
    // and opened, say) asks for nothing more.
    if (key.isEmpty() || key == m_key)
        return false;
    m_key = key;
    if (m_waiting)
        return false;
    m_waiting = true;
    return true;
}

void FolderOpening::end()
{
    m_waiting = false;
    m_key.clear();
}

} // namespace corvane
