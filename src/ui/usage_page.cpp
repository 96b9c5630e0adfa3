#include "ui/usage_page.h"

#include "about/path_join.h"
#include "i18n/caption_text.h"
#include "i18n/language.h"
#include "ui/message_dialogs.h"

#include <QFileInfo>
#include <QStringList>

void OpenUsagePage(const QString &programFolder, const TLanguage &language, QWidget *owner,
                   const TUrlOpener &openUrl) {
    const QString page = language.GetCaption(QStringLiteral("File.Usage"));
    const QString path = JoinPaths({programFolder, QStringLiteral("usage"), page});
    if (!QFileInfo(path).isFile()) {
        const QString message = language.GetCaption(QStringLiteral("Main.Message.FileNotFound"));
        ShowErrorMessage(fillPlaceholder(message, path), owner);
        return;
    }
    openUrl(QUrl::fromLocalFile(path));
}
