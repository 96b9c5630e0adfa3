/*
 * Captures one window's image, whole or client area only, into a top-down 32-bit DIB section and
 * copies it into an opaque RGB32 QImage. It first tries PrintWindow with full-content rendering
 * over bits prefilled with a marker value; when the call fails or leaves every pixel at the
 * marker, it falls back to a BitBlt from the window's device context. The Grab reports the path
 * used, and passing DeviceContext as known skips the PrintWindow attempt.
 */
#include "platform/win32/win32_grab.h"

#include <algorithm>

namespace {

// PW_CLIENTONLY and PW_RENDERFULLCONTENT (Windows 8.1 and later; missing from older headers).
constexpr UINT kClientOnly = 0x00000001;
constexpr UINT kRenderFullContent = 0x00000002;
// A value no window draws in every pixel: where all of it is left, nothing was drawn.
constexpr quint32 kUntouched = 0x00ff00feu;

struct DibSection {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;
    quint32 *bits = nullptr;

    DibSection(int width, int height) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height; // rows from the top, as QImage keeps them
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void *pixels = nullptr;
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
        bits = static_cast<quint32 *>(pixels);
        if (dc && bitmap)
            previous = SelectObject(dc, bitmap);
    }
    ~DibSection() {
        if (previous)
            SelectObject(dc, previous);
        if (bitmap)
            DeleteObject(bitmap);
        if (dc)
            DeleteDC(dc);
    }
    DibSection(const DibSection &) = delete;
    DibSection &operator=(const DibSection &) = delete;

    bool isValid() const { return dc && bitmap && bits; }
};

} // namespace

namespace Win32 {

Grab grabWindow(HWND window, bool clientOnly, GrabPath known) {
    // Minimised windows and handles that are no longer windows give an empty Grab.
    if (!IsWindow(window) || IsIconic(window))
        return {};
    QSize size;
    if (clientOnly) {
        RECT client;
        if (!GetClientRect(window, &client))
            return {};
        size = QSize(client.right - client.left, client.bottom - client.top);
    } else if (const std::optional<QRect> frame = windowRect(window)) {
        size = frame->size();
    }
    // A failed frame lookup ends here too, since the default QSize is empty.
    if (size.isEmpty())
        return {};
    DibSection dib(size.width(), size.height());
    if (!dib.isValid())
        return {};
    // Widened before multiplying: a 50000 by 50000 window gives 2.5 billion pixels, beyond int.
    const qsizetype count = qsizetype(size.width()) * size.height();
    const auto untouched = [&] {
        return std::all_of(dib.bits, dib.bits + count, [](quint32 p) { return p == kUntouched; });
    };

    Grab grab;
    grab.path = GrabPath::PrintWindow;
    const UINT flags = kRenderFullContent | (clientOnly ? kClientOnly : 0);
    if (known != GrabPath::DeviceContext) {
        std::fill(dib.bits, dib.bits + count, kUntouched);
        if (!PrintWindow(window, dib.dc, flags) || untouched())
            grab.path = GrabPath::DeviceContext;
    } else {
        grab.path = GrabPath::DeviceContext;
    }
    if (grab.path == GrabPath::DeviceContext) {
        HDC source = clientOnly ? GetDC(window) : GetWindowDC(window);
        if (source == nullptr)
            return {};
        // CAPTUREBLT also copies layered windows that lie over the area.
        const BOOL copied =
            BitBlt(dib.dc, 0, 0, size.width(), size.height(), source, 0, 0, SRCCOPY | CAPTUREBLT);
        ReleaseDC(window, source);
        if (!copied)
            return {};
    }
    // Makes pending GDI drawing land in the bits before they are read directly below.
    GdiFlush();

    grab.image = QImage(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        const quint32 *from = dib.bits + qsizetype(y) * size.width();
        auto *to = reinterpret_cast<quint32 *>(grab.image.scanLine(y));
        // GDI leaves the alpha byte undefined; RGB32 wants it opaque.
        std::transform(from, from + size.width(), to, [](quint32 p) { return p | 0xff000000u; });
    }
    return grab;
}

} // namespace Win32
