/*
 * Captures a window's pixels by working on its top-level frame. The frame is redirected with
 * Composite so covered parts stay drawn off screen, and a pixmap named for it is read with MIT-SHM
 * or plain GetImage, then converted to a QImage. One redirect is held at a time and moves to
 * whichever frame is prepared or captured next. After a fresh redirect the capture waits briefly
 * and reads repeatedly until two reads agree. redirectMutex guards the redirect, and captureMutex
 * serialises captures and the shared-memory segment.
 */
#include "platform/x11/x11_window_capture.h"

#include "platform/platform_log.h"
#include "platform/x11/x11_context.h"
#include "platform/x11/x11_reply.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>
#include <QtEndian>

#include <xcb/composite.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include <sys/ipc.h>
#include <sys/shm.h>

namespace {

// After a fresh redirect the application repaints what was covered; give it a moment from
// the redirect on (a window chosen just now was redirected by prepare() only just before),
// then wait until two reads agree, within bounds that keep the interface responsive.
constexpr int kFirstRepaintWaitMs = 200;
constexpr int kRepaintPollMs = 25;
constexpr int kRepaintDeadlineMs = 500;
// Segments grow in whole MiB steps, so small size changes keep reusing one segment.
constexpr qsizetype kSegmentGranularity = 1 << 20;

// Sleeps in steps of the poll interval so that a capture on a thread asked to stop (its
// owner is being destroyed) ends soon; false when it was asked.
bool pause(qint64 ms) {
    QThread *thread = QThread::currentThread();
    const QDeadlineTimer until(ms);
    // Interruption is checked before each step, so even pause(0) returns false on a thread asked
    // to stop.
    while (!thread->isInterruptionRequested()) {
        const qint64 left = until.remainingTime();
        if (left <= 0)
            return true;
        // E.g. pause(60) sleeps 25, 25 and 10 ms, then returns true.
        QThread::msleep(quint64(std::min<qint64>(left, kRepaintPollMs)));
    }
    return false;
}

bool isTrueColor32(xcb_connection_t *c, quint32 visual, int depth) {
    const xcb_setup_t *setup = xcb_get_setup(c);
    bool formatOk = false;
    // This depth's pixmap format must store 32 bits per pixel with rows padded to 32 bits, so a
    // row is exactly width * 4 bytes, as toImage() assumes.
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0; xcb_format_next(&it)) {
        if (it.data->depth == depth)
            formatOk = it.data->bits_per_pixel == 32 && it.data->scanline_pad == 32;
    }
    if (!formatOk)
        return false;
    for (auto screen = xcb_setup_roots_iterator(setup); screen.rem > 0; xcb_screen_next(&screen)) {
        for (auto d = xcb_screen_allowed_depths_iterator(screen.data); d.rem > 0;
             xcb_depth_next(&d)) {
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v)) {
                if (v.data->visual_id == visual)
                    return v.data->red_mask == 0xff0000 && v.data->green_mask == 0x00ff00 &&
                           v.data->blue_mask == 0x0000ff;
            }
        }
    }
    return false;
}

// One pass that copies the server's pixels and makes opaque pixels opaque for QImage.
QImage toImage(const uchar *data, int width, int height, int depth, bool lsbFirst) {
    const bool opaque = depth != 32;
    QImage image(width, height,
                 opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    // At depth 24 the top byte carries no alpha, so it is forced opaque; depth 32 pixels go into a
    // premultiplied image as they are.
    const quint32 alpha = opaque ? 0xff000000u : 0u;
    const qsizetype stride = qsizetype(width) * 4;
    for (int y = 0; y < height; ++y) {
        const uchar *src = data + y * stride;
        auto *dst = reinterpret_cast<quint32 *>(image.scanLine(y));
        if (lsbFirst) {
            for (int x = 0; x < width; ++x)
                dst[x] = qFromLittleEndian<quint32>(src + 4 * x) | alpha;
        } else {
            for (int x = 0; x < width; ++x)
                dst[x] = qFromBigEndian<quint32>(src + 4 * x) | alpha;
        }
    }
    return image;
}

} // namespace

struct X11WindowCapture::Private {
    std::shared_ptr<X11Context> context;
    bool composite = false; // set once by the constructor
    // Atomic because ensureSegment() on a capturing thread can clear it while another thread reads
    // it.
    std::atomic<bool> sharedMemory = false;
    // May be switched at any time; read() consults it before every read.
    std::atomic<bool> sharedMemoryEnabled = true;

    // The redirected frame. prepare() and release() on the interface thread take only this
    // lock, and only for a round trip, never for the waits or reads of a capture.
    std::mutex redirectMutex;
    quint32 redirected = 0;
    // Started at each new redirect; its age decides how long a capture lets the window settle.
    QElapsedTimer redirectedAt;

    // One capture at a time: it owns the shared-memory segment while it reads.
    std::mutex captureMutex;
    quint32 segment = 0;
    void *address = nullptr;
    qsizetype segmentSize = 0;
};

X11WindowCapture::X11WindowCapture(std::shared_ptr<X11Context> context)
    : d(std::make_unique<Private>()) {
    d->context = std::move(context);
    xcb_connection_t *c = d->context->connection();

    const xcb_query_extension_reply_t *composite = xcb_get_extension_data(c, &xcb_composite_id);
    if (composite != nullptr && composite->present) {
        XcbPtr<xcb_composite_query_version_reply_t> version(
            xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
        // NameWindowPixmap arrived in version 0.2.
        d->composite = version && (version->major_version > 0 || version->minor_version >= 2);
    }
    if (!d->composite)
        qCWarning(lcPlatform) << "No Composite extension: covered parts of a window are not "
                                 "captured";

    const xcb_query_extension_reply_t *shm = xcb_get_extension_data(c, &xcb_shm_id);
    if (shm != nullptr && shm->present) {
        XcbPtr<xcb_shm_query_version_reply_t> version(
            xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr));
        // A QueryVersion reply is enough here; whether the server can attach our memory is learnt
        // at the first attach in ensureSegment().
        d->sharedMemory = version != nullptr;
    }
}

X11WindowCapture::~X11WindowCapture() {
    // Taking captureMutex waits for a running capture to finish before the segment goes.
    release();
    const std::lock_guard lock(d->captureMutex);
    dropSegment();
}

void X11WindowCapture::setSharedMemoryEnabled(bool enabled) {
    d->sharedMemoryEnabled = enabled;
}

bool X11WindowCapture::sharedMemoryAvailable() const {
    return d->sharedMemory;
}

bool X11WindowCapture::compositeAvailable() const {
    return d->composite;
}

void X11WindowCapture::prepare(WId window) {
    if (!d->context->isUsable())
        return;
    // The ancestor is looked up before the lock, so the lock covers only the redirect's round
    // trips.
    const quint32 frame = d->context->topLevelAncestor(quint32(window));
    if (frame == 0 || !d->composite)
        return;
    bool fresh = false;
    const std::lock_guard lock(d->redirectMutex);
    // Only the redirect matters here, so the pixmap named with it is freed at once; a capture soon
    // after then waits only the rest of the first repaint time.
    if (const quint32 pixmap = redirect(frame, fresh))
        xcb_free_pixmap(d->context->connection(), pixmap);
}

void X11WindowCapture::release() {
    const std::lock_guard lock(d->redirectMutex);
    releaseRedirect();
}

void X11WindowCapture::releaseRedirect() {
    // Caller holds redirectMutex. Without a usable connection the redirect is simply forgotten.
    if (d->redirected == 0 || !d->context->isUsable()) {
        d->redirected = 0;
        return;
    }
    xcb_connection_t *c = d->context->connection();
    // The frame may be gone already; then there is nothing to undo.
    XcbPtr<xcb_generic_error_t> error(
        xcb_request_check(c, xcb_composite_unredirect_window_checked(
                                 c, d->redirected, XCB_COMPOSITE_REDIRECT_AUTOMATIC)));
    d->redirected = 0;
}

QImage X11WindowCapture::captureWindow(WId window) {
    if (!d->context->isUsable() || window == 0)
        return {};
    const quint32 frame = d->context->topLevelAncestor(quint32(window));
    if (frame == 0)
        return {};
    // Held for the whole capture, with redirectMutex taken inside it only briefly; prepare() and
    // release() never take captureMutex.
    const std::lock_guard captureLock(d->captureMutex);
    bool fresh = false;
    quint32 drawable = 0;
    qint64 sinceRedirect = 0;
    {
        // The named pixmap stays readable when another thread undoes the redirect meanwhile;
        // it then no longer follows the window, and the reads below simply agree sooner.
        const std::lock_guard lock(d->redirectMutex);
        drawable = redirect(frame, fresh);
        if (drawable == 0)
            return {};
        sinceRedirect = d->redirectedAt.isValid() ? d->redirectedAt.elapsed() : 0;
    }

    // E.g. prepare() redirected the frame 80 ms ago: it is not fresh, so 120 ms are slept before
    // the first read; a frame redirected a second ago is read once with no wait.
    const bool settling = fresh || sinceRedirect < kFirstRepaintWaitMs;
    bool carryOn = !settling || pause(std::max<qint64>(0, kFirstRepaintWaitMs - sinceRedirect));
    // Read even when the pause was interrupted, so a stopping thread still returns one image.
    QImage image = read(drawable, frame);
    if (settling && carryOn && !image.isNull()) {
        // Reads every 25 ms until two in a row are equal or a read fails, for about 500 ms at
        // most; the last good image is kept.
        const QDeadlineTimer deadline(kRepaintDeadlineMs);
        carryOn = pause(kRepaintPollMs);
        while (carryOn && !deadline.hasExpired()) {
            QImage next = read(drawable, frame);
            if (next.isNull() || next == image)
                break;
            image = std::move(next);
            carryOn = pause(kRepaintPollMs);
        }
    }
    // Without Composite the drawable is the frame itself and must not be freed.
    if (d->composite)
        xcb_free_pixmap(d->context->connection(), drawable);
    return image;
}

quint32 X11WindowCapture::redirect(quint32 frame, bool &fresh) {
    if (!d->composite)
        return frame;
    xcb_connection_t *c = d->context->connection();
    // Two passes: a stored redirect under a recycled id fails to name a pixmap, is forgotten, and
    // the second pass redirects the window anew.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (frame != d->redirected) {
            // Only one frame stays redirected, so the previous one is undone first.
            releaseRedirect();
            XcbPtr<xcb_generic_error_t> error(xcb_request_check(
                c,
                xcb_composite_redirect_window_checked(c, frame, XCB_COMPOSITE_REDIRECT_AUTOMATIC)));
            if (error)
                return 0;
            d->redirected = frame;
            d->redirectedAt.start();
            fresh = true;
        }
        // A new pixmap id on each pass; the caller frees the pixmap returned.
        const quint32 pixmap = xcb_generate_id(c);
        XcbPtr<xcb_generic_error_t> error(
            xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, frame, pixmap)));
        if (!error)
            return pixmap;
        // Not viewable, or a new window under a recycled id that we never redirected.
        if (fresh)
            return 0;
        // Forgetting the stale frame makes frame != redirected on the next pass, so it is
        // redirected again.
        d->redirected = 0;
    }
    return 0;
}

QImage X11WindowCapture::read(quint32 drawable, quint32 frame) {
    xcb_connection_t *c = d->context->connection();
    // Both requests go out before either reply is awaited, costing one round trip.
    const auto geometryCookie = xcb_get_geometry(c, drawable);
    const auto attributesCookie = xcb_get_window_attributes(c, frame);
    XcbPtr<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, geometryCookie, nullptr));
    XcbPtr<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, attributesCookie, nullptr));
    if (!geometry || !attributes)
        return {};
    // A named pixmap holds the frame's border too; a window's own contents do not.
    const int width = geometry->width;
    const int height = geometry->height;
    const int depth = geometry->depth;
    // The visual comes from the frame and the depth from the drawable; only 32-bit true-colour
    // layouts can be converted.
    if (!isTrueColor32(c, attributes->visual, geometry->depth)) {
        qCWarning(lcPlatform) << "Cannot capture a window with visual" << attributes->visual
                              << "of depth" << geometry->depth;
        return {};
    }
    // Shared memory is tried first, and plain GetImage takes over on any failure.
    if (d->sharedMemory && d->sharedMemoryEnabled) {
        QImage image = readShared(drawable, width, height, depth);
        if (!image.isNull())
            return image;
    }
    return readPlain(drawable, width, height, depth);
}

QImage X11WindowCapture::readShared(quint32 drawable, int width, int height, int depth) {
    // E.g. 1920 × 1080 needs 8,294,400 bytes, which ensureSegment() rounds up to an 8 MiB segment.
    const qsizetype bytes = qsizetype(width) * height * 4;
    if (!ensureSegment(bytes))
        return {};
    xcb_connection_t *c = d->context->connection();
    xcb_generic_error_t *error = nullptr;
    XcbPtr<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
        c,
        xcb_shm_get_image(c, drawable, 0, 0, quint16(width), quint16(height), ~0u,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, d->segment, 0),
        &error));
    XcbPtr<xcb_generic_error_t> errorOwner(error);
    // The reply comes only after the server has written the pixels, so the mapped memory can be
    // read now.
    if (!reply || qsizetype(reply->size) < bytes)
        return {};
    const bool lsbFirst = xcb_get_setup(c)->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    return toImage(static_cast<const uchar *>(d->address), width, height, depth, lsbFirst);
}

QImage X11WindowCapture::readPlain(quint32 drawable, int width, int height, int depth) {
    xcb_connection_t *c = d->context->connection();
    xcb_generic_error_t *error = nullptr;
    XcbPtr<xcb_get_image_reply_t> reply(
        xcb_get_image_reply(c,
                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, 0, 0,
                                          quint16(width), quint16(height), ~0u),
                            &error));
    XcbPtr<xcb_generic_error_t> errorOwner(error);
    // Fewer bytes than width * height * 4 would make toImage() read past the data.
    if (!reply || xcb_get_image_data_length(reply.get()) < qsizetype(width) * height * 4)
        return {};
    const bool lsbFirst = xcb_get_setup(c)->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    return toImage(xcb_get_image_data(reply.get()), width, height, depth, lsbFirst);
}

bool X11WindowCapture::ensureSegment(qsizetype bytes) {
    // The segment only grows; a smaller capture reuses a larger segment.
    if (d->segmentSize >= bytes)
        return true;
    dropSegment();
    const qsizetype size =
        (bytes + kSegmentGranularity - 1) / kSegmentGranularity * kSegmentGranularity;
    const int id = shmget(IPC_PRIVATE, size_t(size), IPC_CREAT | 0600);
    if (id < 0)
        return false;
    void *address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void *>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return false;
    }
    xcb_connection_t *c = d->context->connection();
    const quint32 segment = xcb_generate_id(c);
    XcbPtr<xcb_generic_error_t> error(
        xcb_request_check(c, xcb_shm_attach_checked(c, segment, quint32(id), 0)));
    // Marked for removal now, so the kernel frees it once both sides let go, crash or not.
    shmctl(id, IPC_RMID, nullptr);
    if (error) {
        // A remote display cannot see our memory: stay with GetImage from now on.
        shmdt(address);
        // Cleared for good: read() checks sharedMemory, so it uses readPlain() from now on.
        d->sharedMemory = false;
        return false;
    }
    d->segment = segment;
    d->address = address;
    d->segmentSize = size;
    return true;
}

void X11WindowCapture::dropSegment() {
    if (d->address == nullptr)
        return;
    // Caller holds captureMutex. The server side is detached only while the connection is usable;
    // the local mapping is always removed.
    if (d->context->isUsable())
        xcb_shm_detach(d->context->connection(), d->segment);
    shmdt(d->address);
    d->address = nullptr;
    d->segment = 0;
    d->segmentSize = 0;
}
