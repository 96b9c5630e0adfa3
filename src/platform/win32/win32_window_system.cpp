#include "platform/win32/win32_window_system.h"

#include "platform/win32/win32_windows.h"

#include <vector>

namespace {

// Buffer sizes in UTF-16 units, the terminating zero included.
constexpr int kTitleUnits = WindowSystem::kMaxTitleLength + 1;
constexpr int kClassUnits = WindowSystem::kMaxClassNameLength + 1;

QString textOf(HWND window) {
    wchar_t buffer[kTitleUnits];
    const int length = GetWindowTextW(window, buffer, kTitleUnits);
    QString title = QString::fromWCharArray(buffer, qMax(length, 0));
    // A cut may leave half a surrogate pair behind.
    if (!title.isEmpty() && title.back().isHighSurrogate())
        title.chop(1);
    return title;
}

QString classNameOf(HWND window) {
    wchar_t buffer[kClassUnits];
    const int length = GetClassNameW(window, buffer, kClassUnits);
    return QString::fromWCharArray(buffer, qMax(length, 0));
}

std::vector<HWND> windowsFromTop() {
    std::vector<HWND> windows;
    EnumWindows(
        [](HWND window, LPARAM list) -> BOOL {
            reinterpret_cast<std::vector<HWND> *>(list)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    return windows;
}

} // namespace

QList<TopLevelWindow> Win32WindowSystem::topLevelWindows() {
    QList<TopLevelWindow> windows;
    for (HWND window : windowsFromTop()) {
        if (!IsWindowVisible(window) || IsIconic(window) || Win32::isCloaked(window) ||
            GetWindow(window, GW_OWNER) != nullptr)
            continue;
        const QString title = textOf(window);
        if (title.isEmpty())
            continue;
        windows.append({Win32::toWId(window), classNameOf(window), title});
    }
    return windows;
}

WId Win32WindowSystem::findWindow(const QString &className, const QString &title) {
    const std::wstring property = classPropertyName(className).toStdWString();
    for (HWND window : windowsFromTop()) {
        // A hidden window is one still starting up or on its way out: nobody to hand over to.
        if (!IsWindowVisible(window) || textOf(window) != title)
            continue;
        if (classNameOf(window) == className || GetPropW(window, property.c_str()) != nullptr)
            return Win32::toWId(window);
    }
    return 0;
}

std::optional<QRect> Win32WindowSystem::frameRect(WId window) {
    return Win32::windowRect(Win32::toHwnd(window));
}

bool Win32WindowSystem::isMinimized(WId window) {
    return IsIconic(Win32::toHwnd(window)) != FALSE;
}

bool Win32WindowSystem::activateWindow(WId window) {
    HWND hwnd = Win32::toHwnd(window);
    if (!IsWindow(hwnd))
        return false;
    if (IsIconic(hwnd))
        ShowWindow(hwnd, SW_RESTORE);
    // Windows may refuse the foreground to a process the user is not working in; the taskbar
    // then flashes the window, which is the system's own way of asking for attention.
    SetForegroundWindow(hwnd);
    return true;
}

bool Win32WindowSystem::setWindowClass(WId window, const QString &className) {
    const std::wstring property = classPropertyName(className).toStdWString();
    return SetPropW(Win32::toHwnd(window), property.c_str(), reinterpret_cast<HANDLE>(1)) != FALSE;
}

bool Win32WindowSystem::setWindowShape(WId window, const QRegion &region) {
    HWND hwnd = Win32::toHwnd(window);
    if (!IsWindow(hwnd))
        return false;
    // One RGNDATA for the whole region: far quicker than combining rectangles one by one.
    const int count = region.rectCount();
    std::vector<char> buffer(sizeof(RGNDATAHEADER) + sizeof(RECT) * size_t(qMax(count, 1)));
    auto *data = reinterpret_cast<RGNDATA *>(buffer.data());
    data->rdh.dwSize = sizeof(RGNDATAHEADER);
    data->rdh.iType = RDH_RECTANGLES;
    data->rdh.nCount = DWORD(count);
    data->rdh.nRgnSize = DWORD(sizeof(RECT) * size_t(count));
    const QRect bounds = region.boundingRect();
    data->rdh.rcBound = {bounds.left(), bounds.top(), bounds.right() + 1, bounds.bottom() + 1};
    auto *rects = reinterpret_cast<RECT *>(data->Buffer);
    int i = 0;
    for (const QRect &r : region)
        rects[i++] = {r.left(), r.top(), r.right() + 1, r.bottom() + 1};
    HRGN shape = ExtCreateRegion(nullptr, DWORD(buffer.size()), data);
    if (shape == nullptr)
        return false;
    // The window owns the region from here on, also when the call fails.
    return SetWindowRgn(hwnd, shape, TRUE) != 0;
}

QString Win32WindowSystem::classPropertyName(const QString &className) {
    return QStringLiteral("Quillmere.WindowClass.") + className;
}
