/*
 * Follows which of the tool's windows are shown and gives the keyboard to the right one. An
 * application-wide event filter keeps the list of shown windows and starts a zero-length timer;
 * when it fires, apply() sorts the windows into kinds, has decide() choose one and asks the back
 * end. An answer of "not yet" leads to another try by the retry timer, and m_held records whether
 * a hold has to be released.
 */
#include "screenshot/keyboardhold.h"

#include "screenshot/capture/capturebackend.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QTextStream>
#include <QWidget>

namespace {
// How long to keep asking while a window is not mapped yet or another program
// still holds the keyboard (the tray's hotkey grab ends when the key is let go).
constexpr int RetryMs = 25;
constexpr qint64 TryForMs = 5000;
// Two programs that each insist on the focus would otherwise pass it to and fro.
constexpr int MaxReclaims = 3;
} // namespace

// A pure choice by kind. Backdrop then two dialogs gives target 2 without a hold; backdrop and a
// notice gives the backdrop with a hold; a popup among them overrides everything.
KeyboardHold::Decision KeyboardHold::decide(const QList<Kind>& shown)
{
    Decision d;
    if (shown.contains(Kind::Popup)) {
        d.leaveAlone = true;
        return d;
    }
    int backdrop = -1;
    for (int i = 0; i < shown.size(); ++i) {
        if (shown.at(i) == Kind::Dialog)
            d.target = i; // the one shown last is in front
        else if (shown.at(i) == Kind::Backdrop)
            backdrop = i;
    }
    if (d.target < 0 && backdrop >= 0) {
        d.target = backdrop;
        d.hold = true;
    }
    return d;
}

KeyboardHold::KeyboardHold(CaptureBackend* capture, QWidget* backdrop, QObject* parent)
    : QObject(parent)
    , m_capture(capture)
    , m_backdrop(backdrop)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(0);
    m_retry.setSingleShot(true);
    m_retry.setInterval(RetryMs);
    connect(&m_settle, &QTimer::timeout, this, &KeyboardHold::apply);
    connect(&m_retry, &QTimer::timeout, this, &KeyboardHold::apply);
    m_trying.start();
    // Windows already on screen send no further Show event, so they are collected here.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->windowType() != Qt::ToolTip)
            m_shown.append(w);
    }
    qApp->installEventFilter(this);
}

KeyboardHold::~KeyboardHold()
{
    // The filter goes first, so no later event can start a new settling; the back end must still
    // exist for the release.
    qApp->removeEventFilter(this);
    release();
}

void KeyboardHold::update()
{
    // Restarting the clock gives each new situation the full time for its tries. Restarting the
    // settle timer merges several calls into one apply().
    m_trying.start();
    m_settle.start();
}

bool KeyboardHold::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::Show || type == QEvent::Hide) && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        if (w->isWindow() && w->windowType() != Qt::ToolTip) {
            // Removing before appending keeps one entry per window and moves a window shown again
            // to the end, where decide() looks for the front dialog.
            m_shown.removeAll(w);
            if (type == QEvent::Show)
                m_shown.append(w);
            m_reclaims = 0;
            update();
        }
    } else if (type == QEvent::WindowDeactivate && watched == m_backdrop && m_held && m_reclaims < MaxReclaims) {
        // Only a show or hide sets the count back, so after three reclaims a rival program keeps
        // the focus until then.
        ++m_reclaims;
        update();
    }
    return QObject::eventFilter(watched, event);
}

KeyboardHold::Kind KeyboardHold::kindOf(const QWidget* w) const
{
    if (w == m_backdrop)
        return Kind::Backdrop;
    if (qobject_cast<const QDialog*>(w))
        return Kind::Dialog;
    if (w->windowType() == Qt::Popup)
        return Kind::Popup;
    return Kind::Other;
}

void KeyboardHold::apply()
{
    QList<QWidget*> windows;
    QList<Kind> kinds;
    // A destroyed window leaves a null pointer here and is skipped. Both lists grow together, so
    // the index decide() returns fits `windows` as well.
    for (const QPointer<QWidget>& w : std::as_const(m_shown)) {
        if (w && w->isVisible()) {
            windows.append(w);
            kinds.append(kindOf(w));
        }
    }
    const Decision d = decide(kinds);
    if (d.leaveAlone) {
        // The menu's own hold ends with it; its hide brings us back here.
        m_retry.stop();
        return;
    }
    // A hold for the backdrop has to end before a dialog gets the focus, or the keys would not
    // reach the dialog.
    if (d.target < 0 || !d.hold)
        release();
    if (d.target < 0) {
        m_retry.stop();
        return;
    }
    switch (m_capture->giveKeyboard(windows.at(d.target)->winId(), d.hold)) {
    case CaptureBackend::KeyboardResult::Given:
        m_held = d.hold;
        m_retry.stop();
        return;
    case CaptureBackend::KeyboardResult::NotYet:
        // When the time is up, this case goes on to the warning below, just as a refusal does.
        if (m_trying.elapsed() < TryForMs) {
            m_retry.start();
            return;
        }
        break;
    case CaptureBackend::KeyboardResult::Refused: break;
    }
    m_retry.stop();
    if (!m_warned) {
        m_warned = true;
        QTextStream(stderr) << "qv_yortel: the keyboard could not be taken for the capture; "
                               "another program holds it.\n";
    }
}

void KeyboardHold::release()
{
    // Makes repeated calls harmless: the back end hears of a release only when a hold was given.
    if (!m_held)
        return;
    m_held = false;
    m_capture->releaseKeyboard();
}
