#include "capture_windows.h"

#include "app/main_window.h"
#include "capture/capture_form.h"
#include "capture/select_window_form.h"
#include "platform/platform.h"
#include "platform/platform_factory.h"

#include <QAction>
#include <QCheckBox>
#include <QListWidget>

CaptureWindows::CaptureWindows(const std::function<void()> &prepare) {
    if (prepare) {
        profile.openStore();
        prepare();
        profile.closeStore();
    }
    platform = createPlatform();
    window = std::make_unique<TfrmMain>(*platform);
    frmMain = window.get();
    chooser = new TfrmSelectWindow(window.get());
    frmSelectWindow = chooser;
    view = new TfrmCapture(window.get());
    frmCapture = view;
    UseServerForAllRoles(server.baseUrl());
    window->findChild<QCheckBox *>(QStringLiteral("ckbAutoTranslation"))->setChecked(false);
}

CaptureWindows::~CaptureWindows() {
    destroy();
}

void CaptureWindows::destroy() {
    if (!window)
        return;
    window->WaitForJob();
    frmCapture = nullptr;
    frmSelectWindow = nullptr;
    frmMain = nullptr;
    window.reset();
}

bool CaptureWindows::choose(const QString &title, int occurrence) const {
    chooser->RefreshWindowList();
    for (int i = 0; i < chooser->lsbWindowList()->count(); ++i) {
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
