/*
 * Encodes a QImage as PNG into memory with libpng. The image is converted to RGB32 first, and
 * libpng swaps each pixel's byte order and drops its filler byte as it writes the rows.
 * GetImageBase64 wraps the encoder for a request's data URL, and ImageForSending scales an image
 * down before it is encoded.
 */
#include "ai/png_encoder.h"

#include <png.h>

#include <QtEndian>

#include <algorithm>
#include <csetjmp>

// On a big-endian build the RGB32 byte order differs, so compilation stops here.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "RGB32 rows are written as B, G, R, X");

namespace {

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    // The io pointer is the QByteArray that writePng registers with png_set_write_fn.
    auto *out = static_cast<QByteArray *>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char *>(data), qsizetype(length));
}

void flushNothing(png_structp) {}

// Kept free of objects with destructors: libpng reports errors by longjmp.
bool writePng(const QImage &image, QByteArray *out, int zlibLevel, int filters) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    // libpng longjmps back here with a nonzero result on any error; the structs are freed and the
    // caller gets false.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, appendBytes, flushNothing);
    png_set_compression_level(png, zlibLevel);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
    png_set_IHDR(png, info, png_uint_32(image.width()), png_uint_32(image.height()), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    // RGB32 is B, G, R, X in memory on little-endian machines: swap to RGB, drop X.
    png_set_bgr(png);
    // Each 4-byte RGB32 pixel becomes 3 bytes, because the filler after the colours is stripped.
    png_set_filler(png, 0, PNG_FILLER_AFTER);
    for (int y = 0; y < image.height(); ++y)
        png_write_row(png, image.constScanLine(y));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

QByteArray EncodePng(const QImage &image, int zlibLevel, int filters) {
    if (image.isNull())
        return {};
    const QImage rgb = image.format() == QImage::Format_RGB32
                           ? image
                           : image.convertToFormat(QImage::Format_RGB32);
    QByteArray out;
    // A guess that saves reallocations: a 1000 × 1000 image is 4,000,000 bytes in RGB32, so
    // 500,000 are reserved, and larger output simply grows.
    out.reserve(qsizetype(rgb.sizeInBytes() / 8));
    if (!writePng(rgb, &out, zlibLevel, filters))
        return {};
    return out;
}

QString GetImageBase64(const QImage &image) {
    // toBase64 never wraps lines, so there is no CR or LF to remove.
    return QString::fromLatin1(EncodePng(image).toBase64());
}

QImage ImageForSending(const QImage &image, int maxSide) {
    // Example with maxSide 1500: a 3000 × 1200 image becomes 1500 × 600, while a 1400 × 900 image
    // is returned unchanged.
    if (maxSide <= 0 || image.isNull() || std::max(image.width(), image.height()) <= maxSide)
        return image;
    return image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}
