// Starts the real executable on an empty profile and checks what it leaves on disk.
#include "settings/sqlite_connection.h"
#include "test_profile.h"

#include <QDBusConnection>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

namespace {

// The desktop's notification service, as a notification daemon offers it on the session bus.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // Summary argument of each Notify call, in the order the calls arrived; the test expects
    // exactly one entry.
    QStringList summaries;
    QStringList bodies;

public slots:
    // Exported over D-Bus through ExportAllSlots, with the argument order of the freedesktop
    // Notifications call: app name, replaced id, icon, summary, body, actions, hints, timeout.
    // Only summary and body are kept. The reply is the count of bodies after appending, so the
    // first notification gets id 1 and the second gets 2.
    uint Notify(const QString &, uint, const QString &, const QString &summary, const QString &body,
                const QStringList &, const QVariantMap &, int) {
        summaries << summary;
        bodies << body;
        return uint(bodies.size());
    }
};

} // namespace

class TestStartup : public QObject {
    Q_OBJECT

private slots:
    void firstStartCreatesTheSettingsStore();
    void withoutDisplayTheDesktopIsTold_data();
    void withoutDisplayTheDesktopIsTold();
};

// Runs the executable from the directory named by QUILLMERE_BIN_DIR against a fresh TestProfile.
// It waits, up to 20 seconds each, first for a non-empty database file and then for a second
// connection to see a settings table. The program must still be running after both waits.
void TestStartup::firstStartCreatesTheSettingsStore() {
    TestProfile profile;
    QProcess app;
    // Forwarded channels put the program's own output into the test log as it is written.
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(qEnvironmentVariable("QUILLMERE_BIN_DIR") + QStringLiteral("/quillmere"));
    QVERIFY(app.waitForStarted(10000));
    // The size check comes first, so the table query below only starts once the program has
    // written to the file.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(profile.databasePath()).size() > 0, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            // Any exception while opening or querying counts as "not yet", and QTRY tries again
            // until the timeout.
            try {
                // A new connection for each attempt, closed when the lambda returns, so no handle
                // is held between retries.
                SqliteConnection peer;
                peer.open(profile.databasePath());
                return peer
                    .queryValue(QStringLiteral("SELECT name FROM sqlite_master WHERE "
                                               "type='table' AND name='settings'"))
                    .has_value();
            } catch (...) {
                return false;
            }
        }(),
        20000);
    // A program that wrote the store and then quit would fail here.
    QCOMPARE(app.state(), QProcess::Running);
    app.terminate();
    QVERIFY(app.waitForFinished(10000));
}

// DISPLAY is removed in both rows. One row leaves WAYLAND_DISPLAY unset and the other sets it to a
// name, and each row expects its own message.
void TestStartup::withoutDisplayTheDesktopIsTold_data() {
    QTest::addColumn<QString>("waylandDisplay");
    QTest::addColumn<QString>("message");
    QTest::newRow("no display at all")
        << QString()
        << QStringLiteral("No X11 display: the DISPLAY environment variable is not set.");
    QTest::newRow("Wayland without XWayland, no window can open")
        << QStringLiteral("wayland-gone")
        << QStringLiteral("This Wayland session offers no X11 display (XWayland). Capturing other "
                          "windows and global hotkeys need X11.");
}

void TestStartup::withoutDisplayTheDesktopIsTold() {
    QFETCH(QString, waylandDisplay);
    QFETCH(QString, message);
    TestProfile profile;

    // A session bus of the test's own with a notification service on it.
    QProcess bus;
    // --print-address=1 writes the bus address to stdout, where it is read below. --nofork keeps
    // the daemon as this child, so terminate() at the end stops it.
    bus.start(QStringLiteral("dbus-daemon"),
              {QStringLiteral("--session"), QStringLiteral("--nofork"),
               QStringLiteral("--print-address=1")});
    QVERIFY2(bus.waitForStarted(10000), "dbus-daemon is missing");
    // The QTRY loop keeps events turning so the address line can arrive.
    QTRY_VERIFY_WITH_TIMEOUT(bus.canReadLine(), 10000);
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();
    // A connection with its own name, so it can be dropped by that name at the end.
    QDBusConnection connection = QDBusConnection::connectToBus(address, QStringLiteral("desktop"));
    QVERIFY(connection.isConnected());
    FakeNotifications notifications;
    // Registered at the usual object path and service name, so the program reaches
    // FakeNotifications through its ordinary call.
    QVERIFY(connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"),
                                      &notifications, QDBusConnection::ExportAllSlots));
    QVERIFY(connection.registerService(QStringLiteral("org.freedesktop.Notifications")));

    // Starts from the test's own environment. Both display variables are removed, so the program
    // sees a display only if the row sets WAYLAND_DISPLAY.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    if (!waylandDisplay.isEmpty())
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), waylandDisplay);
    // Points the program at the private bus instead of the user's session bus.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    QProcess app;
    app.setProcessEnvironment(environment);
    app.start(qEnvironmentVariable("QUILLMERE_BIN_DIR") + QStringLiteral("/quillmere"));
    QVERIFY(app.waitForStarted(10000));
    // The program waits for the service's answer: keep this loop turning meanwhile.
    QTRY_COMPARE_WITH_TIMEOUT(app.state(), QProcess::NotRunning, 20000);
    // A normal exit with code 1 tells the refusal apart from a crash.
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.exitCode(), 1);
    // Comparing whole lists also catches a second notification.
    QCOMPARE(notifications.bodies, QStringList{message});
    QCOMPARE(notifications.summaries, QStringList{QStringLiteral("Quillmere")});
    // Unlike the first test, the channels are not forwarded, so stderr is buffered and can be read
    // here.
    QVERIFY(QString::fromUtf8(app.readAllStandardError()).contains(message));
    // The program refused before it created its store.
    QVERIFY(!QFileInfo::exists(profile.databasePath()));

    // The connection is dropped before its bus goes away.
    QDBusConnection::disconnectFromBus(QStringLiteral("desktop"));
    bus.terminate();
    bus.waitForFinished(5000);
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
