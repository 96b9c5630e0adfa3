#pragma once

#include <QUrl>

#include <functional>

// Hands a link or a local file to the desktop, which opens it in the user's default program.
// Its result is not examined by any caller.
using TUrlOpener = std::function<void(const QUrl &)>;

// QDesktopServices::openUrl.
TUrlOpener SystemUrlOpener();
