#pragma once

#include <QString>

#include <memory>

class Platform;
class SingleInstanceLock;

// Before the QGuiApplication exists: empty when a desktop the backend can use is reachable,
// else a readable reason (no X11 display, a Wayland session without XWayland).
QString platformStartupProblem();

// The backend for the running Qt platform: X11 when Qt runs on xcb, else the fallback, whose
// unavailableReason() explains. Call it after the QGuiApplication exists and destroy the
// result before it.
std::unique_ptr<Platform> createPlatform();

// The per-user lock of a single running instance, under the given name.
std::unique_ptr<SingleInstanceLock> createSingleInstanceLock(const QString &name);
