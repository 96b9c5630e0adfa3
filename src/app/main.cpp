#include "app/application.h"
#include "app/startup_problem.h"
#include "base/image_memory.h"
#include "jobs/job_pipeline.h"
#include "platform/platform.h"
#include "platform/platform_factory.h"
#include "platform/single_instance_lock.h"
#include "platform/termination_signals.h"
#include "platform/window_system.h"
#include "ui/main_window.h"
#include "ui/message_dialogs.h"
#include "ui/styles.h"

#include <QApplication>
#include <QIcon>
#include <QSessionManager>

namespace {

const QString kMutexName = QStringLiteral("Quillmere_SingleInstance_Mutex_9E8A2C");
const QString kMainWindowClass = QStringLiteral("TfrmMain");
const QString kMainWindowTitle = QStringLiteral("Quillmere");

} // namespace

int main(int argc, char *argv[]) {
    KeepImageMemoryInHeap();
    const QString problem = platformStartupProblem();
    if (!problem.isEmpty()) {
        ReportStartupProblem(problem, argc, argv);
        return 1;
    }
    // Capture and global hotkeys need X11: on Wayland, run through XWayland, also when the
    // desktop asks every Qt program for Wayland.
    qputenv("QT_QPA_PLATFORM", PlatformForX11(qgetenv("QT_QPA_PLATFORM")));
    TApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmere"));
    QApplication::setOrganizationName(QStringLiteral("Ostal"));
    // Outside a desktop environment no icon theme is chosen: Adwaita fills the gaps.
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/quillmere.svg")));

    std::unique_ptr<Platform> platform = createPlatform();
    std::unique_ptr<SingleInstanceLock> instance = createSingleInstanceLock(kMutexName);
    if (!instance->tryAcquire()) {
        // Another instance runs (or none can be told apart): bring its window forward and leave.
        platform->windowSystem().activateWindow(kMainWindowClass, kMainWindowTitle);
        return 0;
    }

    int result = 1;
    try {
        ApplyStyle(kLightStyleName);
        TJobPipeline pipeline(TfrmMain::ProgramFolder());
        TfrmMain mainWindow(*platform, pipeline);

        // The class name lets a second start find this window.
        platform->windowSystem().setWindowClass(mainWindow.winId(), kMainWindowClass);

        // Logout, shutdown and signals end the program as closing its window does: state
        // saved, hotkeys freed, lock released.
        const auto endSession = [&mainWindow] {
            mainWindow.close();
            QCoreApplication::exit(0);
        };
        TerminationSignals termination;
        QObject::connect(&termination, &TerminationSignals::received, &mainWindow, endSession);
        QObject::connect(&app, &QGuiApplication::commitDataRequest, &mainWindow,
                         [&](QSessionManager &) { endSession(); });

        mainWindow.show();
        result = QApplication::exec();
        // However the loop ended, the window's close path has run.
        if (mainWindow.isVisible())
            mainWindow.close();
    } catch (const std::exception &e) {
        // Without its settings store nothing can run; say why before leaving.
        ShowErrorMessage(QString::fromUtf8(e.what()), nullptr);
    }
    instance->release();
    return result;
}
