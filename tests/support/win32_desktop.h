#pragma once

#include <QColor>
#include <QPoint>
#include <QProcess>
#include <QString>
#include <QWindow>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// The Windows desktop as a user meets it, for the tests that drive the real program: its
// windows by title, and the keyboard and mouse through SendInput, which the system treats as
// the user's own input.
namespace Win32Desktop {

// The shown top-level window with exactly this title; nullptr when there is none.
HWND window(const QString &title);
bool waitForWindow(const QString &title, int timeoutMs = 30000);
bool waitGone(const QString &title, int timeoutMs = 30000);

void tapKey(WORD virtualKey);
// Holds the modifiers (virtual-key codes), taps the key, releases them in reverse order.
void typeCombination(std::initializer_list<WORD> modifiers, WORD virtualKey);
void click(QPoint screen);

// The whole text of a window's focused text control, through select-all and copy.
QString copyFocusedText();

// One run of the tests' own target program (win32_test_window.cpp): a window filled with
// the colour, a white square of 40 pixels at the top-left of its client area. It ends with
// the object.
class TargetWindow {
public:
    explicit TargetWindow(const QString &title, QRgb colour = qRgb(0x20, 0x90, 0x80),
                          const QStringList &extra = {});
    ~TargetWindow();
    TargetWindow(const TargetWindow &) = delete;
    TargetWindow &operator=(const TargetWindow &) = delete;

    HWND handle() const { return m_handle; }
    WId id() const { return reinterpret_cast<WId>(m_handle); }
    void repaintIn(QRgb colour);
    void kill();

private:
    QProcess m_process;
    HWND m_handle = nullptr;
};

} // namespace Win32Desktop
