/*
 * Supplies the default TUrlOpener, which passes each URL to QDesktopServices.
 */
#include "ui/url_opener.h"

#include <QDesktopServices>

TUrlOpener SystemUrlOpener() {
    return [](const QUrl &url) {
        return QDesktopServices::openUrl(url);
    };
}
