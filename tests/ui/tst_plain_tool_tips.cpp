// Window titles and messages come from other programs and servers: the tool tips that show
// them show their text, never markup that Qt would render (an <img> loads a local file).

#include "history/history_store.h"
#include "history_fixture.h"
#include "shown_tool_tip.h"
#include "ui/history_form.h"
#include "ui/status_line.h"

#include <QLabel>
#include <QListWidget>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

class TestPlainToolTips : public QObject {
    Q_OBJECT

private slots:
    void shownAsGiven_data();
    void shownAsGiven();
};

void TestPlainToolTips::shownAsGiven_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("image") << QStringLiteral("<img src=\"/usr/share/pixmaps/debian-logo.png\">");
    QTest::newRow("bold") << QStringLiteral("<b>Inventory</b> - Game");
    QTest::newRow("link") << QStringLiteral("<a href=\"file:///etc\">x</a>");
    QTest::newRow("entities") << QStringLiteral("a &lt; b &amp;&amp; c > d");
    QTest::newRow("spaces and lines") << QStringLiteral("<qt>two  spaces\nsecond line");
    QTest::newRow("plain") << QStringLiteral("メモ帳 - Untitled");
}

void TestPlainToolTips::shownAsGiven() {
    QFETCH(QString, text);

    QWidget host;
    host.resize(400, 200);
    TStatusLine line(&host, [](const QString &key) { return key; });
    line.SetWindowTitle(text);
    line.SetProblem(text);
    for (const char *name : {"lblStatusWindow", "lblStatusProblem"}) {
        const auto *label = host.findChild<QLabel *>(QLatin1String(name));
        QVERIFY2(label, name);
        QCOMPARE(ShownToolTip(label->toolTip()), text);
    }

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    THistoryStore store;
    store.Open(THistoryStore::PathIn(dir.path()));
    store.Add(SampleEntry(text, QStringLiteral("read"), QStringLiteral("translated")));
    TfrmHistory form;
    form.SetStore(&store);
    QCOMPARE(form.lsbEntries()->count(), 1);
    QCOMPARE(ShownToolTip(form.lsbEntries()->item(0)->toolTip()), text);
}

QTEST_MAIN(TestPlainToolTips)
#include "tst_plain_tool_tips.moc"
