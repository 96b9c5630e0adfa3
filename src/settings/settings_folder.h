#pragma once

#include <QString>

// The folder under which each vendor keeps its settings: the user's configuration folder on
// Linux, the roaming application-data folder on Windows. In Qt's form (forward slashes) and
// without a trailing separator; the empty text when the system cannot say.
QString SettingsBaseFolder();
