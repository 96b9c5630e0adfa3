#pragma once

#include <QStringList>
#include <QStringView>

class QObject;
class TLanguage;

// Applies one window's texts in catalogue order: each property becomes the looked-up text,
// with the property's current value as the default, so a key the language lacks keeps what
// is shown. windowName is the catalogue's name (Main, Capture, ...). Returns the controls
// named by the catalogue that the window does not have.
QStringList ApplyWindowCaptions(QObject *window, QStringView windowName, const TLanguage &language);
