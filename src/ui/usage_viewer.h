#pragma once

#include "ui/url_opener.h"

#include <QWidget>

class QTextBrowser;

// The usage page inside the program, for a desktop where no program opens it. Links within
// the page and to other local pages are followed here; other links go to the opener.
class TfrmUsage : public QWidget {
    Q_OBJECT

public:
    explicit TfrmUsage(QWidget *owner, TUrlOpener openUrl = SystemUrlOpener());

    // Shows the page (a local HTML file); title: the window's title when the page has none.
    void ShowPage(const QString &path, const QString &title);

    QTextBrowser *brwUsage() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void linkClicked(const QUrl &url);
    void sourceChanged();

    QTextBrowser *m_browser;
    TUrlOpener m_openUrl;
    QString m_fallbackTitle;
    bool m_placed = false;
};
