#pragma once

#include "platform/capture_worker.h"

#include <QImage>
#include <QList>

// What a capture worker answered, in the order it answered.
struct CaptureAnswer {
    quint64 request = 0;
    QImage image;
};

inline void collectAnswers(CaptureWorker &worker, QList<CaptureAnswer> &answers) {
    QObject::connect(&worker, &CaptureWorker::captured,
                     [&answers](quint64 request, const QImage &image) {
                         answers.append({request, image});
                     });
}
