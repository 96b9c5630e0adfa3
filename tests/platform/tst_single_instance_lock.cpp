/*
 * Tests the lock from createSingleInstanceLock against other lock objects in the same process and
 * against separate processes running the holder program, whose path comes from
 * INSTANCE_LOCK_HOLDER. Each test gets a fresh temporary folder as XDG_RUNTIME_DIR from init, and
 * cleanup restores the previous value, so lock files never carry over between tests. The holder's
 * first output line reports whether it got the lock.
 */
#include "platform/platform_factory.h"
#include "platform/posix/lock_file_instance_lock.h"
#include "platform/single_instance_lock.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <unistd.h>

namespace {

const QString kName = QStringLiteral("Quillmere_SingleInstance_Mutex_9E8A2C");

} // namespace

// The lock file between real processes.
class TestSingleInstanceLock : public QObject {
    Q_OBJECT

private:
    // Starts the holder program and answers its first line ("held" or "busy").
    QByteArray startHolder(QProcess &process, const QString &name) {
        process.start(QStringLiteral(INSTANCE_LOCK_HOLDER), {name});
        if (!process.waitForStarted(10000))
            return {};
        // Waits for a whole line; if the holder ends or stays silent for ten seconds, readLine
        // returns an empty line and the caller's comparison fails.
        while (!process.canReadLine() && process.state() == QProcess::Running)
            if (!process.waitForReadyRead(10000))
                break;
        return process.readLine().trimmed();
    }

    // Each emplace in init destroys the previous folder, and QTemporaryDir removes its contents by
    // default.
    std::optional<QTemporaryDir> m_runtime; // a fresh one for every test
    QByteArray m_savedRuntime;

private slots:
    void init() {
        m_savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        m_runtime.emplace();
        QVERIFY(m_runtime->isValid());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime->path()));
    }

    void cleanup() {
        if (m_savedRuntime.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", m_savedRuntime);
    }

    void secondAcquireFailsWhileHeld() {
        const auto first = createSingleInstanceLock(kName);
        const auto second = createSingleInstanceLock(kName);
        QVERIFY(first->tryAcquire());
        // Calling tryAcquire again on the object that already holds the lock still succeeds.
        QVERIFY(first->tryAcquire());
        QVERIFY(!second->tryAcquire());
        // Being busy is not an error, so errorString stays empty.
        QVERIFY(second->errorString().isEmpty());

        QProcess other;
        // The holder prints busy and exits with code 1 without waiting.
        QCOMPARE(startHolder(other, kName), QByteArray("busy"));
        QVERIFY(other.waitForFinished(10000));

        first->release();
        QVERIFY(!first->isHeld());
        QVERIFY(second->tryAcquire());
        // The lock file is named kName inside the runtime folder.
        QVERIFY(QFileInfo::exists(QDir(m_runtime->path()).filePath(kName)));
    }

    void holderEnds_data() {
        QTest::addColumn<bool>("killed");
        QTest::newRow("killed (-9)") << true;
        QTest::newRow("exits") << false;
    }

    void holderEnds() {
        QFETCH(bool, killed);

        QProcess holder;
        QCOMPARE(startHolder(holder, kName), QByteArray("held"));
        const auto lock = createSingleInstanceLock(kName);
        QVERIFY(!lock->tryAcquire());

        // Killing skips any cleanup in the holder; closing its stdin ends its read loop, so it
        // exits normally.
        if (killed)
            holder.kill(); // SIGKILL: no chance to clean up
        else
            holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(10000));
        // In both cases the lock is free again, so freeing it does not depend on the holder
        // cleaning up.
        QVERIFY(lock->tryAcquire());
    }

    void programsWeStartDoNotKeepIt() {
        const auto lock = createSingleInstanceLock(kName);
        QVERIFY(lock->tryAcquire());
        QProcess child; // any program started while the lock is held
        // The child uses another name, so it reports held and keeps running past the release
        // below.
        QCOMPARE(startHolder(child, kName + "-other"), QByteArray("held"));
        lock->release();

        const auto next = createSingleInstanceLock(kName);
        // Succeeds while the child still runs, which shows the child did not keep the lock.
        QVERIFY(next->tryAcquire());
        child.closeWriteChannel();
        QVERIFY(child.waitForFinished(10000));
    }

    void location_data() {
        QTest::addColumn<QString>("runtime"); // "" unset, "tmp" the test's folder, else a path
        QTest::addColumn<bool>("inRuntime");

        QTest::newRow("runtime folder") << "tmp" << true;
        QTest::newRow("no runtime folder") << "" << false;
        QTest::newRow("runtime folder missing") << "/nonexistent-runtime-folder" << false;
    }

    void location() {
        QFETCH(QString, runtime);
        QFETCH(bool, inRuntime);

        // "tmp" leaves the folder set by init in place.
        if (runtime.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else if (runtime != "tmp")
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        // Without a usable runtime folder, the file goes to the temporary folder with the user id
        // appended, for example kName-1000 for uid 1000.
        const QString expected =
            inRuntime ? QDir(m_runtime->path()).filePath(kName)
                      : QDir(QDir::tempPath()).filePath(kName + "-" + QString::number(getuid()));
        QCOMPARE(LockFileInstanceLock::lockFilePath(kName), expected);
    }

    void unusableLockFileIsReported() {
        // Something that is not a file stands where the lock file belongs.
        QVERIFY(QDir(m_runtime->path()).mkdir(kName));
        const auto lock = createSingleInstanceLock(kName);
        QVERIFY(!lock->tryAcquire());
        QVERIFY(lock->errorString().contains(kName));
    }
};

QTEST_GUILESS_MAIN(TestSingleInstanceLock)
#include "tst_single_instance_lock.moc"
