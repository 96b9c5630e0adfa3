#pragma once

#include <QString>

#include <stdexcept>

// Errors are exceptions whose message is shown to the user as it stands. An error worded by
// the program itself may also name its text in the caption catalogue (with the argument its
// "%s" stands for), so that a window can show it in the user's language; the message is then
// that text's English wording.
class EAppError : public std::runtime_error {
public:
    explicit EAppError(const QString &message);
    EAppError(const QString &message, const QString &captionKey, const QString &captionArgument);
    QString message() const { return m_message; }
    // Empty for a message of someone else's wording (a server's, a library's).
    QString captionKey() const { return m_captionKey; }
    QString captionArgument() const { return m_captionArgument; }

private:
    QString m_message;
    QString m_captionKey;
    QString m_captionArgument;
};

class EFileError : public EAppError {
    using EAppError::EAppError;
};

class EDatabaseError : public EAppError {
    using EAppError::EAppError;
};

class EArgumentOutOfRange : public EAppError {
    using EAppError::EAppError;
};
