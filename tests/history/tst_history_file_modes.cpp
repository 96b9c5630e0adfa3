#include "history/history_store.h"
#include "history_fixture.h"
#include "settings/settings_store.h"
#include "settings/sqlite_connection.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

// The history and the settings beside it are the user's alone, whatever the umask, also when
// an earlier run left them looser (POSIX file modes).
class TestHistoryFileModes : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void filesAreTheUsersAlone_data();
    void filesAreTheUsersAlone();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestHistoryFileModes::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestHistoryFileModes::cleanup() {
    m_dir.reset();
}

void TestHistoryFileModes::filesAreTheUsersAlone_data() {
    QTest::addColumn<int>("umaskBits");
    QTest::addColumn<bool>("leftLoose"); // an earlier run left the files 0644, the folder 0755
    QTest::newRow("first start, umask 022") << 022 << false;
    QTest::newRow("first start, umask 000") << 0 << false;
    QTest::newRow("files of an earlier run, umask 022") << 022 << true;
}

void TestHistoryFileModes::filesAreTheUsersAlone() {
    QFETCH(int, umaskBits);
    QFETCH(bool, leftLoose);
    const QString vendor = m_dir->filePath(QStringLiteral("home/Ostal"));
    const QString folder = vendor + QStringLiteral("/Quillmere");
    const QString history = THistoryStore::PathIn(folder);
    const QString settings = folder + QStringLiteral("/settings.db");
    const QStringList files = {settings, history, history + QStringLiteral("-wal"),
                               history + QStringLiteral("-shm")};
    const mode_t saved = ::umask(mode_t(umaskBits));
    const auto restore = qScopeGuard([saved] { ::umask(saved); });
    const auto modeOf = [](const QString &path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    // Opened as the program opens them: settings first, then the history beside them, with an
    // entry written so that the log and its index exist.
    const auto openBoth = [&](SqliteConnection &connection, THistoryStore &store) {
        TSettings::Open(connection, folder);
        TSettings::SetConnection(nullptr);
        store.Open(history);
        store.Add(SampleEntry(QStringLiteral("t"), QStringLiteral("private"), {}));
    };

    SqliteConnection earlierSettings;
    THistoryStore earlier;
    // Another connection keeps the log and its index while the files are opened again.
    SqliteConnection peer;
    if (leftLoose) {
        openBoth(earlierSettings, earlier);
        peer.open(history);
        peer.execute(QStringLiteral("SELECT count(*) FROM entries"));
        for (const QString &file : files)
            QCOMPARE(::chmod(QFile::encodeName(file).constData(), 0644), 0);
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        earlier.Close();
        earlierSettings.close();
        QCOMPARE(modeOf(history + QStringLiteral("-wal")), 0644); // else nothing is shown
    }

    SqliteConnection connection;
    THistoryStore store;
    openBoth(connection, store);
    if (!leftLoose)
        QCOMPARE(modeOf(vendor), 0700);
    QCOMPARE(modeOf(folder), 0700);
    for (const QString &file : files)
        QCOMPARE(QStringLiteral("%1 %2").arg(QFileInfo(file).fileName()).arg(modeOf(file), 0, 8),
                 QStringLiteral("%1 600").arg(QFileInfo(file).fileName()));
}

QTEST_GUILESS_MAIN(TestHistoryFileModes)
#include "tst_history_file_modes.moc"
