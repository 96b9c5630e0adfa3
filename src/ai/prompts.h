#pragma once

#include <QMutex>
#include <QString>

// The four instruction files in "prompts" beside the executable, each read on first use and
// kept for the run. An empty or failed read is not kept, so a file put in place later is used.
class TPrompts {
public:
    explicit TPrompts(const QString &basePath);

    QString Ocr();
    QString Block();
    QString Structure();
    QString TranslateBlock();

private:
    QString read(QString &cache, const QString &fileName);

    QMutex m_mutex;
    QString FBasePath;
    QString FOcr;
    QString FBlock;
    QString FStructure;
    QString FTranslateBlock;
};
