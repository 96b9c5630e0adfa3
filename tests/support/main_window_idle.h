#pragma once

class TfrmMain;

// Waits, with the event loop running, until the main window is idle as the user sees it: no
// capture is out, the job's last hand-over has run and the stop button is off.
bool WaitUntilIdle(const TfrmMain &window, int timeoutMs = 20000);
// Waits, with the event loop running, until no capture the main window asked for is out: its
// picture is shown and whatever the command does with it has started.
bool WaitForCapture(const TfrmMain &window, int timeoutMs = 20000);
