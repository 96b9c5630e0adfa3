// The two named styles: Fusion with a palette each, applied to the whole application.
#include "ui/styles.h"

#include <QApplication>
#include <QPushButton>
#include <QtTest>

class TestStyles : public QObject {
    Q_OBJECT

private slots:
    void namesAreTheStoredOnes();
    void applyStyle_data();
    void applyStyle();
};

void TestStyles::namesAreTheStoredOnes() {
    // These exact texts are what the "Style" setting holds.
    QCOMPARE(StyleNames(), QStringList({"Windows11 Modern Dark", "Windows11 Modern Light"}));
    QVERIFY(StylePalette(kLightStyleName) != StylePalette(kDarkStyleName));
}

void TestStyles::applyStyle_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << "Windows11 Modern Light" << false;
    QTest::newRow("dark") << "Windows11 Modern Dark" << true;
    QTest::newRow("unknown falls back to light") << "Windows" << false;
    QTest::newRow("case matters") << "windows11 modern dark" << false;
    QTest::newRow("empty") << "" << false;
}

void TestStyles::applyStyle() {
    QFETCH(QString, name);
    QFETCH(bool, dark);
    // Start from the other look, so that every row must switch something.
    ApplyStyle(dark ? kLightStyleName : kDarkStyleName);
    QPushButton existing(QStringLiteral("existing"));

    ApplyStyle(name);

    QCOMPARE(QApplication::palette(), StylePalette(dark ? kDarkStyleName : kLightStyleName));
    const QPalette palette = QApplication::palette();
    QCOMPARE(palette.color(QPalette::Window).lightness() < 128, dark);
    QCOMPARE(palette.color(QPalette::WindowText).lightness() < 128, !dark);
    QCOMPARE(palette.color(QPalette::Base).lightness() < 128, dark);
    QVERIFY(palette.color(QPalette::Highlight) != palette.color(QPalette::Window));
    QVERIFY(palette.color(QPalette::Disabled, QPalette::Text) !=
            palette.color(QPalette::Active, QPalette::Text));
    // Widgets that already exist follow.
    QCOMPARE(existing.palette().color(QPalette::Button), palette.color(QPalette::Button));
    // The sheet is drawn in the same colours.
    QVERIFY(qApp->styleSheet().contains(palette.color(QPalette::Highlight).name()));
}

QTEST_MAIN(TestStyles)
#include "tst_styles.moc"
