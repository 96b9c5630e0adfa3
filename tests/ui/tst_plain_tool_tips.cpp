// Window titles and messages come from other programs and servers: the tool tips that show
// them show their text, never markup that Qt would render (an <img> loads a local file).

#include "history/history_store.h"
#include "history_fixture.h"
#include "shown_tool_tip.h"
#include "ui/history_form.h"
#include "ui/status_line.h"

#include <QImage>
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
    void narrowFiguresEndInAnEllipsis_data();
    void narrowFiguresEndInAnEllipsis();
    void statusTextKeepsItsDescenders();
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

// The figures in a window too narrow for them: the start of them and an ellipsis, within the
// label, painted as such, and all of them in the tool tip; wide again, all of them.
void TestPlainToolTips::narrowFiguresEndInAnEllipsis_data() {
    QTest::addColumn<int>("narrow");
    QTest::newRow("a third") << 260;
    QTest::newRow("a few characters") << 90;
}

void TestPlainToolTips::narrowFiguresEndInAnEllipsis() {
    QFETCH(int, narrow);
    QWidget host;
    host.resize(1400, 200);
    TStatusLine line(
        &host, [](const QString &key) { return key.section(u'.', -1) + QStringLiteral(" %s"); });
    TJobFigures recognition;
    recognition.encodeMs = 21;
    recognition.firstTextMs = 410;
    recognition.lastPieceMs = 1900;
    recognition.usage.promptTokens = 812;
    recognition.usage.completionTokens = 64;
    TJobFigures translation = recognition;
    translation.recognition = false;
    line.JobStarted(true);
    line.JobFigures(recognition, 3);
    line.JobFigures(translation, -1);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    auto *label = host.findChild<TElidedLabel *>(QStringLiteral("lblStatusFigures"));
    QVERIFY(label);
    const QString whole = label->text();
    QCOMPARE(label->ShownText(), whole);

    host.resize(narrow, 200);
    QTRY_VERIFY(label->width() < label->fontMetrics().horizontalAdvance(whole));
    const QString shown = label->ShownText();
    QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
    QVERIFY2(whole.startsWith(shown.chopped(1)), qPrintable(shown));
    QVERIFY(label->fontMetrics().horizontalAdvance(shown) <= label->contentsRect().width());
    // What is painted is that text, not the whole one cut at the edge.
    QLabel same(shown);
    same.setFont(label->font());
    same.setPalette(label->palette());
    same.setForegroundRole(label->foregroundRole());
    same.setContentsMargins(label->contentsMargins());
    same.setAttribute(Qt::WA_TranslucentBackground);
    same.resize(label->size());
    QLabel cut(whole);
    cut.setFont(label->font());
    cut.setPalette(label->palette());
    cut.setForegroundRole(label->foregroundRole());
    cut.setContentsMargins(label->contentsMargins());
    cut.resize(label->size());
    const auto painted = [](QWidget *widget) {
        QImage image(widget->size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        widget->render(&image, {}, {}, QWidget::DrawChildren);
        return image;
    };
    QCOMPARE(painted(label), painted(&same));
    QVERIFY(painted(label) != painted(&cut));
    // Every part of the figures is in the tool tip.
    const QString tip = ShownToolTip(label->toolTip());
    for (const QString &part : whole.split(QStringLiteral(" · ")))
        for (const QString &piece : part.split(QStringLiteral("  |  ")))
            QVERIFY2(tip.contains(piece), qPrintable(piece + QStringLiteral(" / ") + tip));

    host.resize(1400, 200);
    QTRY_COMPARE(label->ShownText(), whole);
}

// Letters below the line (g, p, y) and CJK lines are drawn whole in the status strip.
void TestPlainToolTips::statusTextKeepsItsDescenders() {
    QWidget host;
    host.resize(900, 200);
    TStatusLine line(&host, [](const QString &key) { return key; });
    line.SetWindowTitle(QStringLiteral("gjpqy 日本語のタイトル"));
    line.SetProblem(QStringLiteral("Typing gap 取得できません"));
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    for (const char *name : {"lblStatusWindow", "lblStatusProblem"}) {
        const auto *label = host.findChild<QLabel *>(QLatin1String(name));
        QVERIFY2(label, name);
        QVERIFY2(label->contentsRect().height() >= label->fontMetrics().height(), name);
    }
}

QTEST_MAIN(TestPlainToolTips)
#include "tst_plain_tool_tips.moc"
