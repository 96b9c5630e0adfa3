/*
 * Checks TCaptureRect's JSON text and its one-line slot summary through Qt's data-driven tests,
 * where each *_data method fills a table and the slot of the same name runs once per row. writes
 * compares the exact text a value produces, key order and escaping included, then parses that text
 * back and expects the same value. reads parses into a value that already holds other data, so
 * rows expecting the default value show that a rejected document resets every field rather than
 * keeping old or partial ones. slotLines checks the text RangeSlotLine builds from a slot number
 * and a range.
 */
#include "capture/capture_rect.h"

#include <QtTest>

// Lets the test tables hold TCaptureRect in a column and lets QFETCH take it back out; QCOMPARE on
// it also needs its equality operator.
Q_DECLARE_METATYPE(TCaptureRect)

class TestCaptureRect : public QObject {
    Q_OBJECT

private slots:
    void writes_data();
    void writes();
    void reads_data();
    void reads();
    void slotLines_data();
    void slotLines();
};

void TestCaptureRect::writes_data() {
    QTest::addColumn<TCaptureRect>("range");
    QTest::addColumn<QString>("json");
    // Keys are written in a fixed order: Name, then Rect with Left, Top, Right, Bottom, and with
    // no spaces.
    QTest::newRow("example")
        << TCaptureRect{QStringLiteral("abc"), {10, 20, 310, 220}}
        << QStringLiteral(R"({"Name":"abc","Rect":{"Left":10,"Top":20,"Right":310,"Bottom":220}})");
    QTest::newRow("initial")
        << TCaptureRect()
        << QStringLiteral(R"({"Name":"","Rect":{"Left":0,"Top":0,"Right":0,"Bottom":0}})");
    QTest::newRow("negative")
        << TCaptureRect{QStringLiteral("n"), {-5, -6, 7, 8}}
        << QStringLiteral(R"({"Name":"n","Rect":{"Left":-5,"Top":-6,"Right":7,"Bottom":8}})");
    // Quote and backslash are escaped, while the slash is written as it is.
    QTest::newRow("quote and backslash")
        << TCaptureRect{QStringLiteral(R"(say "hi" \o/)"), {1, 2, 3, 4}}
        << QStringLiteral(
               R"({"Name":"say \"hi\" \\o/","Rect":{"Left":1,"Top":2,"Right":3,"Bottom":4}})");
    QTest::newRow("japanese stays")
        << TCaptureRect{QStringLiteral("字幕"), {0, 0, 1, 1}}
        << QStringLiteral(R"({"Name":"字幕","Rect":{"Left":0,"Top":0,"Right":1,"Bottom":1}})");
    QTest::newRow("control characters")
        << TCaptureRect{QStringLiteral("a\b\t\n\f\r\x01\x1f") + QChar(0x85) + QChar(0x2028) +
                            QChar(0x2029) + QChar(0x7f),
                        {0, 0, 0, 0}}
        << QStringLiteral(R"({"Name":"a\b\t\n\f\r\u0001\u001f\u0085\u2028\u2029)") + QChar(0x7f) +
               QStringLiteral(R"(","Rect":{"Left":0,"Top":0,"Right":0,"Bottom":0}})");
    // The leading low surrogate, the high surrogate followed by another high one, and the trailing
    // high surrogate are each escaped alone, while the valid pair for U+1F600 stays raw.
    QTest::newRow("lone surrogates escaped, pairs kept")
        << TCaptureRect{QString(QChar(0xDE00)) + QStringLiteral("a") + QChar(0xD800) +
                            QString::fromUtf8("\U0001F600") + QChar(0xD83D),
                        {0, 0, 0, 0}}
        << QStringLiteral(R"({"Name":"\ude00a\ud800)") + QString::fromUtf8("\U0001F600") +
               QStringLiteral(R"(\ud83d","Rect":{"Left":0,"Top":0,"Right":0,"Bottom":0}})");
}

void TestCaptureRect::writes() {
    QFETCH(TCaptureRect, range);
    QFETCH(QString, json);
    QCOMPARE(range.ToJson(), json);
    // Parsing the written text must undo every escape above, lone surrogates included, to give
    // back an equal value.
    TCaptureRect back;
    back.FromJson(json);
    QCOMPARE(back, range);
}

void TestCaptureRect::reads_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<TCaptureRect>("expected");
    const TCaptureRect initial;
    // A null string counts as empty text and yields the default value.
    QTest::newRow("empty text") << QString() << initial;
    QTest::newRow("malformed") << QStringLiteral(R"({"Name":"x","Rect":{)") << initial;
    QTest::newRow("array") << QStringLiteral("[1,2]") << initial;
    // Keys match without regard to letter case at both levels.
    QTest::newRow("any letter case")
        << QStringLiteral(R"({"name":"x","RECT":{"left":1,"TOP":2,"Right":3,"bottom":4}})")
        << TCaptureRect{QStringLiteral("x"), {1, 2, 3, 4}};
    QTest::newRow("unknown keys skipped")
        << QStringLiteral(
               R"({"Extra":[1],"Name":"x","Rect":{"Left":1,"Top":2,"Right":3,"Bottom":4,"Z":9}})")
        << TCaptureRect{QStringLiteral("x"), {1, 2, 3, 4}};
    // A missing key takes its default, not the 9 or 99 the value held before parsing.
    QTest::newRow("missing keys keep initial values")
        << QStringLiteral(R"({"Rect":{"Right":3}})") << TCaptureRect{QString(), {0, 0, 3, 0}};
    // A wrong type anywhere rejects the whole document, so not even a valid "Name" is kept.
    QTest::newRow("number as name") << QStringLiteral(R"({"Name":5})") << initial;
    QTest::newRow("text as number")
        << QStringLiteral(R"({"Name":"x","Rect":{"Left":"1"}})") << initial;
    QTest::newRow("fraction") << QStringLiteral(R"({"Name":"x","Rect":{"Left":1.5}})") << initial;
    // 4294967296 is 2^32, beyond any 32-bit int.
    QTest::newRow("beyond 32 bits")
        << QStringLiteral(R"({"Name":"x","Rect":{"Left":4294967296}})") << initial;
    // Each coordinate fits, but the width 2147483647 - (-2147483648) = 4294967295 does not, so the
    // document is rejected.
    QTest::newRow("width beyond 32 bits")
        << QStringLiteral(R"({"Rect":{"Left":-2147483648,"Top":0,"Right":2147483647,"Bottom":9}})")
        << initial;
    // The same check applies when Top lies below Bottom: 2147483647 - (-2147483648) overflows as a
    // height too.
    QTest::newRow("inverted height beyond 32 bits")
        << QStringLiteral(R"({"Rect":{"Left":0,"Top":2147483647,"Right":9,"Bottom":-2147483648}})")
        << initial;
    // Width 2147483646 - (-1) and height -1 - (-2147483648) both equal 2147483647, the largest
    // int, so these are accepted; the minimum is written as -2147483647 - 1 because 2147483648
    // alone is not an int literal.
    QTest::newRow("widest and tallest that fit")
        << QStringLiteral(
               R"({"Rect":{"Left":-1,"Top":-2147483648,"Right":2147483646,"Bottom":-1}})")
        << TCaptureRect{QString(), {-1, -2147483647 - 1, 2147483646, -1}};
    QTest::newRow("escaped unicode")
        << QStringLiteral(R"({"Name":"\u5b57\"","Rect":{"Left":0,"Top":0,"Right":2,"Bottom":2}})")
        << TCaptureRect{QStringLiteral("字\""), {0, 0, 2, 2}};
}

void TestCaptureRect::reads() {
    QFETCH(QString, json);
    QFETCH(TCaptureRect, expected);
    // Starting from non-default content is what lets rows expecting the default prove that a
    // failed parse resets.
    TCaptureRect range{QStringLiteral("previous"), {9, 9, 99, 99}};
    range.FromJson(json);
    QCOMPARE(range, expected);
}

void TestCaptureRect::slotLines_data() {
    QTest::addColumn<int>("slot");
    QTest::addColumn<TCaptureRect>("range");
    QTest::addColumn<QString>("line");
    // An empty range gives the slot number, the colon and a space, with nothing after them.
    QTest::newRow("never written") << 1 << TCaptureRect() << QStringLiteral("1: ");
    // The name is printed even when empty, so the separating spaces remain and two appear in a
    // row.
    QTest::newRow("empty name") << 2 << TCaptureRect{QString(), {10, 20, 30, 40}}
                                << QStringLiteral("2:  (10,20)-(30,40)");
    // A "%1" inside the name is kept literally, not treated as a placeholder.
    QTest::newRow("named") << 3 << TCaptureRect{QStringLiteral("Menu %1"), {0, 0, 5, 5}}
                           << QStringLiteral("3: Menu %1 (0,0)-(5,5)");
    // A width of 0 (5 to 5) makes the range empty, so only the name is shown and the coordinates
    // are dropped.
    QTest::newRow("named but empty")
        << 9 << TCaptureRect{QStringLiteral("later"), {5, 5, 5, 9}} << QStringLiteral("9: later");
}

void TestCaptureRect::slotLines() {
    QFETCH(int, slot);
    QFETCH(TCaptureRect, range);
    QFETCH(QString, line);
    QCOMPARE(RangeSlotLine(slot, range), line);
}

// No GUI is needed, so the test runs under a QCoreApplication.
QTEST_GUILESS_MAIN(TestCaptureRect)
#include "tst_capture_rect.moc"
