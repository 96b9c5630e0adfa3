// The installer as a user runs it silently: it installs for this user only, the program starts
// from the installed place, and the uninstaller removes what was installed and, only when
// asked, the settings.
#include "test_profile.h"
#include "win32_desktop.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Win32Desktop;

namespace {

const QString kUninstallKey = QStringLiteral(
    "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillmere");

QString startMenuShortcut() {
    return QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation) +
           QStringLiteral("/Quillmere.lnk");
}

bool run(const QString &program, const QStringList &arguments) {
    QProcess process;
    // NSIS reads /D= as the rest of the command line, unquoted.
    process.setNativeArguments(arguments.join(u' '));
    process.setProgram(program);
    process.start();
    return process.waitForFinished(180000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// The uninstaller runs from a copy of itself in the temporary folder and returns at once.
bool waitUninstalled(const QString &folder) {
    QDeadlineTimer deadline(120000);
    while (QFileInfo::exists(folder) && !deadline.hasExpired())
        QTest::qWait(200);
    QTest::qWait(500);
    return !QFileInfo::exists(folder);
}

} // namespace

class TestWindowsInstaller : public QObject {
    Q_OBJECT

private slots:
    void installRunUninstall() {
        const QString setup = QStringLiteral(QUILLMERE_WINDOWS_SETUP);
        QVERIFY2(QFileInfo::exists(setup),
                 "no installer: build the target quillmere_packages first");
        TestProfile profile;
        const QString settings = profile.expectedProgramSettingsDirectory();
        QDir(settings).removeRecursively();
        QTemporaryDir parent;
        const QString folder = parent.filePath(QStringLiteral("Quillmere here"));

        QVERIFY(run(setup, {QStringLiteral("/S"),
                            QStringLiteral("/D=") + QDir::toNativeSeparators(folder)}));
        for (const char *file :
             {"quillmere.exe", "uninstall.exe", "Qt6Core.dll", "platforms/qwindows.dll",
              "styles/qwindowsvistastyle.dll", "prompts", "language", "usage"})
            QVERIFY2(QFileInfo::exists(folder + u'/' + QLatin1String(file)), file);
        QVERIFY(QFileInfo::exists(startMenuShortcut()));
        QSettings uninstall(kUninstallKey, QSettings::NativeFormat);
        QCOMPARE(uninstall.value(QStringLiteral("DisplayName")).toString(),
                 QStringLiteral("Quillmere"));
        QCOMPARE(QDir::fromNativeSeparators(
                     uninstall.value(QStringLiteral("InstallLocation")).toString()),
                 folder);

        // The installed program starts and keeps its settings in the roaming folder.
        QProcess app;
        app.start(folder + QStringLiteral("/quillmere.exe"));
        QVERIFY(app.waitForStarted(20000));
        QVERIFY(waitForWindow(QStringLiteral("Quillmere")));
        PostMessageW(window(QStringLiteral("Quillmere")), WM_CLOSE, 0, 0);
        if (!app.waitForFinished(30000))
            app.kill();
        QVERIFY(QFileInfo::exists(settings + QStringLiteral("/settings.db")));

        // Uninstalling leaves the settings unless asked.
        QVERIFY(run(folder + QStringLiteral("/uninstall.exe"), {QStringLiteral("/S")}));
        QVERIFY(waitUninstalled(folder));
        QVERIFY(!QFileInfo::exists(startMenuShortcut()));
        QVERIFY(!QSettings(kUninstallKey, QSettings::NativeFormat)
                     .contains(QStringLiteral("DisplayName")));
        QVERIFY(QFileInfo::exists(settings + QStringLiteral("/settings.db")));

        QVERIFY(run(setup, {QStringLiteral("/S"),
                            QStringLiteral("/D=") + QDir::toNativeSeparators(folder)}));
        QVERIFY(run(folder + QStringLiteral("/uninstall.exe"),
                    {QStringLiteral("/S"), QStringLiteral("/REMOVESETTINGS")}));
        QVERIFY(waitUninstalled(folder));
        QVERIFY(!QFileInfo::exists(settings));
    }

    void aFileOfTheUsersOwnStays() {
        const QString setup = QStringLiteral(QUILLMERE_WINDOWS_SETUP);
        QTemporaryDir parent;
        const QString folder = parent.filePath(QStringLiteral("Shared"));
        QVERIFY(QDir().mkpath(folder));
        QFile own(folder + QStringLiteral("/notes.txt"));
        QVERIFY(own.open(QIODevice::WriteOnly));
        own.write("mine");
        own.close();
        QVERIFY(run(setup, {QStringLiteral("/S"),
                            QStringLiteral("/D=") + QDir::toNativeSeparators(folder)}));
        QVERIFY(run(folder + QStringLiteral("/uninstall.exe"), {QStringLiteral("/S")}));
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(folder + QStringLiteral("/quillmere.exe")),
                                 120000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(folder + QStringLiteral("/usage")), 60000);
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/notes.txt")));
    }
};

QTEST_MAIN(TestWindowsInstaller)
#include "tst_windows_installer.moc"
