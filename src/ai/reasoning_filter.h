#pragma once

#include <QString>

// Keeps a reasoning model's thinking out of its answer while the answer streams in, and
// nothing else: a captured page that shows the tags keeps them.
//
// Thinking is what a reasoning model emits: a block between "<think>" and "</think>" at the
// start of the answer (blank space before it allowed, and again after a block), or, when the
// server's chat template opened the block, text ending with a "</think>" never opened; then
// everything before that tag was thinking. Such a closing tag counts only while nothing but
// thinking could have been shown: once text is known to be the answer (it followed thinking,
// or it holds a "<think>" after other text, as a page about reasoning models does), every tag
// after it is plain text. Text that could be the start of a tag is held back until the next
// piece settles it, so pieces may split tags anywhere.
class TReasoningFilter {
public:
    struct TResult {
        QString answer;         // answer text to add now
        bool restarted = false; // the answer given out so far was thinking: drop it first
    };

    TResult Add(const QString &piece);
    // The end of the stream: answer text held back because it could have begun a tag.
    QString Finish();
    bool IsThinking() const { return m_mode == TMode::Thinking; }

private:
    enum class TMode {
        Start,     // nothing but blank space since the start or since thinking ended
        Tentative, // text without a tag so far: an answer, or thinking the template opened
        Thinking,  // inside a block
        Answer,    // known to be the answer: tags are text
    };

    TMode m_mode = TMode::Start;
    QString m_pending;
    bool m_afterThinking = false; // blank space before the answer is dropped
};
