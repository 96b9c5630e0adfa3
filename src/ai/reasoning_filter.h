#pragma once

#include <QString>

// Keeps a reasoning model's thinking out of its answer while the answer streams in. Thinking
// comes inline between "<think>" and "</think>", either tag possibly split across pieces, or
// ends with a "</think>" that the server's chat template opened: then everything before it
// was thinking. Text that could be the start of a tag is held back until the next piece
// settles it.
class TReasoningFilter {
public:
    struct TResult {
        QString answer;         // answer text to add now
        bool restarted = false; // the answer given out so far was thinking: drop it first
    };

    TResult Add(const QString &piece);
    // The end of the stream: answer text held back because it could have begun a tag.
    QString Finish();
    bool IsThinking() const { return m_thinking; }

private:
    void appendAnswer(TResult &result, QString text);

    QString m_pending;
    bool m_thinking = false;
    bool m_afterThinking = false; // the answer's leading blank lines are dropped
};
