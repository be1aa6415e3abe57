#ifndef SELKOR_AUTOSTARTENTRY_H
#define SELKOR_AUTOSTARTENTRY_H

namespace selkor {

// The desktop's autostart entry of the suite, written and removed by the settings
// dialog's launch box. The full entry (desktop file, KDE link) plugs in here.
class AutostartEntry {
public:
    virtual ~AutostartEntry() = default;
    virtual void write() { }
    virtual void remove() { }
};

} // namespace selkor

#endif
