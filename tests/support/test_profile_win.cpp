/*
 * Finds the roaming application-data folder through the shell's known-folder call and appends the
 * settings subfolder, whatever the XDG variables say.
 */
#include "test_profile.h"

#include <QDir>

#include <shlobj.h>

#include <knownfolders.h>

QString TestProfile::expectedProgramSettingsDirectory() const {
    wchar_t *path = nullptr;
    QString base;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &path)))
        base = QDir::fromNativeSeparators(QString::fromWCharArray(path));
    // The buffer is freed whether or not the call succeeded; on failure base stays empty.
    CoTaskMemFree(path);
    return base + QStringLiteral("/Ostal/Quillmere");
}
