/*
 * Drives a WindowFollower from X11Platform against real client windows under openbox. A frameless
 * widget of ours, which bypasses the window manager, is attached to a target client. It must stay
 * at a fixed rectangle measured from the target's frame, clipped to that frame, and directly above
 * the frame in the stacking order. QueuedSpy records the follower's frameChanged,
 * visibilityChanged and targetClosed signals, and the cases compare them with the geometry and
 * stacking that X11TestClient reads back from the server. init builds a fresh widget and follower
 * for each case. cleanup destroys the follower, then the widget, then all clients, so no case sees
 * windows or signals left by the one before.
 */
#include "platform/window_follower.h"
#include "platform/x11/x11_platform.h"
#include "queued_spy.h"
#include "x11_test_client.h"

#include <QDeadlineTimer>
#include <QTest>
#include <QWidget>

#include <memory>

// A window of ours following real clients under openbox.
class TestX11WindowFollower : public QObject {
    Q_OBJECT

private:
    X11TestClient m_client;
    std::unique_ptr<X11Platform> m_platform;
    std::unique_ptr<QWidget> m_own;
    std::unique_ptr<WindowFollower> m_follower;

    // The widget's native id, cut to the 32 bits that X11TestClient compares.
    quint32 own() const { return quint32(m_own->winId()); }

    // Where own must be: at placement from the top-left of the target's frame, cut at its edges.
    QRect expected(quint32 target, const QRect &placement) const {
        const QRect frame = m_client.geometryOnRoot(m_client.frameOf(target));
        // For example, a frame at 100,100 of size 40x30 and the placement 10,20,50,40 give
        // 110,120,50,40 before the cut and 110,120,30,10 after it. This is the shape the "smaller
        // than what follows" row relies on.
        return placement.translated(frame.topLeft()) & frame;
    }

    // True when nothing lies between the target's frame and own in the stacking order.
    bool rightAbove(quint32 target) const {
        const QList<quint32> order = m_client.stackingOrder();
        const qsizetype frame = order.indexOf(m_client.frameOf(target));
        // The list is compared bottom to top, so "right above" means the next index. A target with
        // no frame in the list (closed or unmanaged) gives false.
        return frame >= 0 && order.indexOf(own()) == frame + 1;
    }

    quint32 openTarget(const QString &title, const QString &pos) {
        const quint32 window = m_client.openWindow(
            {"--title", title, "--size", "300x200", "--pos", pos, "--solid", "306090"});
        // Waits up to five seconds to become viewable, but returns the id even on timeout; callers
        // check only that it is non-zero.
        const QDeadlineTimer deadline(5000);
        while (window != 0 && !m_client.isViewable(window) && !deadline.hasExpired())
            QTest::qWait(10);
        return window;
    }

private slots:
    void initTestCase() {
        QVERIFY(m_client.waitUntilReady());
        m_platform = X11Platform::create();
        QVERIFY(m_platform != nullptr);
    }

    void init() {
        // Bypassing the window manager means openbox neither frames nor places the widget, so any
        // change to its geometry or stacking comes from the follower.
        m_own = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint |
                                                       Qt::X11BypassWindowManagerHint);
        // A small rectangle at the origin, exposed before follow, so a later match of the expected
        // geometry can only be the follower's doing.
        m_own->setGeometry(0, 0, 10, 10);
        m_own->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_own.get()));
        m_follower = m_platform->createWindowFollower();
    }

    void cleanup() {
        // The follower is destroyed before the widget it moves and before the targets it watches
        // close.
        m_follower.reset();
        m_own.reset();
        m_client.closeAll();
    }

    void followsTheFrame_data() {
        QTest::addColumn<QRect>("client"); // the client's new place and size
        QTest::newRow("moved") << QRect(400, 300, 300, 200);
        QTest::newRow("resized") << QRect(100, 100, 500, 120);
        QTest::newRow("moved and resized") << QRect(30, 500, 260, 260);
        QTest::newRow("partly off the screen") << QRect(-120, -10, 300, 200);
        QTest::newRow("smaller than what follows") << QRect(100, 100, 30, 10);
    }

    void followsTheFrame() {
        QFETCH(QRect, client);
        const quint32 target = openTarget("Target", "100,100");
        QVERIFY(target != 0);
        const QRect placement(10, 20, 50, 40);
        // Both spies exist before follow so its very first reports are recorded.
        QueuedSpy frames(m_follower.get(), &WindowFollower::frameChanged);
        QueuedSpy shown(m_follower.get(), &WindowFollower::visibilityChanged);
        m_follower->follow(target, own(), placement);

        // Polled because the follower reacts to server events, not synchronously within follow.
        QTRY_COMPARE(m_client.geometryOnRoot(own()), expected(target, placement));
        QTRY_VERIFY(!frames.isEmpty());
        QCOMPARE(frames.last().at(0).toRect(), m_client.geometryOnRoot(m_client.frameOf(target)));
        // Exactly one visibility report, and it says shown, for a target that was already
        // viewable.
        QTRY_COMPARE(shown.size(), 1);
        QCOMPARE(shown.last().at(0).toBool(), true);
        QVERIFY(rightAbove(target));

        const QRect before = m_client.geometryOnRoot(m_client.frameOf(target));
        m_client.configure(target, client);
        // Waits for the frame itself to change first; otherwise the checks below could pass
        // against the old geometry.
        QTRY_VERIFY(m_client.geometryOnRoot(m_client.frameOf(target)) != before);
        QTRY_COMPARE(m_client.geometryOnRoot(own()), expected(target, placement));
        QTRY_COMPARE(frames.last().at(0).toRect(),
                     m_client.geometryOnRoot(m_client.frameOf(target)));
        QVERIFY(rightAbove(target));
        // Moving and sizing shows and hides nothing.
        QCOMPARE(shown.size(), 1);
    }

    // Whatever covers the target covers the window that follows it too.
    void staysRightAboveTheTarget() {
        const quint32 target = openTarget("Target", "100,100");
        QVERIFY(target != 0);
        m_follower->follow(target, own(), QRect(0, 0, 40, 40));
        QTRY_VERIFY(rightAbove(target));

        // The new window overlaps the target and becomes active on top. The follower must keep the
        // widget directly above the target and therefore below the newcomer.
        const quint32 other = openTarget("Other", "150,150");
        QVERIFY(other != 0);
        QTRY_COMPARE(m_client.activeWindow(), other);
        QTRY_VERIFY(rightAbove(target));
        QList<quint32> order = m_client.stackingOrder();
        QVERIFY(order.indexOf(m_client.frameOf(other)) > order.indexOf(own()));

        // Raising the target must bring the widget along, this time above the other window.
        m_client.activate(target);
        QTRY_COMPARE(m_client.activeWindow(), target);
        QTRY_VERIFY(rightAbove(target));
        order = m_client.stackingOrder();
        QVERIFY(order.indexOf(m_client.frameOf(other)) < order.indexOf(own()));

        // A dialog of the target goes right above it, and so above the window that follows.
        const quint32 dialog = m_client.openWindow(
            {"--title", "Dialog", "--size", "120x80", "--transient-for", QString::number(target)});
        QVERIFY(dialog != 0);
        QTRY_VERIFY(m_client.isViewable(dialog));
        QTRY_VERIFY(rightAbove(target));
        order = m_client.stackingOrder();
        QVERIFY(order.indexOf(m_client.frameOf(dialog)) > order.indexOf(own()));
    }

    void reportsHiddenAndShownAgain_data() {
        QTest::addColumn<bool>("minimise"); // else: switch to another desktop
        QTest::newRow("minimised and restored") << true;
        QTest::newRow("another desktop and back") << false;
    }

    void reportsHiddenAndShownAgain() {
        QFETCH(bool, minimise);
        const quint32 target = openTarget("Target", "100,100");
        QVERIFY(target != 0);
        QueuedSpy shown(m_follower.get(), &WindowFollower::visibilityChanged);
        m_follower->follow(target, own(), QRect(5, 5, 40, 40));
        QTRY_COMPARE(shown.size(), 1);
        QCOMPARE(shown.last().at(0).toBool(), true);

        // The target lives on desktop 0, so switching to desktop 1 hides it without minimising.
        if (minimise)
            m_client.iconify(target);
        else
            m_client.setCurrentDesktop(1);
        // The second report must say hidden; the third, after restoring, shown again.
        QTRY_COMPARE(shown.size(), 2);
        QCOMPARE(shown.last().at(0).toBool(), false);

        // Activation both restores a minimised target and brings it back into view.
        if (minimise)
            m_client.activate(target);
        else
            m_client.setCurrentDesktop(0);
        QTRY_COMPARE(shown.size(), 3);
        QCOMPARE(shown.last().at(0).toBool(), true);
        // Once shown again, the widget must be restacked and placed as before the hiding.
        QTRY_VERIFY(rightAbove(target));
        QTRY_COMPARE(m_client.geometryOnRoot(own()), expected(target, QRect(5, 5, 40, 40)));
    }

    void reportsTheClose() {
        const quint32 target = openTarget("Target", "100,100");
        QVERIFY(target != 0);
        QueuedSpy closed(m_follower.get(), &WindowFollower::targetClosed);
        m_follower->follow(target, own(), QRect(0, 0, 40, 40));
        QTRY_VERIFY(rightAbove(target));
        // Closing is reported through targetClosed exactly once.
        QVERIFY(m_client.closeWindow(target));
        QTRY_COMPARE(closed.size(), 1);

        // A window that is gone already is reported at once.
        m_follower->follow(target, own(), QRect(0, 0, 40, 40));
        // The second report comes from follow itself, with no further event on the window.
        QTRY_COMPARE(closed.size(), 2);
    }

    // A new target ends the following of the old one.
    void followsOnlyTheLastTarget() {
        const quint32 first = openTarget("First", "100,100");
        const quint32 second = openTarget("Second", "600,100");
        QVERIFY(first != 0 && second != 0);
        const QRect placement(0, 0, 30, 30);
        m_follower->follow(first, own(), placement);
        QTRY_COMPARE(m_client.geometryOnRoot(own()), expected(first, placement));
        // Following the second target moves the widget away from the first.
        m_follower->follow(second, own(), placement);
        QTRY_COMPARE(m_client.geometryOnRoot(own()), expected(second, placement));

        QueuedSpy closed(m_follower.get(), &WindowFollower::targetClosed);
        // The old target is moved and then closed after the switch; neither may affect the widget
        // or raise targetClosed.
        m_client.configure(first, QRect(50, 400, 300, 200));
        QVERIFY(m_client.closeWindow(first));
        // Events come in order: once own has followed this move, the close has been seen.
        m_client.configure(second, QRect(700, 300, 300, 200));
        QTRY_VERIFY(m_client.geometryOnRoot(m_client.frameOf(second)).y() > 250);
        QTRY_COMPARE(m_client.geometryOnRoot(own()), expected(second, placement));
        // No close is reported for a target that is no longer followed.
        QCOMPARE(closed.size(), 0);
    }
};

QTEST_MAIN(TestX11WindowFollower)
#include "tst_x11_window_follower.moc"
