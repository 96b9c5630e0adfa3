// Watching's decisions without a display: when to capture, when a change is worth a request,
// how jobs and the budget hold it back. Its owner is played by the test.
#include "capture/image_change.h"
#include "jobs/request_budget.h"
#include "jobs/watch_controller.h"

#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

namespace {

constexpr int kSettleMs = 40;
// The watched rectangle inside the 700x520 frame, covering x 10 to 649 and y 20 to 499, is 307,200
// pixels; anything drawn outside it must not count.
const QRect kArea(10, 20, 640, 480);

// A uniform frame larger than kArea stands for the whole captured window, so changes can be drawn
// both inside and outside the area.
QImage frame(QRgb background = qRgb(30, 60, 90)) {
    QImage image(700, 520, QImage::Format_RGB32);
    image.fill(background);
    return image;
}

// The frame with rect painted over it.
QImage drawn(const QImage &base, const QRect &rect, QRgb colour = qRgb(250, 250, 250)) {
    // Paints on a copy so that base stays unchanged for the other rows that use it.
    QImage image = base.copy();
    QPainter(&image).fillRect(rect, QColor(colour));
    return image;
}

// The default of 20 requests a minute is never reached here, so only tests that pass a lower
// perMinute see pausing.
TWatchController::TOptions options(int perMinute = 20) {
    TWatchController::TOptions o;
    o.settleMs = kSettleMs;
    o.thresholdHundredths = 20;
    o.requestsPerMinute = perMinute;
    return o;
}

} // namespace

class TestWatchController : public QObject {
    Q_OBJECT

private slots:
    void changedPixels_data();
    void changedPixels();
    void budgetCountsTheLastMinute();
    void changeWorthARequest_data();
    void changeWorthARequest();
    void drawingThatGoesOnIsReadOnceWhenStill();
    void changesOutsideTheAreaAreIgnored();
    void changeDuringAJobWaitsForItsEnd();
    void budgetPausesWatching();
    void budgetResumes();
    void firstLookWithoutAJob();
    void stopEndsEverything();
};

void TestWatchController::changedPixels_data() {
    QTest::addColumn<QImage>("before");
    QTest::addColumn<QImage>("after");
    QTest::addColumn<qint64>("changed");
    const QImage base = frame();
    QTest::newRow("same") << base << base.copy() << qint64(0);
    // The last pixel of the frame, (699, 519), checks that the count reaches the far corner.
    QTest::newRow("one pixel") << base << drawn(base, QRect(699, 519, 1, 1)) << qint64(1);
    QTest::newRow("a caret") << base << drawn(base, QRect(100, 100, 2, 20)) << qint64(40);
    // Clearing the top byte of one RGB32 pixel leaves its colour unchanged, so the count must
    // ignore that byte and report 0.
    QTest::newRow("only the unused byte") << base << [&] {
        QImage image = base.copy();
        // The non-const scanLine detaches image from base, so only the copy is altered.
        auto *p = reinterpret_cast<quint32 *>(image.scanLine(3));
        p[7] &= 0x00FFFFFF;
        return image;
    }() << qint64(0);
    // After conversion to ARGB32 the pixels have equal colours but a different format; because the
    // count compares colours, it is 0.
    QTest::newRow("same colours, other format")
        << base << base.convertToFormat(QImage::Format_ARGB32) << qint64(0);
    // With sizes 700x520 and 100x600, every pixel counts: the expected 420,000 is the larger
    // width, 700, times the larger height, 600.
    QTest::newRow("other size") << base << base.copy(0, 0, 100, 600) << qint64(700 * 600);
    // A null before makes every pixel of after a change: 700 x 520 = 364,000.
    QTest::newRow("none before") << QImage() << base << qint64(700 * 520);
}

void TestWatchController::changedPixels() {
    QFETCH(QImage, before);
    QFETCH(QImage, after);
    QFETCH(qint64, changed);
    // Counts over the whole images; limiting the count to kArea is left to the controller.
    QCOMPARE(CountChangedPixels(before, after), changed);
}

void TestWatchController::budgetCountsTheLastMinute() {
    TRequestBudget budget(3);
    QVERIFY(budget.TryTake(0));
    QVERIFY(budget.TryTake(10'000));
    QVERIFY(budget.TryTake(20'000));
    QVERIFY(!budget.TryTake(30'000));
    // The oldest take, at 0, leaves the window at 0 + 60,000, so room returns at that moment.
    QCOMPARE(budget.NextFreeAt(30'000), qint64(60'000));
    QVERIFY(!budget.TryTake(59'999));
    // At exactly 60,000 the take at 0 no longer counts, so each take holds a slot for 60,000 ms.
    QVERIFY(budget.TryTake(60'000));
    // The oldest take still counted is now the one at 10,000, so room returns at 70,000.
    QCOMPARE(budget.NextFreeAt(60'001), qint64(70'000));
    // A new limit counts what was taken before it.
    budget.SetLimit(4);
    // Three takes (10,000, 20,000 and 60,000) are still in the window, so a limit of 4 leaves room
    // for exactly one more.
    QVERIFY(budget.TryTake(60'002));
    QVERIFY(!budget.TryTake(60'003));
    // A limit below one still lets one through.
    TRequestBudget one(0);
    QVERIFY(one.TryTake(0));
    QVERIFY(!one.TryTake(1));
}

void TestWatchController::changeWorthARequest_data() {
    QTest::addColumn<QImage>("lastSent");
    QTest::addColumn<QImage>("now");
    QTest::addColumn<bool>("job");
    const QImage base = frame();
    // 0.2 % of 640x480 is 614.4 pixels.
    QTest::newRow("nothing sent yet") << QImage() << base << false;
    QTest::newRow("unchanged") << base << base.copy() << false;
    QTest::newRow("a caret") << base << drawn(base, QRect(300, 200, 2, 20)) << false;
    QTest::newRow("just below the threshold")
        << base << drawn(base, QRect(300, 200, 614, 1)) << false;
    // The strip from x 20 to 634 lies wholly inside the area, 615 pixels, one above 614.4, so a
    // job is wanted.
    QTest::newRow("at the threshold") << base << drawn(base, QRect(20, 200, 615, 1)) << true;
    QTest::newRow("a new line of text") << base << drawn(base, QRect(40, 400, 500, 20)) << true;
    // The band covers y 0 to 14, above the area's top at 20: 3,000 pixels change in the frame and
    // none in the area.
    QTest::newRow("outside the area only") << base << drawn(base, QRect(0, 0, 200, 15)) << false;
}

void TestWatchController::changeWorthARequest() {
    QFETCH(QImage, lastSent);
    QFETCH(QImage, now);
    QFETCH(bool, job);
    TWatchController watch;
    QSignalSpy captures(&watch, &TWatchController::captureWanted);
    QSignalSpy jobs(&watch, &TWatchController::jobWanted);
    watch.Start(kArea, lastSent, options());
    // A change inside the area starts the settle time; captureWanted follows once it runs out.
    watch.Changed(QRect(300, 200, 10, 10));
    QVERIFY(captures.wait());
    watch.Captured(now);
    // This is checked as soon as Captured returns, so jobWanted is emitted within that call.
    QCOMPARE(jobs.size(), job ? 1 : 0);
    if (job)
        QCOMPARE(jobs.first().first().value<QImage>(), now);
}

void TestWatchController::drawingThatGoesOnIsReadOnceWhenStill() {
    TWatchController watch;
    QSignalSpy captures(&watch, &TWatchController::captureWanted);
    // A settle time far above the glyphs' pace, so that a busy machine cannot end it early.
    TWatchController::TOptions o = options();
    o.settleMs = 1000;
    watch.Start(kArea, frame(), o);
    // One glyph at a time, faster than the settle time.
    for (int glyph = 0; glyph < 8; ++glyph) {
        // Each glyph lies inside the area; eight changes 50 ms apart span about 400 ms, and each
        // one restarts the settle time.
        watch.Changed(QRect(50 + glyph * 10, 100, 8, 14));
        QTest::qWait(50);
        QCOMPARE(captures.size(), 0);
    }
    QVERIFY(captures.wait(3000));
    // Half a second more with no second capture shows that the whole burst produced only one.
    QTest::qWait(500);
    QCOMPARE(captures.size(), 1);
}

void TestWatchController::changesOutsideTheAreaAreIgnored() {
    TWatchController watch;
    QSignalSpy captures(&watch, &TWatchController::captureWanted);
    watch.Start(kArea, frame(), options());
    watch.Changed(QRect(0, 0, 10, 20)); // the title bar, above the area
    // QRect(0, 0, 10, 20) ends at (9, 19), one pixel short of the area's corner (10, 20) on both
    // axes, so nothing overlaps.
    QVERIFY(!captures.wait(kSettleMs * 3));
}

void TestWatchController::changeDuringAJobWaitsForItsEnd() {
    TWatchController watch;
    QSignalSpy captures(&watch, &TWatchController::captureWanted);
    QSignalSpy jobs(&watch, &TWatchController::jobWanted);
    const QImage first = drawn(frame(), QRect(40, 100, 300, 20));
    watch.Start(kArea, frame(), options());
    watch.Changed(kArea);
    QVERIFY(captures.wait());
    // first differs from the start frame by 300 x 20 = 6,000 pixels inside the area, so one job is
    // wanted.
    watch.Captured(first);
    QCOMPARE(jobs.size(), 1);
    // The test plays the owner here, reporting that a job began and which image it sends.
    watch.JobStarted(first);

    // Drawn twice while the answer streams: nothing is captured until the job ends.
    watch.Changed(QRect(40, 200, 10, 10));
    watch.Changed(QRect(40, 300, 10, 10));
    QVERIFY(!captures.wait(kSettleMs * 3));
    // Ending the job releases the held change; the two changes produce a single capture, the
    // second one overall.
    watch.JobEnded();
    QVERIFY(captures.wait());
    QCOMPARE(captures.size(), 2);
    const QImage latest = drawn(first, QRect(40, 300, 300, 20));
    watch.Captured(latest);
    QCOMPARE(jobs.size(), 2);
    QCOMPARE(jobs.last().first().value<QImage>(), latest);

    // A job the user starts meanwhile holds a pending change back too, and what it sends is
    // what the next change is measured against.
    watch.JobEnded();
    // This change arrives before the user's job starts, yet it is still held until JobEnded.
    watch.Changed(QRect(40, 100, 10, 10));
    const QImage manual = drawn(latest, QRect(40, 100, 300, 20));
    watch.JobStarted(manual);
    QVERIFY(!captures.wait(kSettleMs * 3));
    watch.JobEnded();
    QVERIFY(captures.wait());
    // manual matches what the job sent, so no pixel changed and no further job is wanted.
    watch.Captured(manual);
    QCOMPARE(jobs.size(), 2);
}

void TestWatchController::budgetPausesWatching() {
    TWatchController watch;
    QSignalSpy captures(&watch, &TWatchController::captureWanted);
    QSignalSpy jobs(&watch, &TWatchController::jobWanted);
    QSignalSpy paused(&watch, &TWatchController::pausedChanged);
    // Three requests per minute: the first three changes are sent, and the fourth meets the full
    // budget.
    watch.Start(kArea, frame(), options(3));
    QImage shown = frame();
    for (int change = 0; change < 5; ++change) {
        // Each round adds a 400 x 20 band in a new row, 8,000 pixels, far above the threshold;
        // round 0 paints black, which differs from the background.
        shown = drawn(shown, QRect(40, 40 + change * 30, 400, 20), qRgb(change * 40, 0, 0));
        watch.Changed(kArea);
        // The round after the budget ran out stops here instead of waiting for a capture that
        // would not come.
        if (watch.IsPaused())
            break;
        QVERIFY(captures.wait());
        watch.Captured(shown);
        // JobEnded is called only when this round produced a job, so it never ends a job that was
        // not wanted.
        if (!jobs.isEmpty() && jobs.size() > change)
            watch.JobEnded();
    }
    QCOMPARE(jobs.size(), 3);
    QCOMPARE(paused.size(), 1);
    QCOMPARE(paused.first().first().toBool(), true);
    QVERIFY(watch.IsPaused());
    // Paused, drawing asks for nothing.
    const qsizetype capturesSoFar = captures.size();
    watch.Changed(kArea);
    QVERIFY(!captures.wait(kSettleMs * 3));
    QCOMPARE(captures.size(), capturesSoFar);
}

// Once the window of the budget has room again, watching goes on by itself and compares
// what changed during the pause.
void TestWatchController::budgetResumes() {
    TWatchController watch;
    QSignalSpy captures(&watch, &TWatchController::captureWanted);
    QSignalSpy jobs(&watch, &TWatchController::jobWanted);
    QSignalSpy paused(&watch, &TWatchController::pausedChanged);
    TWatchController::TOptions o = options(1);
    // With a window of 600 ms the pause lasts well under the 2,000 ms waited below.
    o.budgetWindowMs = 600;
    watch.Start(kArea, frame(), o);
    const QImage first = drawn(frame(), QRect(40, 40, 400, 20));
    watch.Changed(kArea);
    QVERIFY(captures.wait());
    watch.Captured(first);
    QCOMPARE(jobs.size(), 1);
    watch.JobEnded();

    const QImage second = drawn(first, QRect(40, 100, 400, 20));
    watch.Changed(kArea);
    QVERIFY(captures.wait());
    watch.Captured(second);
    QCOMPARE(jobs.size(), 1);
    // second is worth a request, but the single slot is taken, so no job is wanted and watching
    // pauses.
    QVERIFY(watch.IsPaused());

    // The pause ends by itself and asks for the latest picture.
    QVERIFY(captures.wait(2000));
    QCOMPARE(paused.size(), 2);
    QCOMPARE(paused.last().first().toBool(), false);
    // Measured against first, the last image sent, second differs by 8,000 pixels, so the held
    // change is sent now.
    watch.Captured(second);
    QCOMPARE(jobs.size(), 2);
    QCOMPARE(jobs.last().first().value<QImage>(), second);
}

// Switched on with nothing sent, the first look is what later changes are measured against.
void TestWatchController::firstLookWithoutAJob() {
    TWatchController watch;
    QSignalSpy captures(&watch, &TWatchController::captureWanted);
    QSignalSpy jobs(&watch, &TWatchController::jobWanted);
    watch.Start(kArea, QImage(), options());
    watch.Changed(kArea);
    QVERIFY(captures.wait());
    // With no baseline, this capture becomes the baseline and no job is wanted.
    watch.Captured(frame());
    QCOMPARE(jobs.size(), 0);
    const QImage next = drawn(frame(), QRect(40, 40, 400, 20));
    watch.Changed(kArea);
    QVERIFY(captures.wait());
    // next differs from that baseline by 400 x 20 = 8,000 pixels.
    watch.Captured(next);
    QCOMPARE(jobs.size(), 1);
}

void TestWatchController::stopEndsEverything() {
    TWatchController watch;
    QSignalSpy captures(&watch, &TWatchController::captureWanted);
    QSignalSpy jobs(&watch, &TWatchController::jobWanted);
    watch.Start(kArea, QImage(), options());
    watch.Changed(kArea);
    // Stop comes before the 40 ms settle time ends, so the pending capture is dropped.
    watch.Stop();
    QVERIFY(!captures.wait(kSettleMs * 3));
    // A capture that arrives after Stop is ignored.
    watch.Captured(frame());
    QCOMPARE(jobs.size(), 0);
    QVERIFY(!watch.IsOn());
}

QTEST_GUILESS_MAIN(TestWatchController)
#include "tst_watch_controller.moc"
