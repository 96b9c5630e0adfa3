/*
 * A window that shows a local HTML page in a QTextBrowser and follows its links itself. Links to
 * existing local files open in the browser, and any other link goes to m_openUrl. The window title
 * is the page's document title, or the title given to ShowPage when the page has none.
 */
#include "ui/usage_viewer.h"

#include "ui/message_dialogs.h"

#include <QFileInfo>
#include <QKeySequence>
#include <QShortcut>
#include <QShowEvent>
#include <QTextBrowser>
#include <QVBoxLayout>

TfrmUsage::TfrmUsage(QWidget *owner, TUrlOpener openUrl)
    : QWidget(owner, Qt::Window), m_browser(new QTextBrowser(this)), m_openUrl(std::move(openUrl)) {
    setObjectName(QStringLiteral("frmUsage"));
    m_browser->setObjectName(QStringLiteral("brwUsage"));
    // Links are followed here, not by the browser, which would try to load a web page itself.
    m_browser->setOpenLinks(false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser);
    resize(800, 640);
    connect(m_browser, &QTextBrowser::anchorClicked, this, &TfrmUsage::linkClicked);
    connect(m_browser, &QTextBrowser::sourceChanged, this, &TfrmUsage::sourceChanged);
    new QShortcut(QKeySequence(Qt::Key_Escape), this, this, &QWidget::close);
}

void TfrmUsage::ShowPage(const QString &path, const QString &title) {
    m_fallbackTitle = title;
    m_browser->setSource(QUrl::fromLocalFile(path));
    sourceChanged();
}

QTextBrowser *TfrmUsage::brwUsage() const {
    return m_browser;
}

void TfrmUsage::linkClicked(const QUrl &url) {
    // A relative link is resolved against the current page: "b.html" from ".../usage/a.html"
    // becomes ".../usage/b.html". A missing local file or a web link goes to the opener; with no
    // opener the click is ignored.
    const QUrl target = m_browser->source().resolved(url);
    if (target.isLocalFile() && QFileInfo(target.toLocalFile()).isFile())
        m_browser->setSource(target);
    else if (m_openUrl)
        m_openUrl(target);
}

void TfrmUsage::sourceChanged() {
    const QString title = m_browser->documentTitle();
    setWindowTitle(title.isEmpty() ? m_fallbackTitle : title);
}

void TfrmUsage::showEvent(QShowEvent *event) {
    // Centred over the owner's window only once, on the first programmatic show, so a window the
    // user has moved keeps its place when shown again.
    if (!event->spontaneous() && !m_placed && parentWidget()) {
        m_placed = true;
        PlaceCentredOver(this, parentWidget()->window());
    }
    QWidget::showEvent(event);
}
