#include "ui/about_box.h"

#include "about/file_version_info.h"

#include "ui_about_box.h"

#include <QShowEvent>

TfrmAbout::TfrmAbout(QWidget *owner, TUrlOpener openUrl)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      ui(std::make_unique<Ui::TfrmAbout>()), m_openUrl(std::move(openUrl)) {
    ui->setupUi(this);
    // Locks the window at the size the form laid out, so it cannot be resized.
    setFixedSize(size());
    connect(ui->lblLink, &QLabel::linkActivated, this, &TfrmAbout::lblLinkLinkClick);
}

TfrmAbout::~TfrmAbout() = default;

void TfrmAbout::ShowAboutBox(QWidget *owner, const QString &executablePath,
                             const TUrlOpener &openUrl) {
    TFileVersionInfo info;
    info.SetVersionInfo(executablePath);
    TfrmAbout box(owner, openUrl);
    box.SetAppName(info.ProductName());
    box.SetAppVersion(info.ProductVersion());
    box.SetAppCopyright(info.LegalCopyright());
    box.exec();
}

void TfrmAbout::showEvent(QShowEvent *event) {
    // Only the dialog's own showing, not the return of a minimised window.
    if (!event->spontaneous())
        FormShow();
    QDialog::showEvent(event);
}

void TfrmAbout::FormShow() {
    setWindowTitle(FAppName);
    ui->lblApplication->setText(FAppName + QLatin1Char(' ') + FAppVersion);
    ui->lblCopyright->setText(FAppCopyright);
}

void TfrmAbout::lblLinkLinkClick(const QString &Link) {
    if (m_openUrl)
        m_openUrl(QUrl(Link));
}
