#include "file_modes_hold.h"
#include "history/history_store.h"
#include "history/history_writer.h"
#include "history_fixture.h"
#include "settings/sqlite_connection.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_METATYPE(THistoryFailure)

namespace {

THistoryNewEntry newEntry(qint64 whenMs, const QString &text) {
    THistoryNewEntry entry;
    entry.whenMs = whenMs;
    entry.windowTitle = QStringLiteral("window");
    entry.kind = QStringLiteral("text");
    entry.recognizedText = text;
    entry.translation = QStringLiteral("translation of ") + text;
    entry.model = QStringLiteral("vision");
    entry.endpointUrl = QStringLiteral("http://127.0.0.1:8080/v1");
    return entry;
}

QList<qint64> whensNewestFirst(THistoryStore &store) {
    QList<qint64> whens;
    for (const THistorySummary &row : store.List(1000))
        whens.append(row.whenMs);
    return whens;
}

// The writer tried both entries, told of the failure once, with the file and what is wrong,
// and keeps both for later.
void checkReportedOnce(THistoryWriter &writer, QSignalSpy &failed, THistoryFailure kind,
                       const QString &path, const QString &wording) {
    writer.Add(newEntry(2, QStringLiteral("second")));
    writer.Add(newEntry(3, QStringLiteral("third")));
    writer.WaitForIdle();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).value<THistoryFailure>(), kind);
    const QString message = failed.at(0).at(1).toString();
    QVERIFY2(message.contains(path) && message.contains(wording), qPrintable(message));
    QCOMPARE(writer.Waiting(), 2);
}

} // namespace

class TestHistoryWriter : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void writesInOrderAndFinishesTheQueue();
    void makesThumbnailAndHost();
    void deleteLimitAndClearGoInTurn();
    void deletionsGivenMeanwhileAreDoneTogether();
    void lockedFileDoesNotBlockTheCaller();
    void lockedFileIsReportedOnceAndLosesNothing();
    void readOnlyFileIsReportedOnceAndLosesNothing();
    void unopenableFolderIsReportedAndRetried();
    void deletionsWaitForALockShownPending_data();
    void deletionsWaitForALockShownPending();
    void waitingEntriesAreBoundedAndHoldNoCapture();
    void exitGivesUpInTimeAndKeepsDeletionsForTheNextStart();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

void TestHistoryWriter::init() {
    qRegisterMetaType<THistoryFailure>();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_path = THistoryStore::PathIn(m_dir->path());
}

void TestHistoryWriter::cleanup() {
    m_dir.reset();
}

void TestHistoryWriter::writesInOrderAndFinishesTheQueue() {
    QList<qint64> given;
    {
        THistoryWriter writer(m_path);
        QSignalSpy added(&writer, &THistoryWriter::entryAdded);
        for (int i = 1; i <= 10; ++i) {
            writer.Add(newEntry(i, QStringLiteral("entry %1").arg(i)));
            given.prepend(i);
        }
        writer.WaitForIdle();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(added.count(), 10);
        for (int i = 0; i < 10; ++i)
            QCOMPARE(added.at(i).at(0).toLongLong(), qint64(i + 1));
        // Given and left at once: the destructor writes what is queued.
        for (int i = 11; i <= 40; ++i) {
            writer.Add(newEntry(i, QStringLiteral("entry %1").arg(i)));
            given.prepend(i);
        }
    }
    THistoryStore reader;
    reader.Open(m_path);
    QCOMPARE(reader.Count(), 40);
    QCOMPARE(whensNewestFirst(reader), given);
}

void TestHistoryWriter::makesThumbnailAndHost() {
    THistoryWriter writer(m_path);
    THistoryNewEntry entry = newEntry(1, QStringLiteral("画像"));
    entry.image = NoiseImage(3840, 2160);
    entry.endpointUrl = QStringLiteral("https://user:sk-KEY-1@api.example.com/v1?key=sk-KEY-2");
    entry.figures.encodeMs = 31;
    entry.figures.tokensPerSecond = 12.5;
    writer.Add(entry);
    writer.WaitForIdle();
    THistoryStore reader;
    reader.Open(m_path);
    const std::optional<THistoryEntry> stored = reader.Entry(1);
    QVERIFY(stored);
    QCOMPARE(stored->host, QStringLiteral("api.example.com"));
    QVERIFY(!stored->thumbnailPng.isEmpty());
    QVERIFY(stored->thumbnailPng.size() <= kHistoryThumbnailMaxBytes);
    QCOMPARE(stored->figures, entry.figures);
    QVERIFY(!FileHolds(m_path, QStringLiteral("sk-KEY")));
}

void TestHistoryWriter::deleteLimitAndClearGoInTurn() {
    THistoryWriter writer(m_path);
    QSignalSpy removed(&writer, &THistoryWriter::entriesRemoved);
    QSignalSpy cleared(&writer, &THistoryWriter::cleared);
    QVERIFY_THROWS_EXCEPTION(EArgumentOutOfRange, writer.SetLimit(0));
    for (int i = 1; i <= 5; ++i)
        writer.Add(newEntry(i, QStringLiteral("e%1").arg(i)));
    writer.SetLimit(3);
    writer.Delete({5, 77});
    writer.Add(newEntry(6, QStringLiteral("e6")));
    writer.WaitForIdle();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(removed.count(), 2);
    QCOMPARE(removed.at(0).at(0).toInt(), 2); // the limit
    QCOMPARE(removed.at(1).at(0).toInt(), 1); // the delete
    THistoryStore reader;
    reader.Open(m_path);
    QCOMPARE(whensNewestFirst(reader), (QList<qint64>{6, 4, 3}));

    // Entries given before a clear never show after it.
    writer.Add(newEntry(7, QStringLiteral("e7")));
    writer.Clear();
    writer.Add(newEntry(8, QStringLiteral("e8")));
    writer.WaitForIdle();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(cleared.count(), 1);
    QCOMPARE(whensNewestFirst(reader), QList<qint64>{8});
}

// Deletions given while the writer is busy wait as one: the file is rewritten once for them,
// and each is told done.
void TestHistoryWriter::deletionsGivenMeanwhileAreDoneTogether() {
    const QStringList markers = {QStringLiteral("鑿鸞驪"), QStringLiteral("鬱鬣麤")};
    {
        THistoryWriter writer(m_path);
        writer.Add(newEntry(1, markers.at(0)));
        writer.Add(newEntry(2, QStringLiteral("kept")));
        writer.Add(newEntry(3, markers.at(1)));
    }
    // The next entry waits for this lock (far shorter than the writer's time-out), so both
    // deletions are given before the first of them can start.
    SqliteConnection other;
    other.open(m_path);
    other.execute(QStringLiteral("BEGIN IMMEDIATE"));
    THistoryWriter writer(m_path, nullptr, 60000);
    QSignalSpy removed(&writer, &THistoryWriter::entriesRemoved);
    QSignalSpy done(&writer, &THistoryWriter::deletionDone);
    writer.Add(newEntry(4, QStringLiteral("fourth")));
    writer.Delete({1});
    writer.Delete({3});
    other.execute(QStringLiteral("ROLLBACK"));
    other.close();
    writer.WaitForIdle();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.at(0).at(0).toInt(), 2);
    QCOMPARE(done.count(), 2);
    THistoryStore reader;
    reader.Open(m_path);
    QCOMPARE(whensNewestFirst(reader), (QList<qint64>{4, 2}));
    reader.Close();
    for (const QString &marker : markers)
        QVERIFY(!FileHolds(m_path, marker.left(1)));
}

void TestHistoryWriter::lockedFileDoesNotBlockTheCaller() {
    {
        THistoryStore store;
        store.Open(m_path);
    }
    SqliteConnection other;
    other.open(m_path);
    other.execute(QStringLiteral("BEGIN EXCLUSIVE"));
    // The worker would wait a minute for the lock; only this thread can free it, after Add
    // has returned. Were Add to wait for the write, this would never get there in time.
    THistoryWriter writer(m_path, nullptr, 60000);
    QSignalSpy failed(&writer, &THistoryWriter::failed);
    writer.Add(newEntry(1, QStringLiteral("waits")));
    other.execute(QStringLiteral("ROLLBACK"));
    writer.WaitForIdle();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(failed.count(), 0);
    THistoryStore reader;
    reader.Open(m_path);
    QCOMPARE(reader.Count(), 1);
}

void TestHistoryWriter::lockedFileIsReportedOnceAndLosesNothing() {
    THistoryWriter writer(m_path, nullptr, 100);
    writer.Add(newEntry(1, QStringLiteral("first")));
    writer.WaitForIdle();

    SqliteConnection other;
    other.open(m_path);
    other.execute(QStringLiteral("BEGIN EXCLUSIVE"));
    QSignalSpy failed(&writer, &THistoryWriter::failed);
    checkReportedOnce(writer, failed, THistoryFailure::Busy, m_path, QStringLiteral("locked"));
    if (QTest::currentTestFailed())
        return;

    other.execute(QStringLiteral("ROLLBACK"));
    writer.Add(newEntry(4, QStringLiteral("fourth")));
    writer.WaitForIdle();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(failed.count(), 1);
    QCOMPARE(writer.Waiting(), 0);
    QCOMPARE(writer.Lost(), qint64(0));
    THistoryStore reader;
    reader.Open(m_path);
    QCOMPARE(whensNewestFirst(reader), (QList<qint64>{4, 3, 2, 1}));
}

void TestHistoryWriter::readOnlyFileIsReportedOnceAndLosesNothing() {
    {
        THistoryStore store;
        store.Open(m_path);
        store.Add(SampleEntry(QStringLiteral("t"), QStringLiteral("before"), {}, 1));
    }
    const QByteArray path8 = QFile::encodeName(m_path);
    QCOMPARE(::chmod(path8.constData(), 0444), 0);
    TFileModesHold modes;
    if (!modes.holds())
        QSKIP("root without the power to give up writing files of any mode");

    THistoryWriter writer(m_path, nullptr, 100);
    QSignalSpy failed(&writer, &THistoryWriter::failed);
    checkReportedOnce(writer, failed, THistoryFailure::ReadOnly, m_path,
                      QStringLiteral("read-only"));
    if (QTest::currentTestFailed())
        return;

    // Made writable again, the file is opened anew and nothing was lost. SQLite made the log
    // and its index with the mode of the file, so they are put right too.
    for (const QString &name :
         {m_path, m_path + QStringLiteral("-wal"), m_path + QStringLiteral("-shm")}) {
        if (QFile::exists(name))
            QCOMPARE(::chmod(QFile::encodeName(name).constData(), 0644), 0);
    }
    writer.Add(newEntry(4, QStringLiteral("fourth")));
    writer.WaitForIdle();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(failed.count(), 1);
    QCOMPARE(writer.Waiting(), 0);
    THistoryStore reader;
    reader.Open(m_path);
    QCOMPARE(whensNewestFirst(reader), (QList<qint64>{4, 3, 2, 1}));
}

void TestHistoryWriter::unopenableFolderIsReportedAndRetried() {
    // A file where the folder should be.
    const QString blocker = m_dir->filePath(QStringLiteral("Quillmere"));
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QString path = THistoryStore::PathIn(blocker);

    THistoryWriter writer(path);
    QSignalSpy failed(&writer, &THistoryWriter::failed);
    writer.Add(newEntry(1, QStringLiteral("first")));
    writer.Add(newEntry(2, QStringLiteral("second")));
    writer.WaitForIdle();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).value<THistoryFailure>(), THistoryFailure::Open);

    QVERIFY(QFile::remove(blocker));
    writer.Add(newEntry(3, QStringLiteral("third")));
    writer.WaitForIdle();
    THistoryStore reader;
    reader.Open(path);
    QCOMPARE(whensNewestFirst(reader), (QList<qint64>{3, 2, 1}));
}

// The writer finds the file locked by another program while jobs end and the user deletes:
// the deletion waits behind the entry that failed, each deletion tells the failure, both are
// kept (the deletion on disk too), and once the lock goes everything is done in order with no
// text of what was deleted left in the file or its log.
void TestHistoryWriter::deletionsWaitForALockShownPending_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QList<qint64>>("kept"); // whens left at the end
    QTest::newRow("delete") << QStringLiteral("delete") << QList<qint64>{7, 6, 3, 1};
    QTest::newRow("clear") << QStringLiteral("clear") << QList<qint64>{7};
    QTest::newRow("limit lowered") << QStringLiteral("limit") << QList<qint64>{7, 6};
}

void TestHistoryWriter::deletionsWaitForALockShownPending() {
    QFETCH(QString, how);
    QFETCH(QList<qint64>, kept);
    const QString marker = QStringLiteral("鑿鸞驪");
    // Tries come a second apart: between two steps of this test none comes unasked.
    THistoryWriter writer(m_path, nullptr, 100, 1000);
    QSignalSpy failed(&writer, &THistoryWriter::failed);
    QSignalSpy deletionFailed(&writer, &THistoryWriter::deletionFailed);
    QSignalSpy done(&writer, &THistoryWriter::deletionDone);
    writer.SetLimit(THistoryStore::kDefaultLimit); // the setting, applied at the start
    for (int i = 1; i <= 3; ++i)
        writer.Add(newEntry(i, i == 2 ? marker : QStringLiteral("entry %1").arg(i)));
    writer.WaitForIdle();

    SqliteConnection other;
    other.open(m_path);
    other.execute(QStringLiteral("BEGIN IMMEDIATE"));
    writer.Add(newEntry(6, QStringLiteral("sixth")));
    writer.WaitForIdle();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(failed.count(), 1);
    done.clear();
    // The entry failed already; the deletion behind it tells the failure all the same.
    if (how == QStringLiteral("delete"))
        writer.Delete({2});
    else if (how == QStringLiteral("clear"))
        writer.Clear();
    else
        writer.SetLimit(2);
    writer.WaitForIdle();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(deletionFailed.count(), 1);
    QCOMPARE(deletionFailed.at(0).at(0).value<THistoryFailure>(), THistoryFailure::Busy);
    const THistoryWriter::TPending expected{how == QStringLiteral("delete") ? QList<qint64>{2}
                                                                            : QList<qint64>{},
                                            how == QStringLiteral("clear")};
    QCOMPARE(writer.PendingDeletions(), expected);
    const QString pendingPath = THistoryWriter::PendingPath(m_path);
    QCOMPARE(QFile::exists(pendingPath), how != QStringLiteral("limit")); // a setting already
    // Another deletion under the same failure is told as well.
    writer.Delete({77});
    writer.Add(newEntry(7, QStringLiteral("seventh")));
    writer.WaitForIdle();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(deletionFailed.count(), 2);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(writer.Waiting(), how == QStringLiteral("clear") ? 1 : 2);
    QVERIFY(FileHolds(m_path, marker));

    // Nothing new is given: the writer tries again by itself.
    other.execute(QStringLiteral("ROLLBACK"));
    QTRY_COMPARE(done.count(), 2);
    writer.WaitForIdle();
    QCOMPARE(writer.PendingDeletions(), THistoryWriter::TPending{});
    QVERIFY(!QFile::exists(pendingPath));
    QCOMPARE(writer.Waiting(), 0);
    QCOMPARE(writer.Lost(), qint64(0));
    THistoryStore reader;
    reader.Open(m_path);
    QCOMPARE(whensNewestFirst(reader), kept);
    reader.Close();
    other.close();
    QVERIFY(!FileHolds(m_path, marker.left(1)));
}

void TestHistoryWriter::waitingEntriesAreBoundedAndHoldNoCapture() {
    THistoryWriter writer(m_path, nullptr, 60000);
    writer.Add(newEntry(1, QStringLiteral("first")));
    writer.WaitForIdle();
    SqliteConnection other;
    other.open(m_path);
    other.execute(QStringLiteral("BEGIN IMMEDIATE"));
    const QImage capture = NoiseImage(1920, 1080);
    for (int i = 0; i < THistoryWriter::kMaxWaiting + 20; ++i) {
        THistoryNewEntry entry = newEntry(2 + i, QStringLiteral("waiting %1").arg(i));
        entry.image = capture;
        writer.Add(std::move(entry));
        // The thumbnail is made: no copy of the capture waits in the queue.
        QVERIFY(capture.isDetached());
    }
    // One may be in the worker's hands, waiting for the lock; the oldest of the rest were
    // given up.
    const int waiting = writer.Waiting();
    QVERIFY2(waiting >= THistoryWriter::kMaxWaiting && waiting <= THistoryWriter::kMaxWaiting + 1,
             qPrintable(QString::number(waiting)));
    QCOMPARE(writer.Lost() + waiting, qint64(THistoryWriter::kMaxWaiting + 20));
    other.execute(QStringLiteral("ROLLBACK"));
    writer.WaitForIdle();
    THistoryStore reader;
    reader.Open(m_path);
    const QList<qint64> whens = whensNewestFirst(reader);
    QCOMPARE(whens.size(), waiting + 1);
    QCOMPARE(whens.first(), qint64(THistoryWriter::kMaxWaiting + 21));
    QVERIFY(!reader.Entry(whens.size())->thumbnailPng.isEmpty());
}

void TestHistoryWriter::exitGivesUpInTimeAndKeepsDeletionsForTheNextStart() {
    const QString marker = QStringLiteral("鑿鸞驪");
    {
        THistoryWriter writer(m_path);
        writer.Add(newEntry(1, QStringLiteral("first")));
        writer.Add(newEntry(2, marker));
        writer.Add(newEntry(3, QStringLiteral("third")));
    }
    SqliteConnection other;
    other.open(m_path);
    other.execute(QStringLiteral("BEGIN IMMEDIATE"));
    // Without a deadline of its own, the destructor would wait out the busy time-out.
    auto writer = std::make_unique<THistoryWriter>(m_path, nullptr, 600000);
    writer->Delete({2});
    writer->Add(newEntry(4, QStringLiteral("fourth")));
    writer->Add(newEntry(5, QStringLiteral("fifth")));
    QElapsedTimer timer;
    timer.start();
    writer.reset();
    QVERIFY2(timer.elapsed() < 60000, "the writer waited for the lock at the end");
    QVERIFY(QFile::exists(THistoryWriter::PendingPath(m_path)));
    other.execute(QStringLiteral("ROLLBACK"));
    other.close();

    // The next start does it first, and shows it pending until then; the entries given after
    // it were given up.
    THistoryWriter next(m_path);
    QSignalSpy done(&next, &THistoryWriter::deletionDone);
    QCOMPARE(next.PendingDeletions().ids, QList<qint64>{2});
    next.WaitForIdle();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(done.count(), 1);
    QCOMPARE(next.PendingDeletions(), THistoryWriter::TPending{});
    QVERIFY(!QFile::exists(THistoryWriter::PendingPath(m_path)));
    THistoryStore reader;
    reader.Open(m_path);
    QCOMPARE(whensNewestFirst(reader), (QList<qint64>{3, 1}));
    reader.Close();
    QVERIFY(!FileHolds(m_path, marker.left(1)));
}

QTEST_GUILESS_MAIN(TestHistoryWriter)
#include "tst_history_writer.moc"
