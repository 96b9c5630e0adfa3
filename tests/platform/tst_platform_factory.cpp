/*
 * Checks platform selection without an X11 display. Under the offscreen platform, createPlatform
 * must return the null platform, whose window list, window lookup, capture and hotkey registration
 * all report nothing or fail. platformStartupProblem must name the cause for each environment it
 * is given.
 */
#include "platform/global_hotkeys.h"
#include "platform/platform.h"
#include "platform/platform_factory.h"
#include "platform/window_capture.h"
#include "platform/window_system.h"

#include <QGuiApplication>
#include <QTest>

// Without X11 the program learns why, and every part fails quietly instead of crashing.
class TestPlatformFactory : public QObject {
    Q_OBJECT

private slots:
    void fallbackWithoutX11() {
        // Precondition: the test runs on Qt's offscreen platform, so the factory finds no X11
        // connection.
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
        const std::unique_ptr<Platform> platform = createPlatform();
        QCOMPARE(platform->name(), QStringLiteral("null"));
        QVERIFY(!platform->isAvailable());
        QVERIFY(platform->unavailableReason().contains(QStringLiteral("X11")));

        QVERIFY(platform->windowSystem().topLevelWindows().isEmpty());
        QCOMPARE(platform->windowSystem().findWindow("TfrmMain", "Quillmere"), WId(0));
        QVERIFY(platform->windowCapture().captureWindow(1).isNull());
        const std::unique_ptr<GlobalHotkeys> hotkeys = platform->createGlobalHotkeys();
        QVERIFY(!hotkeys->registerHotkey(1, Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_S));
    }

    void startupProblem_data() {
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<QByteArray>("wayland");
        QTest::addColumn<QString>("mentions");

        QTest::newRow("no display") << QByteArray() << QByteArray() << "DISPLAY";
        QTest::newRow("Wayland without XWayland")
            << QByteArray() << QByteArray("wayland-0") << "Wayland";
        // For an unreachable display, the message must quote the display name.
        QTest::newRow("display unreachable") << QByteArray(":4711") << QByteArray() << "\":4711\"";
    }

    void startupProblem() {
        QFETCH(QByteArray, display);
        QFETCH(QByteArray, wayland);
        QFETCH(QString, mentions);

        // Both variables are restored before the check, so a failing row cannot leave the
        // environment changed for the next row.
        const QByteArray savedDisplay = qgetenv("DISPLAY");
        const QByteArray savedWayland = qgetenv("WAYLAND_DISPLAY");
        const auto set = [](const char *name, const QByteArray &value) {
            // A null value means unset, which is what qgetenv returns for an absent variable, so
            // restoring also removes a variable that was absent; an empty but non-null value would
            // be set.
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        };
        set("DISPLAY", display);
        set("WAYLAND_DISPLAY", wayland);
        const QString problem = platformStartupProblem();
        set("DISPLAY", savedDisplay);
        set("WAYLAND_DISPLAY", savedWayland);

        QVERIFY2(problem.contains(mentions), qPrintable(problem));
    }
};

QTEST_MAIN(TestPlatformFactory)
#include "tst_platform_factory.moc"
