#pragma once

#include <QString>

// The translation instruction as stored: without leading and trailing white space and
// control characters (blank lines, tabs, stray carriage returns); the inside stays as typed.
QString TrimInstruction(const QString &text);
