#include "platform/global_hotkeys.h"
#include "platform/platform.h"
#include "platform/platform_factory.h"
#include "x11_test_client.h"

#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

namespace {

constexpr quint32 kControl = 0xffe3;
constexpr quint32 kShift = 0xffe1;
constexpr quint32 kCapsLock = 0xffe5;
constexpr quint32 kNumLock = 0xff7f;
constexpr quint16 kLockMask = 0x02;
constexpr quint16 kNumLockMask = 0x10; // mod2 in the server's default keyboard map
constexpr quint16 kControlShift = 0x04 | 0x01;

// A window of ours that counts the presses of one key reaching it.
class KeyCountingWindow : public QWindow {
public:
    explicit KeyCountingWindow(Qt::Key key) : m_key(key) {}
    int presses = 0;

protected:
    void keyPressEvent(QKeyEvent *event) override {
        if (event->key() == m_key)
            ++presses;
        QWindow::keyPressEvent(event);
    }

private:
    Qt::Key m_key;
};

} // namespace

// Grabs on the root window, pressed through XTest, as another program would see them.
class TestX11GlobalHotkeys : public QObject {
    Q_OBJECT

private:
    void setLocks(quint16 wanted) {
        for (const auto &[mask, keysym] :
             {std::pair{kLockMask, kCapsLock}, std::pair{kNumLockMask, kNumLock}}) {
            if ((m_client.modifierState() & mask) != (wanted & mask))
                m_client.tapKey(keysym);
        }
    }

    std::unique_ptr<Platform> m_platform;
    X11TestClient m_client;

private slots:
    void initTestCase() {
        QVERIFY(m_client.waitUntilReady());
        m_platform = createPlatform();
        QCOMPARE(m_platform->name(), QStringLiteral("x11"));
    }

    void cleanup() {
        setLocks(0);
        QTRY_COMPARE(m_client.modifierState() & (kLockMask | kNumLockMask), 0);
    }

    void deliversId_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("key");
        QTest::addColumn<quint32>("keysym");
        QTest::addColumn<quint16>("locks");

        QTest::newRow("S") << 1 << int(Qt::Key_S) << quint32('s') << quint16(0);
        QTest::newRow("S, CapsLock on") << 1 << int(Qt::Key_S) << quint32('s') << kLockMask;
        QTest::newRow("S, NumLock on") << 1 << int(Qt::Key_S) << quint32('s') << kNumLockMask;
        QTest::newRow("S, both on")
            << 1 << int(Qt::Key_S) << quint32('s') << quint16(kLockMask | kNumLockMask);
        QTest::newRow("1, NumLock on") << 11 << int(Qt::Key_1) << quint32('1') << kNumLockMask;
        QTest::newRow("9") << 19 << int(Qt::Key_9) << quint32('9') << quint16(0);
    }

    void deliversId() {
        QFETCH(int, id);
        QFETCH(int, key);
        QFETCH(quint32, keysym);
        QFETCH(quint16, locks);

        std::unique_ptr<GlobalHotkeys> hotkeys = m_platform->createGlobalHotkeys();
        QVERIFY(hotkeys->registerHotkey(id, Qt::ControlModifier | Qt::ShiftModifier, Qt::Key(key)));
        QSignalSpy spy(hotkeys.get(), &GlobalHotkeys::activated);
        setLocks(locks);
        QTRY_COMPARE(m_client.modifierState() & (kLockMask | kNumLockMask), locks);

        // Near misses first: were they taken, they would arrive before the real one.
        m_client.typeCombination({kControl}, keysym);
        m_client.typeCombination({kControl, kShift}, 'b');
        m_client.typeCombination({kControl, kShift}, keysym);
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), id);
    }

    // The press goes on to Qt for its time and reaches no window: a window of ours activated
    // for the hotkey carries the press's time as its user time, which is what a window manager
    // that prevents focus stealing weighs against the application the user was in.
    void pressLendsItsTimeToQt_data() {
        QTest::addColumn<bool>("oursActive"); // else another client's window
        QTest::newRow("another application active") << false;
        QTest::newRow("a window of ours active") << true;
    }

    void pressLendsItsTimeToQt() {
        QFETCH(bool, oursActive);

        // Already on the screen: a window being mapped learns fresher times from the window
        // manager's own changes to it, one already there learns nothing.
        QWindow target;
        target.setGeometry(400, 300, 200, 100);
        target.show();
        QTRY_VERIFY(target.isExposed());
        KeyCountingWindow ours(Qt::Key_S);
        ours.setGeometry(100, 100, 200, 100);
        if (oursActive) {
            ours.show();
            ours.requestActivate();
            QTRY_COMPARE(m_client.activeWindow(), quint32(ours.winId()));
        } else {
            const quint32 other = m_client.openWindow({"--title", "Other"});
            QVERIFY(other != 0);
            m_client.activate(other);
            QTRY_COMPARE(m_client.activeWindow(), other);
        }
        std::unique_ptr<GlobalHotkeys> hotkeys = m_platform->createGlobalHotkeys();
        QVERIFY(hotkeys->registerHotkey(1, Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_S));
        connect(hotkeys.get(), &GlobalHotkeys::activated, &target, &QWindow::requestActivate,
                Qt::QueuedConnection);

        // The first key from the test device switches the keyboard's source, an event that
        // would tell Qt a fresh time of its own; that happens before, not with the hotkey.
        m_client.tapKey(kShift);
        const quint32 before = m_client.serverTime();
        QVERIFY(before != 0);
        // Held while the activation runs, as a user's fingers are: the release, with a later
        // time of its own, comes after.
        for (const quint32 key : {kControl, kShift, quint32('s')})
            m_client.pressKey(key);
        QTRY_COMPARE(m_client.activeWindow(), quint32(target.winId()));
        const std::optional<quint32> userTime = m_client.userTime(quint32(target.winId()));
        for (const quint32 key : {quint32('s'), kShift, kControl})
            m_client.releaseKey(key);
        QVERIFY(userTime.has_value());
        // Server times wrap around; compared as serial numbers.
        QVERIFY2(qint32(*userTime - before) >= 0,
                 qPrintable(QStringLiteral("%1 < %2").arg(*userTime).arg(before)));
        QCOMPARE(ours.presses, 0);
        m_client.closeAll();
    }

    void combinationHeldByAnotherClient() {
        QVERIFY(m_client.grabKey('a', kControlShift));
        std::unique_ptr<GlobalHotkeys> hotkeys = m_platform->createGlobalHotkeys();
        QVERIFY(!hotkeys->registerHotkey(3, Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_A));
        QVERIFY(hotkeys->registerHotkey(1, Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_S));
        QCOMPARE(hotkeys->registeredIds(), QList<int>{1});

        // The failed attempt left nothing behind: once the other client lets go, it works.
        m_client.ungrabKey('a', kControlShift);
        QVERIFY(hotkeys->registerHotkey(3, Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_A));
    }

    void releaseFreesCombination_data() {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("unregister") << false;
        QTest::newRow("destroy") << true;
    }

    void releaseFreesCombination() {
        QFETCH(bool, destroy);

        std::unique_ptr<GlobalHotkeys> hotkeys = m_platform->createGlobalHotkeys();
        QVERIFY(hotkeys->registerHotkey(2, Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_R));
        QVERIFY(!m_client.grabKey('r', kControlShift));
        QVERIFY(!m_client.grabKey('r', kControlShift | kLockMask));
        if (destroy)
            hotkeys.reset();
        else
            hotkeys->unregisterHotkey(2);
        QVERIFY(m_client.grabKey('r', kControlShift));
        QVERIFY(m_client.grabKey('r', kControlShift | kLockMask));
        m_client.ungrabKey('r', kControlShift);
        m_client.ungrabKey('r', kControlShift | kLockMask);
    }

    void refusedRegistrations_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("key");

        const int controlShift = int(Qt::ControlModifier | Qt::ShiftModifier);
        QTest::newRow("id taken") << 1 << controlShift << int(Qt::Key_B);
        QTest::newRow("combination taken by another id") << 7 << controlShift << int(Qt::Key_S);
        QTest::newRow("key without a keysym") << 7 << controlShift << int(Qt::Key_unknown);
        QTest::newRow("keypad modifier") << 7 << int(Qt::KeypadModifier) << int(Qt::Key_B);
    }

    void refusedRegistrations() {
        QFETCH(int, id);
        QFETCH(int, modifiers);
        QFETCH(int, key);

        std::unique_ptr<GlobalHotkeys> hotkeys = m_platform->createGlobalHotkeys();
        QVERIFY(hotkeys->registerHotkey(1, Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_S));
        QVERIFY(!hotkeys->registerHotkey(id, Qt::KeyboardModifiers(modifiers), Qt::Key(key)));
        QCOMPARE(hotkeys->registeredIds(), QList<int>{1});
    }
};

QTEST_MAIN(TestX11GlobalHotkeys)
#include "tst_x11_global_hotkeys.moc"
