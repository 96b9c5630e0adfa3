/*
 * Finds the usage page that the language's File.Usage caption names under the program folder and
 * reports a missing file in an error box. Otherwise it offers the page to the desktop's default
 * program. If no program takes it, the page is shown in a TfrmUsage found as a direct child of
 * owner, so later calls reuse that one window.
 */
#include "ui/usage_page.h"

#include "about/path_join.h"
#include "i18n/caption_text.h"
#include "i18n/language.h"
#include "ui/message_dialogs.h"
#include "ui/usage_viewer.h"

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
    if (openUrl(QUrl::fromLocalFile(path)))
        return;
    // No program took it (a desktop without a handler): the page is shown here instead, in
    // the one viewer the owner keeps.
    TfrmUsage *viewer =
        owner ? owner->findChild<TfrmUsage *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    // Without an owner nothing can be found, so each call makes a new viewer, deleted when it
    // closes.
    if (!viewer) {
        viewer = new TfrmUsage(owner, openUrl);
        if (!owner)
            viewer->setAttribute(Qt::WA_DeleteOnClose);
    }
    viewer->ShowPage(path, language.GetCaption(QStringLiteral("Main.Menu.Usage.Hint")));
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
}
