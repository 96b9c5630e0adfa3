#include "ai/instruction_dialog.h"
#include "app/application.h"
#include "app/main_window.h"
#include "capture/capture_form.h"
#include "capture/ocr_rect_dialog.h"
#include "capture/select_window_form.h"
#include "platform/platform.h"
#include "platform/platform_factory.h"
#include "platform/single_instance_lock.h"
#include "platform/window_system.h"
#include "settings/settings_dialog.h"
#include "settings/styles.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>

#include <cstdio>

namespace {

const QString kMutexName = QStringLiteral("Quillmere_SingleInstance_Mutex_9E8A2C");
const QString kMainWindowClass = QStringLiteral("TfrmMain");
const QString kMainWindowTitle = QStringLiteral("Quillmere");

} // namespace

int main(int argc, char *argv[]) {
    const QString problem = platformStartupProblem();
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "Quillmere: %s\n", qPrintable(problem));
        return 1;
    }
    // Capture and global hotkeys need X11: on Wayland, run through XWayland.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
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
        TfrmMain mainWindow(*platform);
        frmMain = &mainWindow;
        TfrmSelectWindow selectWindow(&mainWindow);
        frmSelectWindow = &selectWindow;
        TfrmCapture capture(&mainWindow);
        frmCapture = &capture;
        TfrmSettingsDialog settingsDialog(&mainWindow);
        frmSettingsDialog = &settingsDialog;
        TfrmInstruction instruction(&mainWindow);
        frmInstruction = &instruction;
        TfrmOcrRect ocrRect(&mainWindow);
        frmOcrRect = &ocrRect;

        // The class name lets a second start find this window.
        platform->windowSystem().setWindowClass(mainWindow.winId(), kMainWindowClass);
        mainWindow.show();
        result = QApplication::exec();

        frmOcrRect = nullptr;
        frmInstruction = nullptr;
        frmSettingsDialog = nullptr;
        frmCapture = nullptr;
        frmSelectWindow = nullptr;
        frmMain = nullptr;
    } catch (const std::exception &e) {
        // Without its settings store nothing can run; say why before leaving.
        QMessageBox::critical(nullptr, QStringLiteral("Quillmere"), QString::fromUtf8(e.what()));
    }
    instance->release();
    return result;
}
