#ifndef QV_TARVIK_TARVIKAPPLICATION_H
#define QV_TARVIK_TARVIKAPPLICATION_H

#include <QAbstractNativeEventFilter>
#include <QApplication>

// The tray's application object. It claims Ctrl+Alt+S on the whole display (with
// and without Num Lock) and emits shortcutLaunched() when it is pressed.
class TarvikApplication : public QApplication, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    static constexpr unsigned int HotkeyModifiers = 4 | 8; // ControlMask | Mod1Mask
    static constexpr unsigned int NumLockModifier = 16; // Mod2Mask

    TarvikApplication(int& argc, char** argv);
    ~TarvikApplication() override;

    bool isGrabbed() const { return m_grabbed; }
    // Whether a key press with this key code and modifier state is the hotkey.
    bool isHotkey(unsigned int keyCode, unsigned int state) const;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

Q_SIGNALS:
    void shortcutLaunched();

public Q_SLOTS:
    // Called by the start-up once this tray is the only one: a second tray
    // must not try for keys that the first one holds.
    void setupKeys();

private:
    unsigned int m_keyCode = 0;
    bool m_grabbed = false;
};

#endif
