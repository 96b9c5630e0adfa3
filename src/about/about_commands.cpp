// The main window's about box and usage page.
#include "about/about_box.h"
#include "about/usage_page.h"
#include "app/app_error.h"
#include "app/main_window.h"
#include "app/message_dialogs.h"

#include <QCoreApplication>

void TfrmMain::tlbUsageClick() {
    try {
        // An EAppError raised while opening the usage page is shown to the user as an error
        // message instead of leaving the handler.
        OpenUsagePage(ProgramFolder(), FLanguage, this);
    } catch (const EAppError &e) {
        ShowErrorMessage(e.message(), this);
    }
}

void TfrmMain::tlbAboutClick() {
    TfrmAbout::ShowAboutBox(this, QCoreApplication::applicationFilePath());
}
