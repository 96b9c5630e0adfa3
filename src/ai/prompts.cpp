/*
 * Reads the four prompt files from the "prompts" folder under the base path on first use and keeps
 * each text in its own field. read holds the mutex, so concurrent calls fill and read each cache
 * one at a time.
 */
#include "ai/prompts.h"

#include "base/common_helpers.h"

#include <QDir>

TPrompts::TPrompts(const QString &basePath) : FBasePath(basePath) {}

QString TPrompts::Ocr() {
    return read(FOcr, QStringLiteral("ocr.txt"));
}

QString TPrompts::Block() {
    return read(FBlock, QStringLiteral("block.txt"));
}

QString TPrompts::Structure() {
    return read(FStructure, QStringLiteral("structure.json"));
}

QString TPrompts::TranslateBlock() {
    return read(FTranslateBlock, QStringLiteral("translate-block.txt"));
}

QString TPrompts::read(QString &cache, const QString &fileName) {
    QMutexLocker lock(&m_mutex);
    // An empty cache is read again on every call.
    if (cache.isEmpty()) {
        const QString folder = QDir(FBasePath).filePath(QStringLiteral("prompts"));
        cache = ReadTextFile(QDir(folder).filePath(fileName));
    }
    return cache;
}
