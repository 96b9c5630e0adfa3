/*
 * Runs the Win32 watcher on a thread of its own, where watch() and stop() post their commands.
 * Destruction and location events for the target, and the periodic tick, lead to look(). look()
 * rereads where the client area lies, grabs that area while the window is shown, and compares it
 * tile by tile with the previous grab. The grab path that last worked is passed back to
 * grabWindow(), so later reads start with it.
 */
#include "platform/win32/win32_window_watcher.h"

#include "platform/win32/win32_event_thread.h"
#include "platform/win32/win32_grab.h"

#include <cstring>

// Everything but the thread itself is owned by the thread: commands and events run there.
struct Win32WindowWatcher::Private : Win32TargetThread {
    Win32WindowWatcher *q = nullptr;

    QRect client; // the client area's place in the frame
    QImage last;
    Win32::GrabPath path = Win32::GrabPath::None; // what read the target last

    void event(DWORD event, HWND window) override;
    void tick() override { look(); }
    void end() override { endWatching(); }
    void startWatching(HWND newTarget);
    void endWatching();
    void closed();
    bool readClientArea();
    void look();
    void read(QImage &image);
};

Win32WindowWatcher::Win32WindowWatcher(QObject *parent)
    : WindowWatcher(parent), d(std::make_unique<Private>()) {
    // Set before startThread(), so anything the thread runs can already emit through q.
    d->q = this;
    d->startThread();
}

Win32WindowWatcher::~Win32WindowWatcher() {
    d->finishThread();
}

void Win32WindowWatcher::watch(WId target) {
    d->thread->post([this, target] { d->startWatching(Win32::toHwnd(target)); });
}

void Win32WindowWatcher::stop() {
    d->thread->post([this] { d->endWatching(); });
}

void Win32WindowWatcher::Private::startWatching(HWND newTarget) {
    // Unhooks any previous target and drops its image, so tiles of two different windows are never
    // compared.
    endWatching();
    target = newTarget;
    // A target whose client area cannot be read is treated as gone and reported closed at once.
    if (!readClientArea()) {
        closed();
        return;
    }
    emit q->clientAreaChanged(client);
    // The previous target's path says nothing about this one, so grabWindow() starts with no known
    // path.
    path = Win32::GrabPath::None;
    // A hidden or minimised window is not read here and last stays null. The first look() that
    // reads it then reports the whole area, because a null image's size differs from any real
    // grab.
    if (Win32::isShown(target))
        read(last);
    // Hooked only after the first reading, so the baseline exists before any event or tick runs
    // look().
    hookTarget(kLookIntervalMs);
}

void Win32WindowWatcher::Private::endWatching() {
    if (target != nullptr)
        unhookTarget();
    target = nullptr;
    last = QImage();
}

void Win32WindowWatcher::Private::closed() {
    endWatching();
    emit q->targetClosed();
}

bool Win32WindowWatcher::Private::readClientArea() {
    const std::optional<QRect> area = Win32::clientAreaInFrame(target);
    if (!area)
        return false;
    client = *area;
    return true;
}

void Win32WindowWatcher::Private::event(DWORD event, HWND window) {
    // Only events for the target itself matter here. Drawing inside the window is found by the
    // tick, not by these events.
    if (event == EVENT_OBJECT_DESTROY && window == target)
        closed();
    else if (event == EVENT_OBJECT_LOCATIONCHANGE && window == target)
        look();
}

void Win32WindowWatcher::Private::look() {
    if (target == nullptr)
        return;
    const QRect before = client;
    if (!readClientArea()) {
        closed();
        return;
    }
    if (client != before)
        emit q->clientAreaChanged(client);
    // While the window is not shown, last keeps its old image. The first reading after it
    // reappears is compared with what it showed before.
    if (!Win32::isShown(target))
        return;
    QImage now;
    read(now);
    // A failed read changes nothing: last keeps its image and nothing is reported.
    if (now.isNull())
        return;
    const QRect changed = changedArea(last, now);
    last = std::move(now);
    if (!changed.isEmpty())
        emit q->changed(changed.translated(client.topLeft()));
}

void Win32WindowWatcher::Private::read(QImage &image) {
    Win32::Grab grab = Win32::grabWindow(target, true, path);
    // Only a successful grab replaces path, so one failure does not lose the path that worked.
    if (!grab.image.isNull())
        path = grab.path;
    image = std::move(grab.image);
}

QRect Win32WindowWatcher::changedArea(const QImage &before, const QImage &after) {
    // Any difference in size or format counts as a change of the whole new image; this includes a
    // null image before.
    if (before.size() != after.size() || before.format() != after.format())
        return after.rect();
    QRect changed;
    const int width = after.width();
    const int height = after.height();
    // The grabs are 32-bit formats, which gives 4 bytes per pixel.
    const int bytesPerPixel = after.depth() / 8;
    for (int top = 0; top < height; top += kTileSize) {
        // Edge tiles are clipped: a height of 100 gives tiles of 32, 32, 32 and 4 rows.
        const int rows = qMin(kTileSize, height - top);
        for (int left = 0; left < width; left += kTileSize) {
            const int columns = qMin(kTileSize, width - left);
            for (int y = top; y < top + rows; ++y) {
                // Rows are addressed through constScanLine(), which allows for any padding at the
                // end of each line. Only this tile's columns are compared.
                const size_t offset = size_t(left) * size_t(bytesPerPixel);
                if (std::memcmp(before.constScanLine(y) + offset, after.constScanLine(y) + offset,
                                size_t(columns) * size_t(bytesPerPixel)) != 0) {
                    // The union is a bounding rectangle, so two changed corners report everything
                    // between them.
                    changed |= QRect(left, top, columns, rows);
                    // One differing row marks the tile, so its remaining rows are skipped.
                    break;
                }
            }
        }
    }
    return changed;
}
