#include "settings/settings_folder.h"

#include <QDir>

#include <shlobj.h>
#include <windows.h>

// The roaming application-data folder, so the settings follow the user from one computer of
// the domain to the next. Qt's GenericConfigLocation is the local one on Windows.
QString SettingsBaseFolder() {
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path)))
        return {};
    QString base = QDir::fromNativeSeparators(QString::fromWCharArray(path));
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}
