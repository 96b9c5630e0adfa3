#pragma once

#include <QString>

// A tool tip that shows text as it is. Qt takes a tool tip that looks like markup for rich
// text, so a window title such as "<img src=...>" would load a local image; the text is
// escaped into markup of our own instead, keeping its lines and spaces. Empty stays empty,
// which removes the tool tip.
QString PlainToolTip(const QString &text);
