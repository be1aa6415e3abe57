/*
 * Finds the key code for S, grabs it with its modifiers on the root window of the first X screen,
 * and turns matching key presses into shortcutLaunched(). The constructor installs the object as
 * its own native event filter, but presses match only after setupKeys() has set m_grabbed. Without
 * an X11 connection setupKeys() returns early and no press matches.
 */
#include "tarvikapplication.h"

#include "corvane/log/log.h"


#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <cstdio>

namespace {

xcb_connection_t* xcbConnection()
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

Display* xDisplay()
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

} // namespace

TarvikApplication::TarvikApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    installNativeEventFilter(this);
}

TarvikApplication::~TarvikApplication()
{
    removeNativeEventFilter(this);
    xcb_connection_t* c = xcbConnection();
    if (m_grabbed && c) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_ungrab_key(c, xcb_keycode_t(m_keyCode), root, HotkeyModifiers);
        xcb_ungrab_key(c, xcb_keycode_t(m_keyCode), root, HotkeyModifiers | NumLockModifier);
        // xcb only queues requests, so the flush sends the ungrabs out.
        xcb_flush(c);
    }
}

void TarvikApplication::setupKeys()
{
    Display* display = xDisplay();
    xcb_connection_t* c = xcbConnection();
    if (!display || !c)
        return;
    m_keyCode = XKeysymToKeycode(display, XK_S);
    // 0 means that no key of the keyboard mapping yields S.
    if (m_keyCode == 0)
        return;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // Checked requests: another program holding the combination makes the
    // grab fail with BadAccess, which is worth a line in the log.
    bool ok = true;
    // X compares the modifier state exactly, so 12 (Ctrl+Alt) and 28 (with Num Lock's 16) need a
    // grab each.
    for (unsigned int mods : { HotkeyModifiers, HotkeyModifiers | NumLockModifier }) {
        xcb_void_cookie_t cookie = xcb_grab_key_checked(c, 0, root, uint16_t(mods), xcb_keycode_t(m_keyCode),
                                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        // Waits for the server's verdict on this request; a returned error belongs to the caller,
        // hence the free().
        if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
            ok = false;
            std::printf("tarvik: Ctrl+Alt+S is held by another program (X error %d)\n", int(error->error_code));
            std::fflush(stdout);
            free(error);
        }
    }
    if (!ok) {
        corvane::log::warning(__FILE__, __LINE__, QStringLiteral("Unable to grab the screenshot key Ctrl+Alt+S."),
                              QStringLiteral("Another program holds it; use the tray menu to take screenshots."));
    }
    m_grabbed = true;
}

bool TarvikApplication::isHotkey(unsigned int keyCode, unsigned int state) const
{
    // Ctrl+Alt gives 12 and matches; with Caps Lock, whose bit is 2, the state is 14 and does not.
    return m_grabbed && keyCode == m_keyCode
        && (state == HotkeyModifiers || state == (HotkeyModifiers | NumLockModifier));
}

bool TarvikApplication::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    // The top bit only marks events that came through SendEvent, so it is masked off before the
    // type is compared.
    if ((event->response_type & 0x7f) != XCB_KEY_PRESS)
        return false;
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
    if (!isHotkey(key->detail, key->state))
        return false;
    Q_EMIT shortcutLaunched();
    return true;
}
