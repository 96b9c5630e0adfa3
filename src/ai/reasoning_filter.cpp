#include "ai/reasoning_filter.h"

#include <algorithm>

namespace {

const QString kOpen = QStringLiteral("<think>");
const QString kClose = QStringLiteral("</think>");

// The length of the longest end of text that begins one of the tags.
qsizetype partialTagAtEnd(const QString &text, bool opening) {
    qsizetype longest = 0;
    for (const QString *tag : {&kOpen, &kClose}) {
        if (!opening && tag == &kOpen)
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

qsizetype leadingSpace(const QString &text) {
    qsizetype count = 0;
    while (count < text.size() && text.at(count).isSpace())
        ++count;
    return count;
}

// Text that a later piece could still turn into the tag.
bool beginsTag(QStringView text) {
    return kOpen.startsWith(text) || kClose.startsWith(text);
}

} // namespace

TReasoningFilter::TResult TReasoningFilter::Add(const QString &piece) {
    TResult result;
    QString text = m_pending + piece;
    m_pending.clear();
    for (;;) {
        switch (m_mode) {
        case TMode::Thinking: {
            const qsizetype close = text.indexOf(kClose);
            if (close < 0) {
                m_pending = text.right(partialTagAtEnd(text, false));
                return result;
            }
            text.remove(0, close + kClose.size());
            m_mode = TMode::Start;
            m_afterThinking = true;
            continue;
        }
        case TMode::Start: {
            // Models set the answer apart from their thinking with blank lines.
            if (m_afterThinking)
                text.remove(0, leadingSpace(text));
            const qsizetype space = leadingSpace(text);
            const QStringView rest = QStringView(text).mid(space);
            if (rest.startsWith(kOpen)) {
                // Blank space before thinking is no part of the answer either.
                text.remove(0, space + kOpen.size());
                m_mode = TMode::Thinking;
                continue;
            }
            if (rest.startsWith(kClose)) {
                // Thinking the chat template opened, or an empty block: all before was thinking.
                result.answer.clear();
                result.restarted = true;
                text.remove(0, space + kClose.size());
                m_afterThinking = true;
                continue;
            }
            if (rest.isEmpty() || beginsTag(rest)) {
                m_pending = text;
                return result;
            }
            m_mode = m_afterThinking ? TMode::Answer : TMode::Tentative;
            continue;
        }
        case TMode::Tentative: {
            const qsizetype open = text.indexOf(kOpen);
            const qsizetype close = text.indexOf(kClose);
            if (close >= 0 && (open < 0 || close < open)) {
                // A closing tag the answer never opened: all before it was thinking.
                result.answer.clear();
                result.restarted = true;
                text.remove(0, close + kClose.size());
                m_mode = TMode::Start;
                m_afterThinking = true;
                continue;
            }
            if (open >= 0) {
                // An opening tag after text: a page that shows the tags, not thinking.
                m_mode = TMode::Answer;
                continue;
            }
            const qsizetype held = partialTagAtEnd(text, true);
            m_pending = text.right(held);
            text.chop(held);
            result.answer += text;
            return result;
        }
        case TMode::Answer:
            result.answer += text;
            return result;
        }
    }
}

QString TReasoningFilter::Finish() {
    QString rest;
    if (m_mode != TMode::Thinking)
        rest = m_pending;
    m_pending.clear();
    return rest;
}
