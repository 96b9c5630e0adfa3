#pragma once

#include <QByteArray>
#include <QString>

// Files of certificate authorities named by the user or the environment, read without ever
// waiting on them. Every problem is an EApiError of the transport kind that names the file.

// Looks at what the name refers to without opening it: false when there is nothing; raises
// when it is no regular file, is larger than TChatClient::kCaFileLimit, or cannot be looked at.
bool TrustFileExists(const QString &path);

// The whole file, with the same checks; a missing file raises too.
QByteArray ReadTrustFile(const QString &path);
