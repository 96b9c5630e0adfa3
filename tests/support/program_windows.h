#pragma once

#include "jobs/job_pipeline.h"

#include <memory>

class Platform;
class TfrmMain;

// The program's windows as it creates them at start, on a platform the test chooses: the job
// pipeline beside the main window, which creates and wires every other window. The settings
// store must be reachable (a TestProfile) before it is built.
struct ProgramWindows {
    explicit ProgramWindows(Platform &platform);
    ~ProgramWindows();
    ProgramWindows(const ProgramWindows &) = delete;
    ProgramWindows &operator=(const ProgramWindows &) = delete;

    // Ends the windows early (the job first), as closing the program does.
    void destroy();

    TJobPipeline pipeline;
    std::unique_ptr<TfrmMain> window;
};

// For test cases that build the program's windows offscreen: capture needs X11, which they do
// without, and the platform's warnings about that would bury their own output.
void QuietPlatformWarnings();
