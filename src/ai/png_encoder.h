#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// PNG of an image's colour channels (alpha is dropped: captures are opaque). Fast settings
// by default: screenshots are mostly flat areas, where the lowest zlib levels already
// compress well. An empty result for a null image.
QByteArray EncodePng(const QImage &image, int zlibLevel = 2, bool upFilter = true);

// The image as PNG, then Base64 without line breaks: what a request's data URL carries.
QString GetImageBase64(const QImage &image);
