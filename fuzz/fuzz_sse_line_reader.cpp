// The line reader of a chat stream: whatever sizes the reads come in, it hands on the lines
// that the whole stream holds, each as ParseSseLine reads it, in order; a line that is not
// valid UTF-8 is read as its lenient decoding would be, not dropped.

#include "ai/sse_line_reader.h"
#include "fuzz_support.h"

#include <QHash>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace {

using Lines = std::vector<TSseLine>;

bool sameLine(const TSseLine &a, const TSseLine &b) {
    return a.done == b.done && a.chunk == b.chunk;
}

bool sameLines(const Lines &a, const Lines &b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameLine);
}

// The raw lines of the stream: LF ends a line, empty lines carry nothing, and a last line
// without LF still counts once the stream ends.
QList<QByteArray> rawLines(const QByteArray &stream) {
    QList<QByteArray> lines = stream.split('\n');
    lines.removeAll(QByteArray());
    return lines;
}

// Feeds the stream in reads of the sizes that nextSize gives (0 is an empty read), stopping
// when the handler asks to.
Lines readStream(const QByteArray &stream, const std::function<qsizetype()> &nextSize,
                 qsizetype stopAfter = -1) {
    Lines lines;
    const auto keep = [&](const TSseLine &line) {
        lines.push_back(line);
        return qsizetype(lines.size()) != stopAfter;
    };
    TSseLineReader reader;
    qsizetype pos = 0;
    while (pos < stream.size()) {
        const qsizetype size = std::min(nextSize(), stream.size() - pos);
        if (!reader.feed(QByteArrayView(stream).sliced(pos, size), keep))
            return lines;
        pos += size;
    }
    reader.finish(keep);
    return lines;
}

QByteArray asciiOnly(const QByteArray &bytes) {
    QByteArray ascii;
    for (const char c : bytes) {
        if (quint8(c) < 0x80)
            ascii += c;
    }
    return ascii;
}

void dumpLines(const char *label, const Lines &lines) {
    for (const TSseLine &line : lines) {
        fuzzNote(label, line.done    ? QStringLiteral("[DONE]")
                        : line.chunk ? QStringLiteral("chunk with %1 keys").arg(line.chunk->size())
                                     : QStringLiteral("no chunk"));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    quietQtWarnings();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray stream(reinterpret_cast<const char *>(data), qsizetype(size));

    const Lines whole = readStream(stream, [&] { return stream.size(); });
    const Lines bytewise = readStream(stream, [] { return qsizetype(1); });
    std::minstd_rand random(uint32_t(qHash(stream)));
    const Lines pieces = readStream(stream, [&] { return qsizetype(random() % 17); });
    if (!sameLines(whole, bytewise) || !sameLines(whole, pieces)) {
        dumpLines("whole", whole);
        dumpLines("bytewise", bytewise);
        dumpLines("pieces", pieces);
    }
    FUZZ_REQUIRE(sameLines(whole, bytewise));
    FUZZ_REQUIRE(sameLines(whole, pieces));

    const QList<QByteArray> raw = rawLines(stream);
    FUZZ_REQUIRE(whole.size() == size_t(raw.size()));
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const TSseLine &line = whole[size_t(i)];
        if (QByteArrayView(raw[i]).isValidUtf8()) {
            FUZZ_REQUIRE(sameLine(line, ParseSseLine(raw[i])));
            continue;
        }
        // A server's broken byte costs the character it spoils, not the chunk around it.
        const TSseLine lenient = ParseSseLine(QString::fromUtf8(raw[i]).toUtf8());
        if (line.done != lenient.done || line.chunk.has_value() != lenient.chunk.has_value())
            fuzzNote("line", raw[i]);
        FUZZ_REQUIRE(line.done == lenient.done);
        FUZZ_REQUIRE(line.chunk.has_value() == lenient.chunk.has_value());
    }

    // Repairing gives UTF-8, changes nothing that already was, and keeps every ASCII byte
    // where it was: a replacement never swallows the quote or brace after a bad byte.
    const QByteArray repaired = RepairUtf8(stream);
    FUZZ_REQUIRE(QByteArrayView(repaired).isValidUtf8());
    FUZZ_REQUIRE(RepairUtf8(repaired) == repaired);
    if (QByteArrayView(stream).isValidUtf8())
        FUZZ_REQUIRE(repaired == stream);
    FUZZ_REQUIRE(asciiOnly(repaired) == asciiOnly(stream));

    // A handler that stops the reading gets no further line, even within the same read.
    if (!whole.empty()) {
        const auto stopAfter = qsizetype(qHash(stream, 1) % whole.size()) + 1;
        std::minstd_rand again(uint32_t(qHash(stream, 2)));
        const Lines stopped = readStream(
            stream, [&] { return qsizetype(again() % 64); }, stopAfter);
        FUZZ_REQUIRE(qsizetype(stopped.size()) == stopAfter);
    }
    return 0;
}
