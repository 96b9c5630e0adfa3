#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// Row filters of PNG, as libpng's flags: each row takes the one that suits it best.
enum TPngFilters { PngFilterNone = 0x08, PngFilterUp = 0x20 };

// PNG of an image's colour channels (alpha is dropped: captures are opaque). An empty result
// for a null image. The defaults come from bench_request: zlib level 1 with the UP filter
// keeps screenshots near 5 % of their raw size at about 35 times a copy of the pixels, and
// halves the time and size of photos against no filter; letting libpng choose per row costs
// a third more on screenshots.
QByteArray EncodePng(const QImage &image, int zlibLevel = 1, int filters = PngFilterUp);

// The image as PNG, then Base64 without line breaks: what a request's data URL carries.
QString GetImageBase64(const QImage &image);

// The image as it is sent: scaled down (area-averaged, aspect kept) so that its longest side
// is at most maxSide pixels; unchanged when maxSide is 0 or the image is small enough.
QImage ImageForSending(const QImage &image, int maxSide);
