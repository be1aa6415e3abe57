/*
 * Arranges windows in columns from one side of a screen, clear of the rectangles marked as void,
 * and slides them into place. m_windows keeps its records in the order they were added, and the
 * layout hands out slots in that order. A change normally starts the debounce timer, which leads
 * to repositionWidgets: computeLayout sets the targets, prepareAnimation measures the way there
 * and doRepositions moves the windows step by step. Void areas come from setVoidArea or from
 * trackers that follow a window, and share one map by key.
 */
#include "popupguide.h"

#include "draggable_popup.h"
#include "quietraise.h"
#include "voidtracker.h"

#include <QAtomicInt>
#include <QDateTime>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <random>
#include <unistd.h>

namespace {
QAtomicInt guideCount;
// Bounds the search in computeLayout: a window taller than the column limit never gets a slot, and
// would otherwise be tried at one offset after another without end.
constexpr int kMaxColumn = 999;
}

PopupGuide::PopupGuide(int margin, int spacing, int screen, int duration, int fromRight, int firstFromBottom,
                       int alignment, QObject* parent)
    : QObject(parent)
    , m_margin(margin)
    , m_spacing(spacing)
    , m_screen(screen)
    , m_duration(duration)
    , m_instance(guideCount.fetchAndAddOrdered(1) + 1)
    , m_fromRight(fromRight)
    , m_firstFromBottom(firstFromBottom)
    , m_alignment(alignment)
{
    // Both timers are single-shot: doRepositions restarts this one while a window still moves, and
    // each new request starts the other's 150 ms afresh, so a burst of changes ends in one layout.
    m_animationTimer.setSingleShot(true);
    m_animationTimer.setInterval(20);
    connect(&m_animationTimer, &QTimer::timeout, this, &PopupGuide::doRepositions);
    m_debounceTimer.setSingleShot(true);
    m_debounceTimer.setInterval(150);
    connect(&m_debounceTimer, &QTimer::timeout, this, &PopupGuide::repositionWidgets);
    // A desktop panel that comes, goes or changes size moves the free area.
    const QList<QScreen*> screens = QGuiApplication::screens();
    // A screen number outside the list, such as -1, means the primary screen, here and in area().
    QScreen* s = (m_screen >= 0 && m_screen < screens.size()) ? screens.at(m_screen) : QGuiApplication::primaryScreen();
    if (s)
        connect(s, &QScreen::availableGeometryChanged, this, &PopupGuide::repositionWidgetsWithBuffer);
}

PopupGuide::~PopupGuide()
{
    for (const ManagedWindow& r : std::as_const(m_windows))
        r.window->removeEventFilter(this);
    for (const QPointer<VoidTracker>& t : std::as_const(m_trackers)) {
        if (t) {
            // The tracker's destroyed() handler erases from m_trackers, which this loop is
            // walking, so the connection has to go before the delete.
            t->disconnect(this);
            delete t.data();
        }
    }
}

// Looks the screen up on each call, so the layout works with the present free space. Without a
// screen the result is a null rectangle.
QRect PopupGuide::area() const
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    QScreen* s = (m_screen >= 0 && m_screen < screens.size()) ? screens.at(m_screen) : QGuiApplication::primaryScreen();
    if (!s)
        return QRect();
    return s->availableGeometry().adjusted(m_margin, m_margin, -m_margin, -m_margin);
}

QList<QWidget*> PopupGuide::managedWindows() const
{
    QList<QWidget*> list;
    for (const ManagedWindow& r : m_windows)
        list.append(r.window);
    return list;
}

// An unmanaged window yields (0, 0), which can't be told from a real target there.
QPoint PopupGuide::targetOf(QWidget* w) const
{
    for (const ManagedWindow& r : m_windows) {
        if (r.window == w)
            return r.target;
    }
    return QPoint();
}

void PopupGuide::addWidget(QWidget* w)
{
    if (!w)
        return;
    w->installEventFilter(this);
    ManagedWindow record;
    record.window = w;
    // computeLayout skips hidden windows, and a new one is often not shown yet; the flag gets it a
    // slot for this first layout and is cleared below.
    record.placeEvenHidden = true;
    m_windows.append(record);
    // A window may go without a Destroy event reaching a filter; destroyed()
    // always comes.
    connect(w, &QObject::destroyed, this, [this](QObject* gone) {
        removeWidget(gone);
        repositionWidgetsWithBuffer();
    });

    for (const ManagedWindow& r : std::as_const(m_windows))
        QuietRaise::raise(r.window);

    // The new window jumps to its slot at once, so it doesn't slide in from elsewhere; the others
    // follow after the debounce delay.
    computeLayout();
    w->move(targetOf(w));
    repositionWidgetsWithBuffer();
    for (ManagedWindow& r : m_windows) {
        if (r.window == w)
            r.placeEvenHidden = false;
    }
    if (w->metaObject()->indexOfSignal("cancel_clicked(QWidget*)") >= 0)
        connect(w, SIGNAL(cancel_clicked(QWidget*)), this, SLOT(closeButtonClicked(QWidget*)), Qt::UniqueConnection);
}

void PopupGuide::removeWidget(QObject* w)
{
    // Runs backwards so that removeAt() doesn't shift records still to be checked; a window added
    // twice loses both records.
    for (int i = m_windows.size() - 1; i >= 0; --i) {
        if (m_windows.at(i).window == w) {
            // On destroyed() the widget part is gone already; its filter list
            // goes with it.
            if (auto* widget = qobject_cast<QWidget*>(w))
                widget->removeEventFilter(this);
            m_windows.removeAt(i);
        }
    }
}

// Fills one column after another. Heights are added up until the next window would pass the limit,
// then placeColumn gives the collected records their targets and returns how many found no room.
// With 700 pixels, a spacing of 10 and windows 200 high, used goes 210, 420, 630; a fourth would
// need 830, so the column takes three and tallest is 620.
void PopupGuide::computeLayout()
{
    m_area = area();
    const int W = m_area.width();
    const int H = m_area.height();

    QList<int> column;
    int columnWidth = 0;
    QList<int> overflow;
    int c = 0;
    int i = 0;
    int used = 0;
    int xOffset = 0;
    int alternation = 0;
    int tallest = 0;
    int limit = H;
    bool firstSettled = false;
    const int n = m_windows.size();

    while (c <= kMaxColumn && i < n) {
        while (c <= kMaxColumn && i < n) {
            const ManagedWindow& r = m_windows.at(i);
            // A skipped record keeps its previous target.
            if (!r.placeEvenHidden && (r.window->isHidden() || r.window->isMinimized())) {
                ++i;
                continue;
            }
            const QSize frame = r.window->frameSize();
            if (used + frame.height() <= limit) {
                // Too wide for what is left of the area: at offset 710 a window 300 wide needs
                // 1010 of, say, 1000 pixels. It shares the last placed window's position in the
                // end.
                if (W < frame.width() + xOffset) {
                    overflow.append(i);
                } else {
                    tallest = qMax(tallest, used + frame.height());
                    columnWidth = qMax(columnWidth, frame.width());
                    column.append(i);
                    used += frame.height() + m_spacing;
                }
                ++i;
            } else {
                const int size = column.size();
                int bottom = 0;
                int placedFlag = 1;
                const int k = placeColumn(column, alternation, tallest, xOffset, columnWidth, bottom, placedFlag);
                int step;
                // Nothing was placed, so columnWidth is 0 here: the next try starts two spacings
                // further along, which edges past a void area, and the filling direction stays.
                // Otherwise the offset grows by the column's width and one spacing, and the
                // direction flips.
                if (k == size) {
                    step = columnWidth + m_spacing;
                } else {
                    step = columnWidth;
                    alternation = 1 - alternation;
                }
                column.clear();
                columnWidth = 0;
                // The first column that really holds a window sets the height for the later ones.
                // If records were handed back, that height is the far end of the last one placed,
                // not the sum collected before.
                if (!firstSettled && placedFlag == 0) {
                    firstSettled = true;
                    limit = tallest;
                    if (k != 0)
                        tallest = limit = bottom;
                }
                xOffset += m_spacing + step;
                i -= k;
                ++c;
                used = 0;
            }
        }
        // The records ran out (or the columns did): the open column is placed
        // without the first-column rule, and what did not fit goes round again.
        const int size = column.size();
        int bottom = 0;
        int placedFlag = 1;
        const int k = placeColumn(column, alternation, tallest, xOffset, columnWidth, bottom, placedFlag);
        if (k == size) {
            xOffset += m_spacing + columnWidth + m_spacing;
        } else {
            xOffset += m_spacing + columnWidth;
            alternation = 1 - alternation;
        }
        ++c;
        column.clear();
        columnWidth = 0;
        used = 0;
        i -= k;
        if (size == 0 && k == 0 && i >= n)
            break;
    }
    for (int j = i; j < n; ++j)
        overflow.append(j);
    for (int j : std::as_const(overflow))
        m_windows[j].target = m_lastPlaced;
}

// Gives the records of one column their targets and returns how it had to hand back. It shortens
// column and sets columnWidth to the widest window that fits; placedFlag is 0 when the last record
// tried got a slot, and bottom is that slot's far end.
int PopupGuide::placeColumn(QList<int>& column, int alternation, int tallest, int xOffset, int& columnWidth,
                            int& bottom, int& placedFlag)
{
    placedFlag = 1;
    const int H = m_area.height();
    const int parity = (alternation + m_firstFromBottom) % 2;
    // Columns alternate direction, so the order snakes. A column running the other way starts
    // where the tallest one ended: with an area 800 high and tallest 300, it begins 500 from its
    // own edge.
    const int yOffset = parity == m_firstFromBottom ? 0 : H - tallest;
    const int right = xOffset + columnWidth;
    if (column.isEmpty())
        return 0;

    int widest = 0;
    int y = 0;
    for (int j = 0; j < column.size(); ++j) {
        ManagedWindow& r = m_windows[column.at(j)];
        QWidget* w = r.window;
        const QSize frame = w->frameSize();
        for (;;) {
            const int rowBottom = y + frame.height();
            const QPoint target = slotPosition(w, xOffset, right, y + yOffset, parity);
            r.target = target;
            const QRect placed(target, w->size());
            // What counts is lost height: a window cut off only at the side still fits, while one
            // wholly outside has an empty intersection and fails.
            if (!m_area.contains(placed, true) && (placed & m_area).height() < placed.height()) {
                // Record j does not fit: the records before it are laid out
                // again with the width of those that fit.
                const int rest = column.size() - j;
                columnWidth = widest;
                column = column.mid(0, j);
                // The narrower width can shift the windows sideways into a void area, so this call
                // may hand back more records, which are added to rest. The list is shorter each
                // time, so the recursion ends.
                const int k = placeColumn(column, alternation, tallest, xOffset, columnWidth, bottom, placedFlag);
                return k + rest;
            }
            const QRect grown(target.x() - m_spacing, target.y() - m_spacing, frame.width() + 2 * m_spacing,
                              frame.height() + 2 * m_spacing);
            bool hit = false;
            for (auto v = m_voidAreas.cbegin(); v != m_voidAreas.cend(); ++v) {
                // A window ignores the void area of its own companion; otherwise the companion
                // would push its owner away.
                if (!grown.intersects(v.value()) || m_voidOwners.value(v.key()) == w)
                    continue;
                const QRect overlap = grown & v.value();
                // Slight contact is tolerated: with a spacing of 10, an overlap 5 pixels wide
                // gives 4 and is ignored, one of 6 gives 5 and counts if it is as tall.
                if (overlap.right() - overlap.left() >= m_spacing / 2
                    && overlap.bottom() - overlap.top() >= m_spacing / 2) {
                    // An overlap is at least one pixel high, so y grows with each retry until the
                    // record finds a gap or leaves the area.
                    y += overlap.height();
                    placedFlag = 1;
                    hit = true;
                    break;
                }
            }
            if (hit)
                continue;
            y = rowBottom + m_spacing;
            placedFlag = 0;
            m_lastPlaced = target;
            bottom = rowBottom;
            widest = qMax(widest, frame.width());
            break;
        }
    }
    return 0;
}

// Turns column offsets into screen coordinates; parity 0 counts from the top, 1 from the bottom.
// QRect's right() and bottom() are the last pixel inside, hence the + 1: with right() at 999 and a
// column reaching to 300, x is 700.
QPoint PopupGuide::slotPosition(QWidget* w, int xOffset, int right, int top, int parity) const
{
    const QSize frame = w->frameSize();
    const int y = parity == 0 ? m_area.top() + top : m_area.bottom() + 1 - frame.height() - top;
    int x = m_fromRight == 1 ? m_area.right() + 1 - right : m_area.left() + xOffset;
    // Lines the window up with the column's right edge: 240 wide in a column of 300, it moves 60
    // to the right.
    if (m_alignment == 2)
        x += right - xOffset - frame.width();
    return QPoint(x, y);
}

void PopupGuide::repositionWidgets()
{
    if (m_animating)
        m_animationTimer.stop();
    computeLayout();
    m_animationClock.start();
    // Needs the targets just computed. Starting from the present positions lets a new layout take
    // over from a slide that is still under way.
    prepareAnimation();
    doRepositions();
}

void PopupGuide::prepareAnimation()
{
    for (ManagedWindow& r : m_windows) {
        r.start = r.window->pos();
        r.distance = r.target - r.start;
    }
}

void PopupGuide::doRepositions()
{
    m_animating = true;
    const qint64 elapsed = m_animationClock.isValid() ? m_animationClock.elapsed() : m_duration;
    if (elapsed < m_duration) {
        const double fraction = m_duration > 0 ? qMin(double(elapsed) / m_duration, 1.0) : 1.0;
        bool moved = false;
        for (const ManagedWindow& r : std::as_const(m_windows)) {
            if (r.window->pos() == r.target)
                continue;
            // Linear in time: from x 100 to 200 over 200 ms, a step at 50 ms puts the window at
            // 125. The last branch sets the exact target, whatever the rounding left.
            r.window->move(int(r.start.x() + r.distance.x() * fraction), int(r.start.y() + r.distance.y() * fraction));
            moved = true;
        }
        if (moved)
            m_animationTimer.start();
        else
            m_animating = false;
    } else {
        for (const ManagedWindow& r : std::as_const(m_windows))
            r.window->move(r.target);
        m_animating = false;
    }
}

void PopupGuide::repositionWidgetsWithBuffer()
{
    // Halts a running slide where it is; the layout after the delay carries on from there.
    m_animationTimer.stop();
    m_debounceTimer.start();
}

bool PopupGuide::eventFilter(QObject* watched, QEvent* event)
{
    // Move events aren't among these, so the guide's own move() calls don't set off another
    // layout.
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange: repositionWidgetsWithBuffer(); break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

void PopupGuide::closeButtonClicked(QWidget* w)
{
    removeWidget(w);
    repositionWidgets();
}

void PopupGuide::raiseAllPopUp()
{
    for (const ManagedWindow& r : std::as_const(m_windows))
        QuietRaise::raise(r.window);
}

void PopupGuide::releaseAndMakeVoid(QWidget* w)
{
    if (!w)
        return;
    // One tracker per window: a window dragged again keeps the key it has,
    // so it never stands for two void areas.
    for (auto t = m_trackers.cbegin(); t != m_trackers.cend(); ++t) {
        if (t.value() && t.value()->window() == w)
            return;
    }
    // The window leaves the managed list first, so it isn't laid out against its own void area.
    removeWidget(w);
    trackVoidWindow(w, randomKey(6));
}

void PopupGuide::releaseAndMakeVoid(draggable_popup* w)
{
    releaseAndMakeVoid(static_cast<QWidget*>(w));
}

void PopupGuide::addCompanion(QWidget* companion, QWidget* owner)
{
    const QString key = QStringLiteral("companion-") + randomKey(6);
    // The owner is recorded before tracking starts, so a layout never sees the area without
    // knowing whose it is.
    m_voidOwners.insert(key, owner);
    trackVoidWindow(companion, key);
    // A hidden companion takes no room; its area comes back with the tracker's next change signal.
    if (!companion->isVisible()) {
        m_voidAreas.remove(key);
        repositionWidgetsWithBuffer();
    }
}

void PopupGuide::trackVoidWindow(QWidget* w, const QString& key)
{
    // Has to come before the new entries, since dropTracker also removes the area stored under
    // this key.
    if (m_trackers.contains(key))
        dropTracker(key);
    auto* tracker = new VoidTracker(w, key, this);
    connect(tracker, &VoidTracker::change, this, &PopupGuide::voidWindowChange);
    connect(tracker, &VoidTracker::remove, this, &PopupGuide::voidWindowRemove);
    // A tracker whose window went deletes itself; it leaves the map with it.
    connect(tracker, &QObject::destroyed, this, [this, key, tracker]() {
        // The QPointer is already null when destroyed() arrives. A different, live tracker under
        // the same key is left in place.
        auto it = m_trackers.find(key);
        if (it != m_trackers.end() && (it.value().isNull() || it.value() == tracker))
            m_trackers.erase(it);
    });
    m_trackers.insert(key, tracker);
    m_voidAreas.insert(key, w->frameGeometry());
    repositionWidgetsWithBuffer();
}

void PopupGuide::dropTracker(const QString& key)
{
    QPointer<VoidTracker> tracker = m_trackers.take(key);
    if (tracker) {
        tracker->disconnect(this);
        tracker->deleteLater();
    }
    m_voidAreas.remove(key);
}

void PopupGuide::setVoidArea(QByteArray name, QRect area)
{
    const QString key = QString::fromUtf8(name);
    // A rectangle with no width or height withdraws the named area.
    if (!area.isValid()) {
        m_voidAreas.remove(key);
        repositionWidgetsWithBuffer();
        return;
    }
    // A new name starts out as an invalid rectangle, which can't equal the valid one given, so it
    // is stored; a repeated area causes no new layout.
    QRect& stored = m_voidAreas[key];
    if (stored == area)
        return;
    stored = area;
    repositionWidgetsWithBuffer();
}

void PopupGuide::voidWindowChange(QString key, QRect area)
{
    m_voidAreas.insert(key, area);
    repositionWidgetsWithBuffer();
}

void PopupGuide::voidWindowRemove(QString key)
{
    m_voidAreas.remove(key);
    repositionWidgetsWithBuffer();
}

QString PopupGuide::randomKey(int length)
{
    static const char chars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    ++m_keyCounter;
    // The counter varies the seed between calls within one second, the instance number between
    // guides and the process id between processes. The product may wrap, and its low 32 bits are
    // used.
    const quint64 product = quint64(m_instance + 1) * quint64(m_keyCounter)
        * quint64(QDateTime::currentSecsSinceEpoch() + 1) * quint64(::getpid() + 1);
    std::mt19937 twister(quint32(product & 0xffffffffu));
    std::uniform_int_distribution<int> pick(0, 61);
    QString key;
    key.reserve(length);
    for (int n = 0; n < length; ++n)
        key.append(QLatin1Char(chars[pick(twister)]));
    return key;
}
