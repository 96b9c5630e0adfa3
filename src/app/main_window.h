#pragma once

#include "settings/sqlite_connection.h"

#include <QMainWindow>

#include <memory>

class TPrompts;

// The main window: owns the settings connection and the long-lived helpers.
class TfrmMain : public QMainWindow {
    Q_OBJECT

public:
    explicit TfrmMain(QWidget *parent = nullptr);
    ~TfrmMain() override;

    // The folder of the executable, ending in a separator.
    static QString ProgramFolder();

private:
    void FormCreate();
    void FormDestroy();

    SqliteConnection dbSettings;
    std::unique_ptr<TPrompts> FPrompts;
};

extern TfrmMain *frmMain;
