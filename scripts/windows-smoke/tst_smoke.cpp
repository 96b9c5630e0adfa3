// A QtTest program under Wine: widgets on the offscreen platform, a worker thread, and the
// Windows file system seen through Qt.
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>

class TSmokeTest : public QObject {
    Q_OBJECT
private slots:
    void runsOnTheOffscreenPlatform() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    }

    void drawsAWidget() {
        QLabel label(QStringLiteral("Quillmere"));
        label.resize(200, 40);
        label.show();
        QVERIFY(QTest::qWaitForWindowExposed(&label));
        const QImage image = label.grab().toImage();
        QCOMPARE(image.size(), QSize(200, 40) * label.devicePixelRatio());
        // The text is drawn: some pixel differs from the background in the corner.
        const QRgb background = image.pixel(0, 0);
        bool drawn = false;
        for (int y = 0; y < image.height() && !drawn; ++y)
            for (int x = 0; x < image.width() && !drawn; ++x)
                drawn = image.pixel(x, y) != background;
        QVERIFY(drawn);
    }

    void runsWorkOnAnotherThread() {
        const QFuture<int> sum = QtConcurrent::run([] {
            int total = 0;
            for (int i = 1; i <= 100; ++i)
                total += i;
            return total;
        });
        QCOMPARE(sum.result(), 5050);
    }

    void writesAndReadsAFile() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile file(dir.filePath(QStringLiteral("smoke.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("\xc3\xa4\xe6\x96\x87");
        file.close();
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), QStringLiteral(u"\u00e4\u6587"));
    }
};

QTEST_MAIN(TSmokeTest)
#include "tst_smoke.moc"
