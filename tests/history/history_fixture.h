#pragma once

#include "history/history_entry.h"

#include <QByteArray>
#include <QImage>
#include <QString>

// A full entry as a job would leave it, texts chosen by the caller.
THistoryEntry SampleEntry(const QString &title, const QString &recognized,
                          const QString &translation, qint64 whenMs = 1700000000000);

// A picture of random colours: what compresses worst.
QImage NoiseImage(int width, int height, quint32 seed = 7);

// The bytes of the file and of its write-ahead log, as anyone reading the disk would see them.
QByteArray FileBytes(const QString &path);

// Whether the text occurs, as UTF-8, in the file or its write-ahead log.
bool FileHolds(const QString &path, const QString &text);
