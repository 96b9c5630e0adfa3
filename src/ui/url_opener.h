#pragma once

#include <QUrl>

#include <functional>

// Hands a link or a local file to the desktop, which opens it in the user's default program.
// Answers whether some program took it: false where no handler is installed at all. A handler
// that starts and then fails is not known here.
using TUrlOpener = std::function<bool(const QUrl &)>;

// QDesktopServices::openUrl.
TUrlOpener SystemUrlOpener();
