/*
 * Checks the X11 WindowSystem from createPlatform against real clients under openbox. It covers
 * which top-level windows are listed and in what order, their titles and classes, frame geometry,
 * lookup by class and title, and activation of covered and minimised windows. It also checks that
 * every query on a closed window fails. listIndex links the cases to the list: it gives a window's
 * position in topLevelWindows, or -1 when absent, and position 0 is the top of the stack. cleanup
 * closes every client between cases. The last case runs the class setting, lookup and restoring on
 * a QWindow of this process.
 */
#include "platform/platform.h"
#include "platform/platform_factory.h"
#include "platform/window_system.h"
#include "x11_test_client.h"

#include <QGuiApplication>
#include <QTest>
#include <QWindow>

// The window list, lookup and activation against real clients and openbox.
class TestX11WindowSystem : public QObject {
    Q_OBJECT

private:
    // The reference belongs to m_platform and is usable only after initTestCase has created it.
    WindowSystem &windows() { return m_platform->windowSystem(); }
    // Fetches the whole list on each call, so conditions inside QTRY see a fresh list on every
    // retry.
    qsizetype listIndex(quint32 window) {
        const QList<TopLevelWindow> list = windows().topLevelWindows();
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (list.at(i).handle == window)
                return i;
        }
        return -1;
    }

    std::unique_ptr<Platform> m_platform;
    X11TestClient m_client;

private slots:
    void initTestCase() {
        QVERIFY(m_client.waitUntilReady());
        // Must be empty before createPlatform is trusted to have picked x11.
        QVERIFY(platformStartupProblem().isEmpty());
        m_platform = createPlatform();
        QCOMPARE(m_platform->name(), QStringLiteral("x11"));
        QVERIFY(m_platform->isAvailable());
    }

    void cleanup() { m_client.closeAll(); }

    void filters_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("transient");
        QTest::addColumn<bool>("listed");

        QTest::newRow("plain") << QStringList{} << false << true;
        // Listed like a plain window because a window on all desktops also shows on the current
        // one.
        QTest::newRow("on all desktops") << QStringList{"--desktop", "0xFFFFFFFF"} << false << true;
        QTest::newRow("minimised") << QStringList{"--iconic"} << false << false;
        QTest::newRow("on another desktop") << QStringList{"--desktop", "1"} << false << false;
        QTest::newRow("owned") << QStringList{} << true << false;
        QTest::newRow("untitled") << QStringList{"--no-title"} << false << false;
    }

    void filters() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, transient);
        QFETCH(bool, listed);

        if (transient) {
            const quint32 owner = m_client.openWindow({"--title", "Owner"});
            QVERIFY(owner != 0);
            // The owner itself is listed; only the window transient for it must be left out.
            arguments << "--transient-for" << QString::number(owner);
        }
        const quint32 window = m_client.openWindow(arguments);
        QVERIFY(window != 0);
        // Managed now; what the window manager does next cannot make a hidden one appear.
        if (listed)
            QTRY_VERIFY(listIndex(window) >= 0);
        else
            QCOMPARE(listIndex(window), -1);
    }

    void stackingOrderFromTheTop() {
        const quint32 bottom = m_client.openWindow({"--title", "Bottom"});
        const quint32 middle = m_client.openWindow({"--title", "Middle"});
        const quint32 top = m_client.openWindow({"--title", "Top"});
        QVERIFY(bottom != 0 && middle != 0 && top != 0);
        // The last opened window comes first, since the list runs from the top of the stack.
        QTRY_VERIFY(listIndex(top) >= 0 && listIndex(top) < listIndex(middle) &&
                    listIndex(middle) < listIndex(bottom));

        m_client.activate(bottom);
        // Activating raises the bottom window above the one that was on top.
        QTRY_VERIFY(listIndex(bottom) >= 0 && listIndex(bottom) < listIndex(top));
    }

    void titleAndClass_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("className");

        // Mixes CJK, accented letters and a character outside the BMP, so UTF-8 decoding must
        // handle a surrogate pair.
        const QString unicode = QStringLiteral("翻訳 Ünïcode 😀 タイトル");
        QTest::newRow("UTF-8 _NET_WM_NAME")
            << QStringList{"--title", unicode, "--class", "QmUnicode"} << unicode << "QmUnicode";
        QTest::newRow("WM_NAME only")
            << QStringList{"--legacy-title", "Legacy name", "--class", "QmLegacy"} << "Legacy name"
            << "QmLegacy";
        QTest::newRow("long title is cut")
            << QStringList{"--title", QString(2000, 'x'), "--class", "QmLong"}
            << QString(WindowSystem::kMaxTitleLength, 'x') << "QmLong";
        // The emoji takes two UTF-16 units, making 1024 in all. The expected 1022 x's show that
        // the cut drops the whole pair rather than keeping its first half.
        QTest::newRow("cut keeps surrogate pairs whole")
            << QStringList{"--title", QString(1022, 'x') + QStringLiteral("😀"), "--class", "QmPair"}
            << QString(1022, 'x') << "QmPair";
    }

    void titleAndClass() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, title);
        QFETCH(QString, className);

        const quint32 window = m_client.openWindow(arguments);
        QVERIFY(window != 0);
        QTRY_VERIFY(listIndex(window) >= 0);
        // The list is fetched again here, after listIndex has already found the window.
        const TopLevelWindow listed = windows().topLevelWindows().at(listIndex(window));
        QCOMPARE(listed.title, title);
        QCOMPARE(listed.className, className);
        QCOMPARE(windows().findWindow(className, title), WId(window));
        // A class that differs only by a suffix must not match; 0 means nothing found.
        QCOMPARE(windows().findWindow(className + "X", title), WId(0));
    }

    void frameRectIncludesDecoration() {
        const quint32 window = m_client.openWindow({"--size", "300x200"});
        QVERIFY(window != 0);
        const std::optional<QRect> frame = windows().frameRect(window);
        QVERIFY(frame.has_value());
        // The frame rectangle is the window manager's frame, not the client, so it contains the
        // client and is larger than 300x200.
        QCOMPARE(*frame, m_client.geometryOnRoot(m_client.frameOf(window)));
        QVERIFY(frame->contains(m_client.geometryOnRoot(window)));
        QVERIFY(frame->width() > 300 && frame->height() > 200);
    }

    void activation_data() {
        QTest::addColumn<bool>("minimised");
        QTest::addColumn<bool>("byClassAndTitle");

        QTest::newRow("covered") << false << false;
        QTest::newRow("minimised") << true << false;
        QTest::newRow("minimised, by class and title") << true << true;
    }

    void activation() {
        QFETCH(bool, minimised);
        QFETCH(bool, byClassAndTitle);

        QStringList arguments{"--title", "Target", "--class", "QmTarget"};
        if (minimised)
            arguments << "--iconic";
        const quint32 target = m_client.openWindow(arguments);
        const quint32 cover = m_client.openWindow({"--title", "Cover"});
        QVERIFY(target != 0 && cover != 0);
        // Waiting for the cover to be active ensures the target starts out not active.
        QTRY_COMPARE(m_client.activeWindow(), cover);
        // Matches the --iconic start, so the rows test restoring as well as raising.
        QCOMPARE(windows().isMinimized(target), minimised);

        if (byClassAndTitle)
            QVERIFY(windows().activateWindow(QStringLiteral("QmTarget"), QStringLiteral("Target")));
        else
            QVERIFY(windows().activateWindow(target));
        QTRY_COMPARE(m_client.activeWindow(), target);
        // ICCCM's WM_STATE of 1 is NormalState, the window's state after being restored.
        QTRY_COMPARE(m_client.wmState(target), std::optional<quint32>(1));
        QVERIFY(!windows().isMinimized(target));
        // An activated window also comes first in the list.
        QTRY_COMPARE(listIndex(target), 0);
    }

    void goneWindow() {
        const quint32 window = m_client.openWindow({"--title", "Gone", "--class", "QmGone"});
        QVERIFY(window != 0);
        QVERIFY(m_client.closeWindow(window));

        // A closed window vanishes from the list, and every query and change on it reports
        // failure.
        QCOMPARE(listIndex(window), -1);
        QVERIFY(!windows().frameRect(window).has_value());
        QVERIFY(!windows().activateWindow(window));
        QVERIFY(!windows().isMinimized(window));
        QVERIFY(!windows().activateWindow(QStringLiteral("QmGone"), QStringLiteral("Gone")));
        QVERIFY(!windows().setWindowClass(window, QStringLiteral("TfrmMain")));
    }

    // What the second instance does for the first one's Qt main window.
    void qtMainWindowIsFoundAndRestored() {
        // Qt adds the display name to titles that differ from it.
        QGuiApplication::setApplicationDisplayName(QStringLiteral("Quillmere"));
        QWindow main;
        main.setTitle(QStringLiteral("Quillmere"));
        main.resize(320, 240);
        // create() gives the window a native handle, so setWindowClass has something to work on
        // before show() maps it.
        main.create();
        QVERIFY(windows().setWindowClass(main.winId(), QStringLiteral("TfrmMain")));
        main.show();
        QTRY_COMPARE(windows().findWindow(QStringLiteral("TfrmMain"), QStringLiteral("Quillmere")),
                     main.winId());
        QCOMPARE(m_client.wmClassName(quint32(main.winId())), QStringLiteral("TfrmMain"));

        main.showMinimized();
        QTRY_VERIFY(windows().isMinimized(main.winId()));
        // Lookup by class and title still finds the window while it is minimised.
        QCOMPARE(windows().findWindow(QStringLiteral("TfrmMain"), QStringLiteral("Quillmere")),
                 main.winId());
        // Activation by class and title must both restore and activate the minimised window.
        QVERIFY(windows().activateWindow(QStringLiteral("TfrmMain"), QStringLiteral("Quillmere")));
        QTRY_VERIFY(!windows().isMinimized(main.winId()));
        QTRY_COMPARE(WId(m_client.activeWindow()), main.winId());
    }
};

QTEST_MAIN(TestX11WindowSystem)
#include "tst_x11_window_system.moc"
