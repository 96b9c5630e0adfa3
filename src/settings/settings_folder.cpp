/*
 * Qt's generic configuration location without trailing slashes; empty when Qt cannot find one.
 */
#include "settings/settings_folder.h"

#include <QStandardPaths>

QString SettingsBaseFolder() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}
