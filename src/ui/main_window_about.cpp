// The main window's about box and usage page.
#include "base/app_error.h"
#include "ui/about_box.h"
#include "ui/main_window.h"
#include "ui/message_dialogs.h"
#include "ui/usage_page.h"

#include <QCoreApplication>

// Opens the usage page from the program folder in the current language; an EAppError it throws is
// shown as an error message instead of escaping the click.
void TfrmMain::tlbUsageClick() {
    try {
        OpenUsagePage(ProgramFolder(), FLanguage, this);
    } catch (const EAppError &e) {
        ShowErrorMessage(e.message(), this);
    }
}

// The about box is given the path of the running executable.
void TfrmMain::tlbAboutClick() {
    TfrmAbout::ShowAboutBox(this, QCoreApplication::applicationFilePath());
}
