/*
 * Tests the Windows backend against windows of a separate helper process driven through
 * Win32Desktop::TargetWindow, and against the real key input and mutex APIs. The tests cover the
 * factory, the top-level window list and its filters, lookup by class and title, capture of a
 * target's pixels, hotkey registration and delivery, and the mapping from Qt keys to virtual keys.
 * They also cover the single-instance lock, a follower that moves an own window with the target,
 * and the watcher's change reports with its tile comparison. Each test builds its own objects, so
 * none depends on another's state.
 */
#include "platform/global_hotkeys.h"
#include "platform/platform_factory.h"
#include "platform/single_instance_lock.h"
#include "platform/win32/win32_global_hotkeys.h"
#include "platform/win32/win32_platform.h"
#include "platform/win32/win32_window_capture.h"
#include "platform/win32/win32_window_follower.h"
#include "platform/win32/win32_window_system.h"
#include "platform/win32/win32_window_watcher.h"
#include "platform/win32/win32_windows.h"
#include "win32_desktop.h"

#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <memory>

using Win32Desktop::TargetWindow;

namespace {

// The colour expected at the centre of a captured client area, also passed explicitly to the
// targets of the list test.
constexpr QRgb kTeal = qRgb(0x20, 0x90, 0x80);

// True when any listed window has exactly this title. Only titles are compared, so two windows
// with the same title are not told apart.
bool listed(WindowSystem &windows, const QString &title) {
    const QList<TopLevelWindow> list = windows.topLevelWindows();
    return std::any_of(list.cbegin(), list.cend(),
                       [&](const TopLevelWindow &w) { return w.title == title; });
}

} // namespace

// The Windows backend against real windows of another process, under Wine or Windows.
class TestWin32Platform : public QObject {
    Q_OBJECT

private slots:
    void factoryGivesTheWindowsBackend() {
        const std::unique_ptr<Platform> platform = createPlatform();
        QCOMPARE(platform->name(), QStringLiteral("win32"));
        QVERIFY(platform->isAvailable());
        QVERIFY(platformStartupProblem().isEmpty());
    }

    void windowListFollowsTheRules() {
        Win32WindowSystem windows;
        // One target owns a dialog and another has no title. The list must hold the first with its
        // title and class, but neither the dialog nor the untitled window, which is looked for by
        // id because it has no title to match.
        TargetWindow target(QStringLiteral("Teal target"), kTeal,
                            {QStringLiteral("--owned"), QStringLiteral("Owned dialog")});
        TargetWindow untitled(QStringLiteral("Never shown title"), kTeal,
                              {QStringLiteral("--untitled")});
        QVERIFY(target.handle() != nullptr);
        QVERIFY(untitled.handle() != nullptr);

        const QList<TopLevelWindow> list = windows.topLevelWindows();
        const auto found = std::find_if(list.cbegin(), list.cend(), [&](const TopLevelWindow &w) {
            return w.handle == target.id();
        });
        QVERIFY(found != list.cend());
        QCOMPARE(found->title, QStringLiteral("Teal target"));
        QCOMPARE(found->className, QStringLiteral("QuillmereTestTarget"));
        QVERIFY2(!listed(windows, QStringLiteral("Owned dialog")), "owned windows are not listed");
        QVERIFY(std::none_of(list.cbegin(), list.cend(),
                             [&](const TopLevelWindow &w) { return w.handle == untitled.id(); }));

        // Minimised windows leave the list and come back when restored.
        ShowWindow(target.handle(), SW_MINIMIZE);
        // Minimising takes effect asynchronously, hence the retried wait. Once minimised, the
        // target is gone from the list, and activateWindow restoring it brings it back.
        QTRY_VERIFY(windows.isMinimized(target.id()));
        QVERIFY(!listed(windows, QStringLiteral("Teal target")));
        QVERIFY(windows.activateWindow(target.id()));
        QTRY_VERIFY(listed(windows, QStringLiteral("Teal target")));
    }

    void longTitlesAreCut() {
        Win32WindowSystem windows;
        const QString title = QString(2000, u'L');
        TargetWindow target(title);
        QVERIFY(target.handle() != nullptr);
        const QList<TopLevelWindow> list = windows.topLevelWindows();
        const auto found = std::find_if(list.cbegin(), list.cend(), [&](const TopLevelWindow &w) {
            return w.handle == target.id();
        });
        QVERIFY(found != list.cend());
        // A 2000-character title comes back as exactly kMaxTitleLength 'L's.
        QCOMPARE(found->title, QString(WindowSystem::kMaxTitleLength, u'L'));
    }

    void findWindowByClassOrMark() {
        Win32WindowSystem windows;
        TargetWindow target(QStringLiteral("Marked target"));
        QVERIFY(target.handle() != nullptr);
        // The real class, and the mark a Qt window carries instead.
        QCOMPARE(windows.findWindow(QStringLiteral("QuillmereTestTarget"),
                                    QStringLiteral("Marked target")),
                 target.id());
        QCOMPARE(windows.findWindow(QStringLiteral("TfrmMain"), QStringLiteral("Marked target")),
                 WId(0));
        // Once marked, that class finds the target, but only together with its title: the lookup
        // with another title still gives 0.
        QVERIFY(windows.setWindowClass(target.id(), QStringLiteral("TfrmMain")));
        QCOMPARE(windows.findWindow(QStringLiteral("TfrmMain"), QStringLiteral("Marked target")),
                 target.id());
        QCOMPARE(windows.findWindow(QStringLiteral("TfrmMain"), QStringLiteral("Other title")),
                 WId(0));
    }

    void captureHoldsTheTargetsPixels() {
        Win32WindowSystem windows;
        Win32WindowCapture capture;
        TargetWindow target(QStringLiteral("Captured target"));
        QVERIFY(target.handle() != nullptr);
        QTest::qWait(300); // the first paint

        const QImage image = capture.captureWindow(target.id());
        QVERIFY(!image.isNull());
        // The capture spans the whole frame, so client points are taken from the client area's
        // place inside it. Its centre must be teal, and the point 10 pixels in from its top-left
        // must be white.
        QCOMPARE(image.size(), windows.frameRect(target.id())->size());
        const QRect client = *Win32::clientAreaInFrame(target.handle());
        QCOMPARE(image.pixel(client.center()), kTeal);
        QCOMPARE(image.pixel(client.topLeft() + QPoint(10, 10)), qRgb(255, 255, 255));
        // A successful grab records the way it was taken, which is never None; the log line names
        // it.
        QVERIFY(capture.lastPath() != Win32::GrabPath::None);
        qInfo() << "captured by"
                << (capture.lastPath() == Win32::GrabPath::PrintWindow
                        ? "PrintWindow"
                        : "the window's device context");

        // Once the target's process is killed, capturing its window gives a null image.
        target.kill();
        QVERIFY(capture.captureWindow(target.id()).isNull());
    }

    void aTakenHotkeyCannotBeRegisteredTwice() {
        // Two separate registrars on the same key combination. Ids clash within one object,
        // combinations clash across objects, and freeing a combination lets the other object take
        // it.
        Win32GlobalHotkeys first;
        Win32GlobalHotkeys second;
        const auto mods = Qt::ControlModifier | Qt::ShiftModifier;
        QVERIFY(first.registerHotkey(1, mods, Qt::Key_A));
        QVERIFY(!first.registerHotkey(1, mods, Qt::Key_Q)); // the id is taken
        QVERIFY(!second.registerHotkey(7, mods, Qt::Key_A));
        first.unregisterHotkey(1);
        QVERIFY(second.registerHotkey(7, mods, Qt::Key_A));
        // The refused attempt with id 7 left nothing behind, so only the successful one is listed.
        QCOMPARE(second.registeredIds(), QList<int>{7});
        QVERIFY(!second.registerHotkey(8, mods, Qt::Key_F30)); // no such key on Windows
        QVERIFY(!second.registerHotkey(9, Qt::KeypadModifier, Qt::Key_B));
    }

    void aPressedHotkeyIsReported() {
        Win32GlobalHotkeys hotkeys;
        QSignalSpy activated(&hotkeys, &GlobalHotkeys::activated);
        QVERIFY(hotkeys.registerHotkey(11, Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_1));
        // Six inputs: presses of Ctrl, Shift and '1' at indexes 0 to 2, and their releases
        // mirrored at 5 down to 3, so the keys come up in reverse order: '1', Shift, Ctrl.
        INPUT keys[6]{};
        const WORD codes[3] = {VK_CONTROL, VK_SHIFT, '1'};
        for (int i = 0; i < 3; ++i) {
            keys[i].type = keys[5 - i].type = INPUT_KEYBOARD;
            keys[i].ki.wVk = keys[5 - i].ki.wVk = codes[i];
            keys[5 - i].ki.dwFlags = KEYEVENTF_KEYUP;
        }
        // SendInput returns how many events it inserted; all six must go in for the press and its
        // releases to be complete.
        QCOMPARE(SendInput(6, keys, sizeof(INPUT)), 6u);
        QTRY_COMPARE(activated.size(), 1);
        QCOMPARE(activated.at(0).at(0).toInt(), 11);
    }

    // Letters and digits map to their character codes, F-keys to VK_F1 up to VK_F24, and 0 stands
    // for a key with no mapping, as with F25 and Escape.
    void virtualKeys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<uint>("virtualKey");
        QTest::newRow("letter") << int(Qt::Key_S) << uint('S');
        QTest::newRow("digit") << int(Qt::Key_9) << uint('9');
        QTest::newRow("F1") << int(Qt::Key_F1) << uint(VK_F1);
        QTest::newRow("F24") << int(Qt::Key_F24) << uint(VK_F24);
        QTest::newRow("F25") << int(Qt::Key_F25) << 0u;
        QTest::newRow("space") << int(Qt::Key_Space) << uint(VK_SPACE);
        QTest::newRow("escape") << int(Qt::Key_Escape) << 0u;
    }
    void virtualKeys() {
        QFETCH(int, key);
        QFETCH(uint, virtualKey);
        QCOMPARE(Win32GlobalHotkeys::virtualKeyFor(Qt::Key(key)), virtualKey);
    }

    void theMutexKeepsASecondInstanceOut() {
        // The process id in the name keeps separate test runs from sharing one mutex.
        const QString name = QStringLiteral("Quillmere_Test_Mutex_%1").arg(GetCurrentProcessId());
        const auto first = createSingleInstanceLock(name);
        const auto second = createSingleInstanceLock(name);
        QVERIFY(first->tryAcquire());
        QVERIFY(!second->tryAcquire());
        // Losing to another holder is not an error: the refusal leaves errorString empty and the
        // lock unheld.
        QVERIFY(second->errorString().isEmpty());
        QVERIFY(!second->isHeld());
        first->release();
        QVERIFY(second->tryAcquire());
    }

    void theFollowerMovesWithTheTarget() {
        TargetWindow target(QStringLiteral("Followed target"));
        QVERIFY(target.handle() != nullptr);
        // A frameless tool window that takes no focus, so showing it does not take the focus from
        // other windows.
        QWidget own(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
        own.resize(50, 40);
        own.show();
        QVERIFY(QTest::qWaitForWindowExposed(&own));

        Win32WindowFollower follower;
        QSignalSpy frames(&follower, &WindowFollower::frameChanged);
        QSignalSpy shown(&follower, &WindowFollower::visibilityChanged);
        QSignalSpy closed(&follower, &WindowFollower::targetClosed);
        const QRect placement(20, 30, 50, 40);
        // The own window is kept at the target's frame origin plus the placement's offset. With
        // the target moved to (300, 200) and placement at (20, 30), it lands at (320, 230).
        follower.follow(target.id(), own.winId(), placement);
        QTRY_VERIFY(!frames.isEmpty());
        QTRY_COMPARE(Win32::windowRect(Win32::toHwnd(own.winId()))->topLeft(),
                     Win32::windowRect(target.handle())->topLeft() + placement.topLeft());
        QCOMPARE(shown.value(0).value(0).toBool(), true);

        SetWindowPos(target.handle(), nullptr, 300, 200, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        QTRY_COMPARE(Win32::windowRect(Win32::toHwnd(own.winId()))->topLeft(),
                     QPoint(300, 200) + placement.topLeft());
        QCOMPARE(frames.last().at(0).toRect().topLeft(), QPoint(300, 200));

        ShowWindow(target.handle(), SW_MINIMIZE);
        // Minimising the target is reported as not visible and restoring it as visible; each is
        // checked as the last report.
        QTRY_COMPARE(shown.last().at(0).toBool(), false);
        ShowWindow(target.handle(), SW_RESTORE);
        QTRY_COMPARE(shown.last().at(0).toBool(), true);

        target.kill();
        QTRY_COMPARE(closed.size(), 1);
    }

    void theWatcherSeesWhatChanges() {
        TargetWindow target(QStringLiteral("Watched target"));
        QVERIFY(target.handle() != nullptr);
        // Lets the target's first paint end before watching starts, as in the capture test.
        QTest::qWait(300);
        Win32WindowWatcher watcher;
        QSignalSpy areas(&watcher, &WindowWatcher::clientAreaChanged);
        QSignalSpy changes(&watcher, &WindowWatcher::changed);
        QSignalSpy closed(&watcher, &WindowWatcher::targetClosed);
        watcher.watch(target.id());
        // Watching starts with one report of the client area inside the frame, which must match
        // clientAreaInFrame.
        QTRY_COMPARE(areas.size(), 1);
        const QRect client = areas.at(0).at(0).toRect();
        QCOMPARE(client, *Win32::clientAreaInFrame(target.handle()));

        // Still: nothing is reported.
        QTest::qWait(3 * Win32WindowWatcher::kLookIntervalMs);
        // Three look intervals pass without a repaint and produce no change report.
        QCOMPARE(changes.size(), 0);

        target.repaintIn(qRgb(200, 40, 40));
        QTRY_VERIFY(!changes.isEmpty());
        // The repaint's reported area lies inside the client area and covers its centre.
        QVERIFY(client.contains(changes.last().at(0).toRect()));
        QVERIFY(changes.last().at(0).toRect().contains(client.center()));

        target.kill();
        QTRY_COMPARE(closed.size(), 1);
    }

    void changedAreaIsTheBoundsOfTheChangedTiles() {
        QImage before(100, 70, QImage::Format_RGB32);
        before.fill(Qt::black);
        QImage after = before;
        QCOMPARE(Win32WindowWatcher::changedArea(before, after), QRect());
        after.setPixel(33, 5, qRgb(1, 0, 0));
        after.setPixel(99, 69, qRgb(1, 0, 0));
        // The changed pixels at (33, 5) and (99, 69) are widened to the tiles holding them, from x
        // 32 and y 0 to the image's right and bottom edges at 100 and 70, which is QRect(32, 0,
        // 68, 70).
        QCOMPARE(Win32WindowWatcher::changedArea(before, after), QRect(32, 0, 68, 70));
        // An image of another size counts as changed everywhere, so the result is the whole of the
        // second image, 90x70.
        QCOMPARE(Win32WindowWatcher::changedArea(before, after.copy(0, 0, 90, 70)),
                 QRect(0, 0, 90, 70));
    }
};

QTEST_MAIN(TestWin32Platform)
#include "tst_win32_platform.moc"
