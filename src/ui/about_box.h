#pragma once

#include "ui/url_opener.h"

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class TfrmAbout;
}

// The about box: product name and version, copyright line and a link to the project's page.
// Its texts come from the version block, none from the language files.
class TfrmAbout : public QDialog {
    Q_OBJECT

public:
    explicit TfrmAbout(QWidget *owner, TUrlOpener openUrl = SystemUrlOpener());
    ~TfrmAbout() override;

    // The about button: reads the version block of the executable at executablePath anew and
    // shows a new about box modally on owner; the box is gone again when this returns.
    static void ShowAboutBox(QWidget *owner, const QString &executablePath,
                             const TUrlOpener &openUrl = SystemUrlOpener());

    QString AppCopyright() const { return FAppCopyright; }
    void SetAppCopyright(const QString &value) { FAppCopyright = value; }
    QString AppName() const { return FAppName; }
    void SetAppName(const QString &value) { FAppName = value; }
    QString AppVersion() const { return FAppVersion; }
    void SetAppVersion(const QString &value) { FAppVersion = value; }

public slots:
    void FormShow();
    void lblLinkLinkClick(const QString &Link);

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::unique_ptr<Ui::TfrmAbout> ui;
    TUrlOpener m_openUrl;
    QString FAppCopyright;
    QString FAppName;
    QString FAppVersion;
};
