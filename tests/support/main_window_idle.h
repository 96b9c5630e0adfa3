#pragma once

class TfrmMain;

// Waits, with the event loop running, until the main window is idle as the user sees it: the
// job's last hand-over has run and the stop button is off.
bool WaitUntilIdle(const TfrmMain &window, int timeoutMs = 20000);
