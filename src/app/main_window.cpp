/*
 * Builds and releases the main window's lasting state. FormCreate, run from the constructor, loads
 * the prompts from the executable's folder and opens the settings database. FormDestroy, run from
 * the destructor, detaches the settings connection and closes it.
 */
#include "app/main_window.h"

#include "ai/prompts.h"
#include "app/app_error.h"
#include "app/message_dialogs.h"
#include "settings/settings_store.h"

#include <QCoreApplication>

TfrmMain *frmMain = nullptr;

TfrmMain::TfrmMain(QWidget *parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Quillmere"));
    resize(1008, 729);
    FormCreate();
}

TfrmMain::~TfrmMain() {
    FormDestroy();
}

QString TfrmMain::ProgramFolder() {
    return QCoreApplication::applicationDirPath() + QLatin1Char('/');
}

void TfrmMain::FormCreate() {
    const QString programFolder = ProgramFolder();
    const QString settingsDirectory =
        TSettings::GetSettingsDirectory(QStringLiteral("Ostal"), QStringLiteral("Quillmere"));
    FPrompts = std::make_unique<TPrompts>(programFolder);
    TSettings::Open(dbSettings, settingsDirectory);
}

void TfrmMain::FormDestroy() {
    TSettings::SetConnection(nullptr);
    try {
        // A failed close is shown in a box rather than thrown, since this runs inside a
        // destructor.
        dbSettings.close();
    } catch (const EAppError &e) {
        ShowErrorMessage(e.message(), this);
    }
}
