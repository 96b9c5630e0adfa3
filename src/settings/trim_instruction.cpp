/*
 * Trims white space and control characters from both ends: "\t Fix it.\r\n" becomes "Fix it.", and
 * all-blank text becomes empty.
 */
#include "settings/trim_instruction.h"

namespace {

bool isTrimmed(QChar c) {
    return c.isSpace() || c.category() == QChar::Other_Control;
}

} // namespace

QString TrimInstruction(const QString &text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmed(text.at(begin)))
        ++begin;
    while (end > begin && isTrimmed(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}
