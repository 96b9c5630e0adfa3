/*
 * Table-driven checks of ClampToDesktop(saved, desktop). A saved rectangle keeps its size and is
 * moved just far enough to lie inside the desktop rectangle, including desktops with negative
 * coordinates. A rectangle larger than the desktop becomes the desktop itself.
 */
#include "base/window_geometry.h"

#include <QtTest>

class TestWindowGeometry : public QObject {
    Q_OBJECT

private slots:
    void clampsToTheDesktop_data();
    void clampsToTheDesktop();
};

void TestWindowGeometry::clampsToTheDesktop_data() {
    QTest::addColumn<QRect>("desktop");
    QTest::addColumn<QRect>("saved");
    QTest::addColumn<QRect>("placed");
    const QRect one(0, 0, 1920, 1080);
    // Two monitors side by side, the left one at negative coordinates.
    const QRect two(-1280, 0, 3200, 1080);
    QTest::newRow("inside") << one << QRect(100, 50, 1024, 768) << QRect(100, 50, 1024, 768);
    // Both width and height exceed the desktop, so the result is exactly the desktop.
    QTest::newRow("larger than the desktop") << one << QRect(10, 10, 4000, 3000) << one;
    // The right edge 2500+1024=3524 is past 1920, so x becomes 1920-1024=896 and y stays 200.
    QTest::newRow("monitor gone, far right")
        << one << QRect(2500, 200, 1024, 768) << QRect(896, 200, 1024, 768);
    QTest::newRow("above and left") << one << QRect(-300, -40, 800, 600) << QRect(0, 0, 800, 600);
    // The bottom 900+600 is past 1080, so y becomes 1080-600=480.
    QTest::newRow("hanging off the bottom")
        << one << QRect(100, 900, 800, 600) << QRect(100, 480, 800, 600);
    QTest::newRow("on the left monitor")
        << two << QRect(-1200, 100, 800, 600) << QRect(-1200, 100, 800, 600);
    // The left edge is pulled to the desktop's left edge, -1280.
    QTest::newRow("left of the left monitor")
        << two << QRect(-2000, 100, 800, 600) << QRect(-1280, 100, 800, 600);
}

void TestWindowGeometry::clampsToTheDesktop() {
    QFETCH(QRect, desktop);
    QFETCH(QRect, saved);
    QFETCH(QRect, placed);
    QCOMPARE(ClampToDesktop(saved, desktop), placed);
}

QTEST_GUILESS_MAIN(TestWindowGeometry)
#include "tst_window_geometry.moc"
