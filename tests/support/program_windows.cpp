/*
 * Builds the job pipeline on the program folder and the main window over it, and tears them down
 * with the job finished first. pipeline is declared before window, so it exists when the window is
 * built and is destroyed after it.
 */
#include "program_windows.h"

#include "ui/main_window.h"

#include <QLoggingCategory>

ProgramWindows::ProgramWindows(Platform &platform)
    : pipeline(TfrmMain::ProgramFolder()), window(std::make_unique<TfrmMain>(platform, pipeline)) {}

ProgramWindows::~ProgramWindows() {
    destroy();
}

void ProgramWindows::destroy() {
    // A second call, as from the destructor after destroy(), finds no window and does nothing.
    if (!window)
        return;
    window->WaitForJob();
    window.reset();
}

void QuietPlatformWarnings() {
    QLoggingCategory::setFilterRules(QStringLiteral("quillmere.platform.warning=false"));
}
