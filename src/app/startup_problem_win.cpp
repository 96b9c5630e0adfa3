#include "app/startup_problem.h"

#include "ui/message_dialogs.h"

#include <QApplication>

#include <cstdio>

// On Windows a window can always open: the problem is shown in a message box.
void ReportStartupProblem(const QString &problem, int &argc, char **argv) {
    std::fprintf(stderr, "Quillmere: %s\n", qPrintable(problem));
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmere"));
    ShowErrorMessage(problem, nullptr);
}

// Windows has one platform plug-in of its own; whatever was asked for is kept.
QByteArray PlatformForX11(const QByteArray &requested) {
    return requested;
}
