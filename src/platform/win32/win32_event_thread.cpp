#include "platform/win32/win32_event_thread.h"

#include "platform/command_queue.h"

#include <thread>

namespace {

// Asks the loop to run the commands waiting.
constexpr UINT kCommandsWaiting = WM_APP + 1;

} // namespace

struct Win32EventThread::Private {
    std::thread thread;
    DWORD threadId = 0;
    HANDLE ready = nullptr;

    CommandQueue commands;

    UINT_PTR timer = 0; // owned by the thread
    std::function<void()> tick;

    void run() {
        MSG message;
        // The queue exists once the thread has looked at it; only then can messages be posted.
        PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
        SetEvent(ready);
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            if (message.hwnd == nullptr && message.message == kCommandsWaiting) {
                if (!commands.runWaiting())
                    break;
            } else if (message.hwnd == nullptr && message.message == WM_TIMER &&
                       message.wParam == timer) {
                if (tick)
                    tick();
            } else {
                DispatchMessageW(&message);
            }
        }
        if (timer != 0)
            KillTimer(nullptr, timer);
    }
};

Win32EventThread::Win32EventThread() : d(std::make_unique<Private>()) {
    d->ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    d->thread = std::thread([this] {
        d->threadId = GetCurrentThreadId();
        d->run();
    });
    WaitForSingleObject(d->ready, INFINITE);
}

Win32EventThread::~Win32EventThread() {
    finish();
    CloseHandle(d->ready);
}

void Win32EventThread::post(std::function<void()> command) {
    if (d->commands.post(std::move(command)))
        PostThreadMessageW(d->threadId, kCommandsWaiting, 0, 0);
}

void Win32EventThread::finish() {
    if (!d->thread.joinable())
        return;
    d->commands.close();
    PostThreadMessageW(d->threadId, kCommandsWaiting, 0, 0);
    d->thread.join();
}

void Win32EventThread::setTick(int intervalMs, std::function<void()> tick) {
    if (d->timer != 0) {
        KillTimer(nullptr, d->timer);
        d->timer = 0;
    }
    d->tick = std::move(tick);
    if (intervalMs > 0)
        d->timer = SetTimer(nullptr, 0, UINT(intervalMs), nullptr);
}

namespace {

// Out-of-context hooks call back on the thread that set them, inside its message loop: one
// owner per thread.
thread_local Win32TargetThread *t_owner = nullptr;

} // namespace

Win32TargetThread::~Win32TargetThread() = default;

void Win32TargetThread::startThread() {
    thread = std::make_unique<Win32EventThread>();
    thread->post([this] { t_owner = this; });
}

void Win32TargetThread::finishThread() {
    thread->post([this] {
        end();
        unhookTarget();
        t_owner = nullptr;
    });
    thread->finish();
}

void Win32TargetThread::hookTarget(int tickMs) {
    unhookTarget();
    DWORD process = 0;
    GetWindowThreadProcessId(target, &process);
    constexpr DWORD flags = WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS;
    // From EVENT_OBJECT_CREATE to EVENT_OBJECT_UNCLOAKED: destruction, showing, hiding,
    // reordering, moves and cloaking, of the target's process only.
    m_targetHook = SetWinEventHook(EVENT_OBJECT_CREATE, 0x8018 /* EVENT_OBJECT_UNCLOAKED */,
                                   nullptr, &hookProc, process, 0, flags);
    // Minimising, restoring and the foreground, which come from the system's shell.
    m_systemHook = SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_MINIMIZEEND, nullptr,
                                   &hookProc, 0, 0, flags);
    thread->setTick(tickMs, [this] { tick(); });
}

void Win32TargetThread::unhookTarget() {
    if (m_targetHook != nullptr)
        UnhookWinEvent(m_targetHook);
    if (m_systemHook != nullptr)
        UnhookWinEvent(m_systemHook);
    m_targetHook = m_systemHook = nullptr;
    thread->setTick(0, {});
}

void CALLBACK Win32TargetThread::hookProc(HWINEVENTHOOK, DWORD event, HWND window, LONG object,
                                          LONG, DWORD, DWORD) {
    // Only the window itself, not its caret, cursor or children.
    if (t_owner == nullptr || t_owner->target == nullptr || object != OBJID_WINDOW)
        return;
    if (window == t_owner->target || event == EVENT_SYSTEM_FOREGROUND ||
        event == EVENT_OBJECT_REORDER)
        t_owner->event(event, window);
}
