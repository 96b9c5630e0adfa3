/*
 * Chooses the windowing backend and the single-instance lock at compile time from the
 * QUILLMERE_PLATFORM_* macros, and the backend also at run time from the Qt platform plugin in
 * use. Whenever the native backend cannot be used, createPlatform returns a NullPlatform carrying
 * a translated reason, so callers always get an object.
 */
#include "platform/platform_factory.h"

#include "platform/null/null_platform.h"
#include "platform/null/null_single_instance_lock.h"
#include "platform/platform_log.h"

#include <QCoreApplication>
#include <QGuiApplication>

// The one place that knows which backends this build has.
#if defined(QUILLMERE_PLATFORM_X11)
#include "platform/posix/lock_file_instance_lock.h"
#include "platform/x11/x11_platform.h"
#elif defined(QUILLMERE_PLATFORM_WIN32)
#include "platform/win32/win32_instance_lock.h"
#include "platform/win32/win32_platform.h"
#endif

QString platformStartupProblem() {
#if defined(QUILLMERE_PLATFORM_X11)
    return X11Platform::displayProblem();
#elif defined(QUILLMERE_PLATFORM_WIN32)
    // Windows always has its windowing system.
    return {};
#else
    return QCoreApplication::translate("Platform",
                                       "This build has no backend for capturing other windows.");
#endif
}

std::unique_ptr<Platform> createPlatform() {
    // Without a QGuiApplication (only a QCoreApplication, or none), no native backend is tried and
    // nothing is logged.
    if (qGuiApp == nullptr)
        return std::make_unique<NullPlatform>(QCoreApplication::translate(
            "Platform", "The windowing system is reachable only from a GUI application."));
#if defined(QUILLMERE_PLATFORM_X11)
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        // create() may answer null; control then falls through to the fallback below.
        if (std::unique_ptr<X11Platform> platform = X11Platform::create())
            return platform;
    }
    const QString reason =
        QCoreApplication::translate("Platform",
                                    "Capturing other windows and global hotkeys need X11, but "
                                    "the application runs on \"%1\". Start it in an X11 session "
                                    "or with QT_QPA_PLATFORM=xcb.")
            .arg(QGuiApplication::platformName());
#elif defined(QUILLMERE_PLATFORM_WIN32)
    if (QGuiApplication::platformName() == QLatin1String("windows"))
        return std::make_unique<Win32Platform>();
    const QString reason = QCoreApplication::translate(
                               "Platform", "Capturing other windows and global hotkeys need the "
                                           "windows platform, but the application runs on \"%1\".")
                               .arg(QGuiApplication::platformName());
#else
    // Builds without a backend reuse the reason platformStartupProblem gives before startup.
    const QString reason = platformStartupProblem();
#endif
    // Logged here, and also handed to the fallback for its unavailableReason().
    qCWarning(lcPlatform).noquote() << reason;
    return std::make_unique<NullPlatform>(reason);
}

// Chosen by the build alone, with no run-time check, unlike createPlatform.
std::unique_ptr<SingleInstanceLock> createSingleInstanceLock(const QString &name) {
#if defined(QUILLMERE_PLATFORM_X11)
    return std::make_unique<LockFileInstanceLock>(name);
#elif defined(QUILLMERE_PLATFORM_WIN32)
    return std::make_unique<Win32InstanceLock>(name);
#else
    return std::make_unique<NullSingleInstanceLock>(name);
#endif
}
