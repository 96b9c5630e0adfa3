#pragma once

#include "platform/win32/win32_windows.h"

#include <functional>
#include <memory>

// A thread with a message loop of its own. It runs its owner's commands in the order posted,
// a tick at a fixed interval while one is set, and the WinEvent hooks it sets for the owner,
// whatever the interface thread is doing.
class Win32EventThread {
public:
    Win32EventThread();
    // Calls finish().
    ~Win32EventThread();
    Win32EventThread(const Win32EventThread &) = delete;
    Win32EventThread &operator=(const Win32EventThread &) = delete;

    void post(std::function<void()> command);
    // Runs the commands posted so far, then ends the thread; nothing runs after it.
    void finish();

    // On the thread only. One tick at a time; an interval of 0 ends it.
    void setTick(int intervalMs, std::function<void()> tick);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// The half that the backends following one target window at a time share. The target's
// WinEvents (moves, minimising, showing, hiding, cloaking, its end) and a tick reach the
// owner; the tick stands in for the events where the system sends none.
struct Win32TargetThread {
    virtual ~Win32TargetThread();

    // For the owner's constructor and destructor, while this is whole.
    void startThread();
    void finishThread();

    // On the thread: hooks the events of the target's process, and starts the tick.
    void hookTarget(int tickMs);
    void unhookTarget();

    std::unique_ptr<Win32EventThread> thread;
    HWND target = nullptr; // owned by the thread

protected:
    // On the thread.
    virtual void event(DWORD event, HWND window) = 0;
    virtual void tick() = 0;
    virtual void end() = 0;

private:
    static void CALLBACK hookProc(HWINEVENTHOOK hook, DWORD event, HWND window, LONG object,
                                  LONG child, DWORD thread, DWORD time);
    HWINEVENTHOOK m_targetHook = nullptr;
    HWINEVENTHOOK m_systemHook = nullptr;
};
