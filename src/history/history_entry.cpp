/*
 * Prepares finished jobs for the history and the text its list shows. MakeHistoryEntry copies the
 * caller's entry, keeping only the endpoint's host. It also stores a PNG thumbnail that
 * HistoryThumbnail shrinks until it fits the byte limit. HistoryFigures turns the pipeline's
 * negative figures into absent ones. For the list, FirstLine picks the first non-blank line. For
 * searches, HistorySearchWords splits the query, HistoryMatches locates and merges its words in a
 * line, and MatchingLine picks the line holding the most of them, shifting it behind an ellipsis
 * when the first hit lies far in.
 */
#include "history/history_entry.h"

#include "ai/png_encoder.h"
#include "jobs/job_pipeline.h"

#include <QUrl>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Any negative value becomes absent, while 0 is kept as a real measurement.
std::optional<qint64> known(qint64 value) {
    return value >= 0 ? std::optional<qint64>(value) : std::nullopt;
}

// The image with its longest side at most maxSide, never empty. A large capture is first
// sampled down to twice the goal: area-averaging all the pixels of a capture would cost more
// than the whole write may take, and a thumbnail does not show the difference.
QImage scaledTo(const QImage &image, int maxSide) {
    // Example: 1920×1080 with maxSide 320 is first sampled fast to 640×360, then smoothed to
    // 320×180. A picture at most 640 wide goes straight to the smooth step.
    const int longest = std::max(image.width(), image.height());
    if (longest <= maxSide)
        return image;
    // Each side is at least 1: for 3000×2 at 320, the height 0.21 rounds to 0 and is raised to 1.
    const auto sizeFor = [&](int side) {
        const double f = double(side) / longest;
        return QSize(std::max(1, int(std::lround(image.width() * f))),
                     std::max(1, int(std::lround(image.height() * f))));
    };
    QImage source = image;
    if (longest > 2 * maxSide)
        source = image.scaled(sizeFor(2 * maxSide), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return source.scaled(sizeFor(maxSide), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

THistoryFigures HistoryFigures(const TJobFigures &figures) {
    THistoryFigures out;
    out.encodeMs = known(figures.encodeMs);
    out.firstTextMs = known(figures.firstTextMs);
    out.lastPieceMs = known(figures.lastPieceMs);
    // Unlike the other times, a thinking time of 0 also counts as absent.
    out.thinkingMs =
        figures.thinkingMs > 0 ? std::optional<qint64>(figures.thinkingMs) : std::nullopt;
    out.promptTokens = figures.usage.promptTokens;
    out.completionTokens = figures.usage.completionTokens;
    out.tokensPerSecond = figures.TokensPerSecond();
    return out;
}

QByteArray HistoryThumbnail(const QImage &image) {
    if (image.isNull())
        return {};
    QImage small = scaledTo(image, kHistoryThumbnailMaxSide);
    // Each pass shrinks the longest side by at least one pixel, so the loop ends. If even a
    // 1-pixel PNG exceeds the limit, the result is empty.
    for (;;) {
        // Level 1, as for the request: level 6 takes three times as long for a fifth less.
        const QByteArray png = EncodePng(small, 1, PngFilterUp);
        const int side = std::max(small.width(), small.height());
        if (png.size() <= kHistoryThumbnailMaxBytes || side <= 1)
            return png.size() <= kHistoryThumbnailMaxBytes ? png : QByteArray();
        // The size goes with the area: aim a little below the limit so that one more pass
        // is usually the last.
        const double f = std::clamp(
            0.9 * std::sqrt(double(kHistoryThumbnailMaxBytes) / double(png.size())), 0.25, 0.9);
        small = scaledTo(small, std::min(side - 1, std::max(1, int(side * f))));
    }
}

QString EndpointHost(const QString &url) {
    QUrl parsed(url.trimmed(), QUrl::StrictMode);
    // A text without a scheme, such as "LocalHost/v1", parses as a path with no host; it is read
    // again after "//", which gives "localhost".
    if (parsed.isValid() && parsed.host().isEmpty() && parsed.scheme().isEmpty())
        parsed = QUrl(QStringLiteral("//") + url.trimmed(), QUrl::StrictMode);
    if (!parsed.isValid())
        return {};
    return parsed.host(QUrl::FullyDecoded).toLower();
}

THistoryEntry MakeHistoryEntry(const THistoryNewEntry &entry) {
    THistoryEntry out;
    out.whenMs = entry.whenMs;
    out.windowTitle = entry.windowTitle;
    out.kind = entry.kind;
    out.thumbnailPng = HistoryThumbnail(entry.image);
    out.recognizedText = entry.recognizedText;
    out.translation = entry.translation;
    out.model = entry.model;
    out.host = EndpointHost(entry.endpointUrl);
    out.figures = entry.figures;
    return out;
}

QString FirstLine(const QString &text) {
    // Lines are split at \n only; trimming also drops a trailing \r, so "\n  \r\n Hi \n" gives
    // "Hi".
    for (const QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        const QStringView trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            return trimmed.left(kHistoryFirstLineMaxChars).toString();
    }
    return {};
}

QStringList HistorySearchWords(const QString &text) {
    QStringList words;
    QString word;
    for (const QChar c : text) {
        // U+0000 also separates words: "  foo\tbar " gives foo and bar.
        if (c.isSpace() || c.isNull()) {
            if (!word.isEmpty())
                words.append(std::exchange(word, QString()));
        } else {
            word += c;
        }
    }
    if (!word.isEmpty())
        words.append(word);
    return words;
}

QList<THistoryMatch> HistoryMatches(QStringView line, const QStringList &words) {
    QList<THistoryMatch> found;
    for (const QString &word : words) {
        if (word.isEmpty())
            continue;
        // Each search restarts one character past the last hit, so overlapping hits count too:
        // "aa" in "aaa" is found at 0 and at 1.
        for (qsizetype at = line.indexOf(word, 0, Qt::CaseInsensitive); at >= 0;
             at = line.indexOf(word, at + 1, Qt::CaseInsensitive))
            found.append({at, word.size()});
    }
    std::sort(found.begin(), found.end(),
              [](const THistoryMatch &a, const THistoryMatch &b) { return a.start < b.start; });
    QList<THistoryMatch> merged;
    for (const THistoryMatch &match : std::as_const(found)) {
        // A match that starts at or before the end of the last one extends it. In "foobar", foo
        // (0,3) and bar (3,3) merge into (0,6).
        if (!merged.isEmpty() && match.start <= merged.last().start + merged.last().length) {
            THistoryMatch &last = merged.last();
            last.length =
                std::max(last.start + last.length, match.start + match.length) - last.start;
        } else {
            merged.append(match);
        }
    }
    return merged;
}

QString MatchingLine(const QString &text, const QStringList &words) {
    // Characters of the line kept before the first word found, when it has to be brought
    // into sight.
    constexpr qsizetype kLeadIn = 20;
    QStringView best;
    int bestCount = 0;
    for (const QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        int count = 0;
        for (const QString &word : words)
            count += !word.isEmpty() && line.contains(word, Qt::CaseInsensitive) ? 1 : 0;
        // The strict comparison keeps the first of equally good lines. No words, or none found,
        // leaves bestCount at 0.
        if (count > bestCount) {
            bestCount = count;
            best = line.trimmed();
        }
    }
    if (bestCount == 0)
        return FirstLine(text);
    const QList<THistoryMatch> matches = HistoryMatches(best, words);
    const qsizetype first = matches.isEmpty() ? 0 : matches.first().start;
    // With 200 characters at most, a first hit before position 30 keeps the line's start. A hit at
    // 120 gives the ellipsis plus 199 characters from position 100.
    if (first + kLeadIn < kHistoryFirstLineMaxChars / 4)
        return best.left(kHistoryFirstLineMaxChars).toString();
    const QString ellipsis(QChar(0x2026));
    return ellipsis + best.mid(first - kLeadIn, kHistoryFirstLineMaxChars - 1).toString();
}
