#include "ai/reasoning_filter.h"

#include <algorithm>

namespace {

const QString kOpen = QStringLiteral("<think>");
const QString kClose = QStringLiteral("</think>");

// The length of the longest end of text that begins one of the tags.
qsizetype partialTagAtEnd(const QString &text, bool thinking) {
    qsizetype longest = 0;
    for (const QString *tag : {&kOpen, &kClose}) {
        if (thinking && tag == &kOpen)
            continue;
        const qsizetype most = std::min(text.size(), tag->size() - 1);
        for (qsizetype length = most; length > longest; --length) {
            if (QStringView(text).right(length) == QStringView(*tag).left(length)) {
                longest = length;
                break;
            }
        }
    }
    return longest;
}

} // namespace

TReasoningFilter::TResult TReasoningFilter::Add(const QString &piece) {
    TResult result;
    QString text = m_pending + piece;
    m_pending.clear();
    for (;;) {
        if (m_thinking) {
            const qsizetype close = text.indexOf(kClose);
            if (close < 0) {
                m_pending = text.right(partialTagAtEnd(text, true));
                break;
            }
            text.remove(0, close + kClose.size());
            m_thinking = false;
            m_afterThinking = true;
            continue;
        }
        const qsizetype open = text.indexOf(kOpen);
        const qsizetype close = text.indexOf(kClose);
        if (close >= 0 && (open < 0 || close < open)) {
            // A closing tag the answer never opened: all before it was thinking.
            result.answer.clear();
            result.restarted = true;
            text.remove(0, close + kClose.size());
            m_afterThinking = true;
            continue;
        }
        if (open >= 0) {
            appendAnswer(result, text.left(open));
            text.remove(0, open + kOpen.size());
            m_thinking = true;
            continue;
        }
        const qsizetype held = partialTagAtEnd(text, false);
        m_pending = text.right(held);
        text.chop(held);
        appendAnswer(result, text);
        break;
    }
    return result;
}

void TReasoningFilter::appendAnswer(TResult &result, QString text) {
    if (m_afterThinking) {
        // Models set the answer apart from their thinking with blank lines.
        qsizetype start = 0;
        while (start < text.size() && text.at(start).isSpace())
            ++start;
        text.remove(0, start);
        m_afterThinking = text.isEmpty();
    }
    result.answer += text;
}

QString TReasoningFilter::Finish() {
    QString rest;
    if (!m_thinking)
        rest = m_pending;
    m_pending.clear();
    return rest;
}
