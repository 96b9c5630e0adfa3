/*
 * Registers system-wide hotkeys against a hidden message-only window made in the constructor,
 * whose window procedure turns WM_HOTKEY into the activated signal with the registered id. The
 * window's user data points at the Private block, which points back at the object; the destructor
 * calls unregisterAll and clears that pointer before destroying the window, so a late message
 * finds null and emits nothing. registerHotkey converts Qt modifiers and keys to Win32 codes and
 * records an id only after the system accepts it.
 */
#include "platform/win32/win32_global_hotkeys.h"

#include "platform/platform_log.h"
#include "platform/win32/win32_windows.h"

#include <QMetaObject>

namespace {

const wchar_t kWindowClass[] = L"Quillmere.GlobalHotkeys";

// Ids of RegisterHotKey for an application: 0 to 0xBFFF.
constexpr int kMaxId = 0xBFFF;

std::optional<UINT> modifiersFor(Qt::KeyboardModifiers modifiers) {
    constexpr Qt::KeyboardModifiers supported =
        Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    // Any modifier outside these four, such as Qt::KeypadModifier, rejects the whole combination
    // instead of being dropped.
    if ((modifiers & ~supported) != Qt::NoModifier)
        return std::nullopt;
    UINT result = 0;
    if (modifiers & Qt::ShiftModifier)
        result |= MOD_SHIFT;
    if (modifiers & Qt::ControlModifier)
        result |= MOD_CONTROL;
    if (modifiers & Qt::AltModifier)
        result |= MOD_ALT;
    if (modifiers & Qt::MetaModifier)
        result |= MOD_WIN;
    return result;
}

} // namespace

struct Win32GlobalHotkeys::Private {
    Win32GlobalHotkeys *q = nullptr;
    HWND window = nullptr;

    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_HOTKEY) {
            auto *self = reinterpret_cast<Private *>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
            if (self != nullptr)
                emit self->q->activated(int(wParam));
            return 0;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
};

Win32GlobalHotkeys::Win32GlobalHotkeys(QObject *parent)
    : GlobalHotkeys(parent), d(std::make_unique<Private>()) {
    d->q = this;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &Private::windowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kWindowClass;
    // A second object finds the class registered already: that is fine.
    RegisterClassExW(&windowClass);
    // HWND_MESSAGE as parent makes a message-only window: never shown, yet it receives WM_HOTKEY.
    d->window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                instance, nullptr);
    if (d->window == nullptr) {
        qCWarning(lcPlatform) << "Cannot create the window for global hotkeys, error"
                              << GetLastError();
        return;
    }
    SetWindowLongPtrW(d->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(d.get()));
}

Win32GlobalHotkeys::~Win32GlobalHotkeys() {
    unregisterAll();
    if (d->window != nullptr) {
        SetWindowLongPtrW(d->window, GWLP_USERDATA, 0);
        DestroyWindow(d->window);
    }
}

bool Win32GlobalHotkeys::registerHotkey(int id, Qt::KeyboardModifiers modifiers, Qt::Key key) {
    const std::optional<UINT> mods = modifiersFor(modifiers);
    const UINT virtualKey = virtualKeyFor(key);
    // Every check runs before RegisterHotKey, so a rejected call leaves both the system and
    // registeredIds() unchanged.
    if (d->window == nullptr || id < 0 || id > kMaxId || registeredIds().contains(id) || !mods ||
        virtualKey == 0)
        return false;
    // Without MOD_NOREPEAT a held combination repeats, as a held key does.
    if (!RegisterHotKey(d->window, id, *mods, virtualKey))
        return false;
    rememberId(id);
    return true;
}

void Win32GlobalHotkeys::unregisterHotkey(int id) {
    // Unknown ids are ignored, so unregistering twice does nothing the second time.
    if (!registeredIds().contains(id))
        return;
    UnregisterHotKey(d->window, id);
    forgetId(id);
}

unsigned int Win32GlobalHotkeys::virtualKeyFor(Qt::Key key) {
    // Virtual-key codes for letters and digits equal their upper-case ASCII characters: Qt::Key_C
    // gives 'C', Qt::Key_7 gives '7'.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return 'A' + (key - Qt::Key_A);
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return '0' + (key - Qt::Key_0);
    // F-keys run in order in both enums: Qt::Key_F5 is four past Key_F1, giving VK_F1 + 4, which
    // is VK_F5.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return VK_F1 + (key - Qt::Key_F1);
    if (key >= 0x20 && key <= 0xff) {
        // Signs and accented letters sit where the keyboard layout puts them.
        const SHORT scan = VkKeyScanW(wchar_t(QChar(char16_t(key)).toLower().unicode()));
        if (scan != -1)
            return LOBYTE(scan);
    }
    return 0;
}
