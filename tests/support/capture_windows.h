#pragma once

#include "fake_openai_server.h"
#include "program_windows.h"
#include "test_profile.h"

#include <QString>

#include <functional>
#include <memory>

class Platform;
class QAction;
class TfrmCapture;
class TfrmMain;
class TfrmSelectWindow;

// Quillmere's windows as the program creates them, on a fresh profile, on the real platform:
// the main window with the chooser and the capture view, the three roles on the fake server,
// automatic translation off.
struct CaptureWindows {
    // prepare writes settings the windows must find when they are created.
    explicit CaptureWindows(const std::function<void()> &prepare = {});
    ~CaptureWindows();
    CaptureWindows(const CaptureWindows &) = delete;
    CaptureWindows &operator=(const CaptureWindows &) = delete;

    // Ends the windows early (the job first), as closing the program does.
    void destroy();
    // Chooses the line of the title (its occurrence-th), as a click would.
    bool choose(const QString &title, int occurrence = 0) const;
    QAction *action(const char *name) const;

    TestProfile profile;
    FakeOpenAiServer server;
    std::unique_ptr<Platform> platform;
    std::unique_ptr<ProgramWindows> program;
    TfrmMain *window = nullptr;
    TfrmSelectWindow *chooser = nullptr;
    TfrmCapture *view = nullptr;
};
