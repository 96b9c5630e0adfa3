#pragma once

#include <QString>

// Says why the program cannot run where the user looks for it: in a message box when a
// window can still open (a Wayland session without XWayland), else through the desktop's
// notification service. Standard error gets the text in every case.
void ReportStartupProblem(const QString &problem, int &argc, char **argv);

// The platform plug-in to run on: X11 whenever the desktop asked Qt for Wayland (alone or
// first in a list), since capture and global hotkeys need X11. Any other choice is kept.
QByteArray PlatformForX11(const QByteArray &requested);
