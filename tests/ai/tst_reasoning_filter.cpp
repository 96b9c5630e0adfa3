// Thinking kept out of a streamed answer, whatever the pieces' boundaries.
#include "ai/reasoning_filter.h"

#include <QtTest>

namespace {

// The text a pane shows after the pieces: a restart drops what was shown.
QString shown(const QStringList &pieces) {
    // A fresh filter for each call, so no state carries over between rows or splits.
    TReasoningFilter filter;
    QString pane;
    for (const QString &piece : pieces) {
        const TReasoningFilter::TResult result = filter.Add(piece);
        if (result.restarted)
            pane.clear();
        pane += result.answer;
    }
    // Finish releases what the filter still holds, so text held back in case it starts a tag is
    // not lost; "a tag's start at the very end" checks this.
    return pane + filter.Finish();
}

} // namespace

class TestReasoningFilter : public QObject {
    Q_OBJECT

private slots:
    void answerText_data() {
        QTest::addColumn<QStringList>("pieces");
        QTest::addColumn<QString>("answer");
        QTest::newRow("no thinking") << QStringList{"Hello ", "world"} << "Hello world";
        QTest::newRow("inline") << QStringList{"<think>plan</think>Answer"} << "Answer";
        // Newlines after the closing tag are dropped even when they come in pieces of their own,
        // while the blank line inside the answer stays.
        QTest::newRow("blank lines after thinking")
            << QStringList{"<think>\nplan\n</think>", "\n", "\nAnswer\n\nmore"} << "Answer\n\nmore";
        QTest::newRow("only a closing tag")
            << QStringList{"I should ", "translate.</th", "ink>\n\nBonjour"} << "Bonjour";
        QTest::newRow("blank space before the thinking")
            << QStringList{" \n\t<think>x</think>\nPost"} << "Post";
        QTest::newRow("an empty block") << QStringList{"<think>\n\n</think>\n\nA"} << "A";
        // A closing tag after nothing but blank space still ends thinking, although no opening tag
        // came.
        QTest::newRow("a closing tag first") << QStringList{"\n</think>\n\nA"} << "A";
        // A captured page about reasoning models: text first, so the tags are its text.
        QTest::newRow("tags in the middle of a page")
            << QStringList{"Models write <think>plans</think> first.\nThen </think> ends it."}
            << "Models write <think>plans</think> first.\nThen </think> ends it.";
        // Text came first, so tags split across pieces are kept as the page's own text.
        QTest::newRow("tags in the middle, split")
            << QStringList{"Models write <th", "ink>pl", "ans</thi", "nk> first."}
            << "Models write <think>plans</think> first.";
        QTest::newRow("only an opening tag in the middle")
            << QStringList{"a <think>", " b"} << "a <think> b";
        // Once the answer has begun, later tags are plain text, even one split across pieces.
        QTest::newRow("a closing tag after the answer")
            << QStringList{"<think>x</think>Answer </th", "ink> and <think>y</think>"}
            << "Answer </think> and <think>y</think>";
        QTest::newRow("a closing tag after the template's thinking")
            << QStringList{"plan</think>Answer </think> more"} << "Answer </think> more";
        QTest::newRow("a second block after the answer began")
            << QStringList{"<think>x</think>A <think>y</think>B"} << "A <think>y</think>B";
        // An unclosed block yields nothing, even from Finish.
        QTest::newRow("thinking never closed") << QStringList{"<think>forever"} << "";
        // A '<' that turns out not to start a think tag passes through.
        QTest::newRow("less-than signs")
            << QStringList{"a <", " b <thing> <", "/b>"} << "a < b <thing> </b>";
        QTest::newRow("a tag's start at the very end")
            << QStringList{"Hello </thi"} << "Hello </thi";
        QTest::newRow("empty pieces") << QStringList{"", "<think>", "", "</think>", "", "A"} << "A";
    }

    void answerText() {
        QFETCH(QStringList, pieces);
        QFETCH(QString, answer);
        QCOMPARE(shown(pieces), answer);
    }

    // Every split of a reply into two pieces, and one character at a time, gives one answer.
    void everyBoundary_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("answer");
        QTest::newRow("inline") << "<think>a < b</think>\n\nAnswer <i>"
                                << "Answer <i>";
        QTest::newRow("closing only") << "plan </think>\nAnswer"
                                      << "Answer";
        QTest::newRow("blank before a second thinking") << "plan</think> <think>more</think>\n A"
                                                        << "A";
        QTest::newRow("tags in the middle") << "Say <think>hi</think> </think> <think>"
                                            << "Say <think>hi</think> </think> <think>";
        QTest::newRow("blank space, then a block") << "\n <think>a</think>\n<think>b</think> A"
                                                   << "A";
    }

    void everyBoundary() {
        QFETCH(QString, reply);
        QFETCH(QString, answer);
        // Cuts run from 0 to size inclusive, so an empty first and an empty last piece are tried
        // too: a 10-character reply gives 11 splits.
        for (qsizetype cut = 0; cut <= reply.size(); ++cut)
            QCOMPARE(shown({reply.left(cut), reply.mid(cut)}), answer);
        QStringList characters;
        for (const QChar c : reply)
            characters << QString(c);
        // One character per piece puts a boundary inside every tag.
        QCOMPARE(shown(characters), answer);
    }

    // IsThinking follows the state after each Add: inside the block, then out once it closes.
    void knowsWhenItThinks() {
        TReasoningFilter filter;
        QVERIFY(!filter.IsThinking());
        filter.Add(QStringLiteral("<think>hm"));
        QVERIFY(filter.IsThinking());
        filter.Add(QStringLiteral("</think>A"));
        QVERIFY(!filter.IsThinking());
    }
};

QTEST_GUILESS_MAIN(TestReasoningFilter)
#include "tst_reasoning_filter.moc"
