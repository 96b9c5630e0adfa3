#pragma once

#include <QRect>

// Brings a saved window rectangle onto the virtual desktop: first the size is cut to the
// desktop's, then the window is moved inside it.
QRect ClampToDesktop(const QRect &window, const QRect &desktop);
