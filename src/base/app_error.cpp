#include "base/app_error.h"

EAppError::EAppError(const QString &message)
    : std::runtime_error(message.toStdString()), m_message(message) {}
