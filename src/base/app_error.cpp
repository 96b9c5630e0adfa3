/*
 * Stores the message both as a QString for display and as the std::runtime_error text, so what()
 * gives the same words.
 */
#include "base/app_error.h"

EAppError::EAppError(const QString &message)
    : std::runtime_error(message.toStdString()), m_message(message) {}

EAppError::EAppError(const QString &message, const QString &captionKey,
                     const QString &captionArgument)
    : std::runtime_error(message.toStdString()), m_message(message), m_captionKey(captionKey),
      m_captionArgument(captionArgument) {}
