#include "history_fixture.h"

#include <QFile>
#include <QRandomGenerator>

THistoryEntry SampleEntry(const QString &title, const QString &recognized,
                          const QString &translation, qint64 whenMs) {
    THistoryEntry entry;
    entry.whenMs = whenMs;
    entry.windowTitle = title;
    entry.kind = QStringLiteral("text");
    entry.recognizedText = recognized;
    entry.translation = translation;
    entry.model = QStringLiteral("vision-large");
    entry.host = QStringLiteral("api.example.com");
    entry.figures.encodeMs = 12;
    entry.figures.firstTextMs = 480;
    entry.figures.lastPieceMs = 2310;
    entry.figures.thinkingMs = 0;
    entry.figures.promptTokens = 1289;
    entry.figures.completionTokens = 77;
    entry.figures.tokensPerSecond = 41.5;
    return entry;
}

QImage NoiseImage(int width, int height, quint32 seed) {
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = 0xFF000000u | (random.generate() & 0xFFFFFFu);
    }
    return image;
}

QByteArray FileBytes(const QString &path) {
    QByteArray bytes;
    for (const QString &name : {path, path + QStringLiteral("-wal")}) {
        QFile file(name);
        if (file.open(QIODevice::ReadOnly))
            bytes += file.readAll();
    }
    return bytes;
}

bool FileHolds(const QString &path, const QString &text) {
    return FileBytes(path).contains(text.toUtf8());
}
