#pragma once

#include <QtGlobal>

#include <xcb/xcb.h>

#include <functional>
#include <memory>

class X11Context;

// A thread with an X connection of its own. It hands every event of that connection to its
// owner's handler and runs the owner's commands, in the order posted, between events. Owners
// select the events they want on this connection, so Qt's connection and its event masks are
// never touched, and the thread answers the X server whatever the interface thread is doing.
class X11EventThread {
public:
    using Handler = std::function<void(const xcb_generic_event_t &event)>;

    // broken runs once on the thread when the connection fails; commands still run after it,
    // and context() must then not be used (check isBroken()).
    X11EventThread(Handler handler, std::function<void()> broken);
    // Calls finish().
    ~X11EventThread();
    X11EventThread(const X11EventThread &) = delete;
    X11EventThread &operator=(const X11EventThread &) = delete;

    // False when the display could not be reached; nothing is ever run then.
    bool isRunning() const;
    void post(std::function<void()> command);
    // Runs the commands posted so far, then ends the thread; nothing runs after it.
    void finish();

    // On the thread only.
    X11Context &context();
    bool isBroken() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// The half that the backends following one target window at a time share; their private part
// derives from it and says what differs. A lost connection counts as the target's closing: no
// more is ever heard of it.
struct X11TargetThread {
    virtual ~X11TargetThread() = default;

    // For the owner's constructor, once this is built: starts the thread with setUp() as its
    // first command, or logs cannotStart when the display cannot be reached.
    void startThread(const char *cannotStart);
    // For the owner's destructor, while this is still whole: runs what was posted, then end(),
    // and ends the thread.
    void finishThread();

    X11Context &x() { return thread->context(); }

    std::unique_ptr<X11EventThread> thread;
    quint32 target = 0; // owned by the thread

protected:
    // On the thread.
    virtual void handle(const xcb_generic_event_t &event) = 0;
    virtual void setUp() = 0;
    virtual void end() = 0;
    virtual void closed() = 0;
};
