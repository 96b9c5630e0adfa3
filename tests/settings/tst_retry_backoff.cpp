/*
 * Checks TRetryBackoff with a first delay of 100 and a longest of 350. Each row replays attempts
 * that must all be allowed, then checks when the next one is.
 */
#include "settings/retry_backoff.h"

#include <QtTest>

// An attempt at a time (milliseconds) that timed out ('t') or was answered ('a').
struct Step {
    char event;
    qint64 at;
};
Q_DECLARE_METATYPE(QList<Step>)

class TestRetryBackoff : public QObject {
    Q_OBJECT

private slots:
    void delaysDoubleUpToTheLongest_data();
    void delaysDoubleUpToTheLongest();
};

void TestRetryBackoff::delaysDoubleUpToTheLongest_data() {
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<qint64>("nextTry"); // -1: at once
    // The first delay 100, the longest 350.
    QTest::newRow("never failed") << QList<Step>{} << qint64(-1);
    // A time-out at 1000 waits the first delay: 1000 + 100 = 1100.
    QTest::newRow("one time-out") << QList<Step>{{'t', 1000}} << qint64(1100);
    QTest::newRow("two") << QList<Step>{{'t', 1000}, {'t', 1100}} << qint64(1300);
    // The third delay would be 400; it is capped at 350, so 1300 + 350 = 1650.
    QTest::newRow("three") << QList<Step>{{'t', 1000}, {'t', 1100}, {'t', 1300}} << qint64(1650);
    QTest::newRow("kept at the longest")
        << QList<Step>{{'t', 0}, {'t', 100}, {'t', 300}, {'t', 650}, {'t', 1000}} << qint64(1350);
    QTest::newRow("an answer forgets the delay")
        << QList<Step>{{'t', 0}, {'t', 100}, {'a', 300}} << qint64(-1);
    QTest::newRow("after an answer it starts again at the first")
        << QList<Step>{{'t', 0}, {'t', 100}, {'a', 300}, {'t', 400}} << qint64(500);
}

void TestRetryBackoff::delaysDoubleUpToTheLongest() {
    QFETCH(QList<Step>, steps);
    QFETCH(qint64, nextTry);
    TRetryBackoff backoff(100, 350);
    for (const Step &step : steps) {
        QVERIFY(backoff.MayTry(step.at)); // every attempt here was allowed
        if (step.event == 't')
            backoff.TimedOut(step.at);
        else
            backoff.Answered();
    }
    const qint64 last = steps.isEmpty() ? 0 : steps.last().at;
    if (nextTry < 0) {
        QVERIFY(backoff.MayTry(last));
        // With no delay pending, even a time far in the past is allowed.
        QVERIFY(backoff.MayTry(std::numeric_limits<qint64>::min() + 1));
        return;
    }
    QCOMPARE(backoff.NextTryAt(), nextTry);
    QVERIFY(!backoff.MayTry(last));
    // The bound is inclusive: one millisecond early is refused, nextTry itself is allowed.
    QVERIFY(!backoff.MayTry(nextTry - 1));
    QVERIFY(backoff.MayTry(nextTry));
}

QTEST_GUILESS_MAIN(TestRetryBackoff)
#include "tst_retry_backoff.moc"
