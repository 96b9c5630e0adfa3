#pragma once

#include <QString>

#include <stdexcept>

// Errors are exceptions whose message is shown to the user as it stands.
class EAppError : public std::runtime_error {
public:
    explicit EAppError(const QString &message);
    QString message() const { return m_message; }

private:
    QString m_message;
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
