/*
 * Builds the program's windows for a test on a fresh profile, optionally seeding settings first,
 * and keeps borrowed pointers to the main window, chooser and capture view. The constructor runs
 * prepare on an opened store and closes it again before the program is created, then points every
 * role at the fake server and unticks automatic translation. destroy frees the program and clears
 * the borrowed pointers.
 */
#include "capture_windows.h"

#include "platform/platform.h"
#include "platform/platform_factory.h"
#include "ui/capture_form.h"
#include "ui/main_window.h"
#include "ui/select_window_form.h"

#include <QAction>
#include <QCheckBox>
#include <QListWidget>

CaptureWindows::CaptureWindows(const std::function<void()> &prepare) {
    if (prepare) {
        profile.openStore();
        prepare();
        // The store is closed again before the program is created.
        profile.closeStore();
    }
    platform = createPlatform();
    program = std::make_unique<ProgramWindows>(*platform);
    window = program->window.get();
    chooser = window->WindowChooser();
    view = window->CaptureView();
    UseServerForAllRoles(server.baseUrl());
    window->findChild<QCheckBox *>(QStringLiteral("ckbAutoTranslation"))->setChecked(false);
}

CaptureWindows::~CaptureWindows() {
    destroy();
}

void CaptureWindows::destroy() {
    // destroy may run more than once, since the destructor calls it after any early call.
    if (!program)
        return;
    program.reset();
    window = nullptr;
    chooser = nullptr;
    view = nullptr;
}

bool CaptureWindows::choose(const QString &title, int occurrence) const {
    chooser->RefreshWindowList();
    for (int i = 0; i < chooser->lsbWindowList()->count(); ++i) {
        // occurrence is counted down only on lines whose title matches, so occurrence 1 selects
        // the second such line.
        if (chooser->lsbWindowList()->item(i)->text() == title && occurrence-- == 0) {
            chooser->lsbWindowList()->setCurrentRow(i);
            window->SetUIState();
            return true;
        }
    }
    return false;
}

QAction *CaptureWindows::action(const char *name) const {
    return window->findChild<QAction *>(QLatin1String(name));
}
