/*
 * Drives the real Windows desktop for end-to-end tests. Windows are found by exact title through
 * EnumWindows, and the waits poll that lookup every 100 ms. Keyboard and mouse input goes through
 * SendInput, with a short pause after each batch. TargetWindow starts the helper program, reads
 * the window handle it prints on its first output line, and uses that handle to post repaint and
 * close messages.
 */
#include "win32_desktop.h"

#include <QClipboard>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QTest>

#include <vector>

namespace Win32Desktop {

HWND window(const QString &title) {
    const std::wstring wanted = title.toStdWString();
    struct Search {
        const std::wstring *title;
        HWND found;
    } search{&wanted, nullptr};
    EnumWindows(
        [](HWND hwnd, LPARAM data) -> BOOL {
            auto *s = reinterpret_cast<Search *>(data);
            wchar_t text[1024];
            // Titles longer than 1023 characters are cut short and so never match; the length is
            // clamped at zero before the string is built.
            const int length = GetWindowTextW(hwnd, text, 1024);
            if (IsWindowVisible(hwnd) &&
                std::wstring(text, size_t(std::max(length, 0))) == *s->title) {
                s->found = hwnd;
                // Returning FALSE stops the enumeration at the first visible match.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

bool waitForWindow(const QString &title, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (window(title) == nullptr && !deadline.hasExpired())
        QTest::qWait(100);
    // This pause runs even after a timeout, so a miss costs the full timeout plus 300 ms.
    QTest::qWait(300); // let it take the focus and draw
    return window(title) != nullptr;
}

bool waitGone(const QString &title, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (window(title) != nullptr && !deadline.hasExpired())
        QTest::qWait(100);
    return window(title) == nullptr;
}

namespace {

INPUT key(WORD virtualKey, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtualKey;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
}

void send(std::vector<INPUT> inputs) {
    // The whole batch goes in one SendInput call, so no other input is inserted between its
    // events; the pause then gives the target time to handle them.
    SendInput(UINT(inputs.size()), inputs.data(), sizeof(INPUT));
    QTest::qWait(100);
}

} // namespace

void tapKey(WORD virtualKey) {
    send({key(virtualKey, false), key(virtualKey, true)});
}

void typeCombination(std::initializer_list<WORD> modifiers, WORD virtualKey) {
    std::vector<INPUT> inputs;
    for (const WORD modifier : modifiers)
        inputs.push_back(key(modifier, false));
    inputs.push_back(key(virtualKey, false));
    inputs.push_back(key(virtualKey, true));
    // For {VK_CONTROL, VK_SHIFT} and 'S' the batch is Ctrl down, Shift down, S down, S up, Shift
    // up, Ctrl up.
    for (auto it = std::rbegin(modifiers); it != std::rend(modifiers); ++it)
        inputs.push_back(key(*it, true));
    send(inputs);
}

void click(QPoint screen) {
    // The cursor is placed first, so the button events carry no coordinates and land wherever it
    // now is.
    SetCursorPos(screen.x(), screen.y());
    INPUT down{};
    down.type = INPUT_MOUSE;
    down.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    INPUT up = down;
    up.mi.dwFlags = MOUSEEVENTF_LEFTUP;
    send({down, up});
}

QString copyFocusedText() {
    // Clearing first lets the wait below tell the fresh copy from older clipboard text. Copying
    // empty text can't be told from no copy, so it costs the full 5 seconds.
    QGuiApplication::clipboard()->clear();
    typeCombination({VK_CONTROL}, 'A');
    typeCombination({VK_CONTROL}, 'C');
    QString text;
    QDeadlineTimer deadline(5000);
    while (text.isEmpty() && !deadline.hasExpired()) {
        QTest::qWait(100);
        text = QGuiApplication::clipboard()->text();
    }
    return text;
}

TargetWindow::TargetWindow(const QString &title, QRgb colour, const QStringList &extra) {
    // The colour goes as six hex digits with alpha dropped: qRgb(0x20, 0x90, 0x80) becomes
    // "209080".
    m_process.start(
        QStringLiteral(WIN32_TEST_WINDOW_PROGRAM),
        QStringList{title, QStringLiteral("%1").arg(colour & 0xffffff, 6, 16, QLatin1Char('0'))} +
            extra);
    // If the program fails to start, m_handle stays nullptr and the destructor, finding no running
    // process, does nothing.
    if (!m_process.waitForStarted(20000))
        return;
    // Waits until a whole line is available or the process stops. The handle is parsed from
    // decimal text, so a missing or malformed line gives 0.
    while (!m_process.canReadLine() && m_process.state() == QProcess::Running)
        if (!m_process.waitForReadyRead(20000))
            break;
    m_handle = reinterpret_cast<HWND>(m_process.readLine().trimmed().toULongLong());
}

TargetWindow::~TargetWindow() {
    if (m_process.state() == QProcess::Running) {
        // WM_CLOSE lets the helper destroy its window and leave its message loop; kill is only the
        // fallback after 10 seconds.
        PostMessageW(m_handle, WM_CLOSE, 0, 0);
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(10000);
    }
}

void TargetWindow::repaintIn(QRgb colour) {
    // The colour is packed as a COLORREF in wParam, which the helper's WM_APP + 1 handler stores
    // before repainting.
    PostMessageW(m_handle, WM_APP + 1, RGB(qRed(colour), qGreen(colour), qBlue(colour)), 0);
}

void TargetWindow::kill() {
    m_process.kill();
    m_process.waitForFinished(10000);
}

} // namespace Win32Desktop
