#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

struct TJobFigures;

// What a job measured, as the history keeps it: nothing where the job reported nothing.
struct THistoryFigures {
    std::optional<qint64> encodeMs;
    std::optional<qint64> firstTextMs;
    std::optional<qint64> lastPieceMs;
    std::optional<qint64> thinkingMs;
    std::optional<qint64> promptTokens;
    std::optional<qint64> completionTokens;
    std::optional<double> tokensPerSecond;

    bool operator==(const THistoryFigures &) const = default;
};

// A job's figures in the history's form: the pipeline's -1 (never happened) becomes nothing.
THistoryFigures HistoryFigures(const TJobFigures &figures);

// One finished job as stored. Texts are whole; the thumbnail is a PNG of at most
// kHistoryThumbnailMaxBytes; host is the endpoint's host name alone.
struct THistoryEntry {
    qint64 id = 0;     // given by the store; 0 before the entry is stored
    qint64 whenMs = 0; // UTC, milliseconds since the epoch
    QString windowTitle;
    QString kind; // the caller's name of the kind of job ("text", "range", "block", ...)
    QByteArray thumbnailPng;
    QString recognizedText;
    QString translation;
    QString model;
    QString host;
    THistoryFigures figures;

    bool operator==(const THistoryEntry &) const = default;
};

// An entry as the caller knows it: the image that was sent and the endpoint's whole URL. The
// writer turns it into a THistoryEntry on its own thread (thumbnail, host).
struct THistoryNewEntry {
    qint64 whenMs = 0; // UTC, milliseconds since the epoch
    QString windowTitle;
    QString kind;
    QImage image;
    QString recognizedText;
    QString translation;
    QString model;
    QString endpointUrl;
    THistoryFigures figures;
};

// A row of the history list: one line of each text, not the whole text. Listed, the first
// line; found by a search, the line that holds the searched words (see MatchingLine).
struct THistorySummary {
    qint64 id = 0;
    qint64 whenMs = 0;
    QString windowTitle;
    QString kind;
    QByteArray thumbnailPng;
    QString recognizedFirstLine;
    QString translationFirstLine;
    QString model;
    QString host;
};

inline constexpr qsizetype kHistoryThumbnailMaxBytes = qsizetype(64) * 1024;
// Enough to recognise the window in a list; a screenshot's thumbnail is then about 25 KB.
inline constexpr int kHistoryThumbnailMaxSide = 320;
// How much of a text the list shows at most.
inline constexpr int kHistoryFirstLineMaxChars = 200;

// The image as a PNG of at most kHistoryThumbnailMaxBytes, its longest side at most
// kHistoryThumbnailMaxSide, scaled down further until it fits. Empty for a null image.
QByteArray HistoryThumbnail(const QImage &image);

// The host of a URL, lower case, without user, password, port, path, query or fragment: what
// may be kept of an endpoint. Empty when the text names no host.
QString EndpointHost(const QString &url);

// The stored form of what the caller gave: the thumbnail made and the host taken.
THistoryEntry MakeHistoryEntry(const THistoryNewEntry &entry);

// The first line of a text that holds anything but white space, trimmed and cut to
// kHistoryFirstLineMaxChars.
QString FirstLine(const QString &text);

// The words of a search: split at white space, each taken literally.
QStringList HistorySearchWords(const QString &text);

// Where the words occur in line, case ignored: sorted, overlapping or touching places merged
// into one.
struct THistoryMatch {
    qsizetype start = 0;
    qsizetype length = 0;
    bool operator==(const THistoryMatch &) const = default;
};
QList<THistoryMatch> HistoryMatches(QStringView line, const QStringList &words);

// The line of a text that a found entry is listed with: the one holding the most of the
// words (the first of those), trimmed; where the first word found lies far into a long line,
// the line starts shortly before it after an ellipsis, so that the word is in sight. Cut to
// kHistoryFirstLineMaxChars. FirstLine when no line holds a word.
QString MatchingLine(const QString &text, const QStringList &words);
