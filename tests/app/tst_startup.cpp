// Starts the real executable on an empty profile and checks what it leaves on disk.
#include "settings/sqlite_connection.h"
#include "test_profile.h"

#include <QFileInfo>
#include <QProcess>
#include <QtTest>

class TestStartup : public QObject {
    Q_OBJECT

private slots:
    void firstStartCreatesTheSettingsStore();
};

void TestStartup::firstStartCreatesTheSettingsStore() {
    TestProfile profile;
    QProcess app;
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(qEnvironmentVariable("QUILLMERE_BIN_DIR") + QStringLiteral("/quillmere"));
    QVERIFY(app.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(profile.databasePath()).size() > 0, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            try {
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
    QCOMPARE(app.state(), QProcess::Running);
    app.terminate();
    QVERIFY(app.waitForFinished(10000));
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
