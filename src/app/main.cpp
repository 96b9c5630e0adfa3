#include "app/app_error.h"
#include "app/main_window.h"

#include <QApplication>
#include <QMessageBox>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmere"));
    QApplication::setOrganizationName(QStringLiteral("Ostal"));

    std::unique_ptr<TfrmMain> mainWindow;
    try {
        mainWindow = std::make_unique<TfrmMain>();
    } catch (const std::exception &e) {
        // Without the settings store nothing can run; say why before leaving.
        QMessageBox::critical(nullptr, QStringLiteral("Quillmere"), QString::fromUtf8(e.what()));
        return 1;
    }
    frmMain = mainWindow.get();
    mainWindow->show();
    const int result = QApplication::exec();
    frmMain = nullptr;
    return result;
}
