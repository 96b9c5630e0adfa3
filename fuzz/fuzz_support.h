#pragma once

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <memory>

// A property that the input broke: say which, then abort so that libFuzzer keeps the input.
#define FUZZ_REQUIRE(condition)                                                                    \
    do {                                                                                           \
        if (!(condition))                                                                          \
            fuzzFail(__FILE__, __LINE__, #condition);                                              \
    } while (false)

[[noreturn]] inline void fuzzFail(const char *file, int line, const char *what) {
    std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, what);
    std::abort();
}

// Shown before a failing FUZZ_REQUIRE to make its report readable.
inline void fuzzNote(const char *label, const QString &text) {
    std::fprintf(stderr, "%s: %s\n", label, text.toUtf8().constData());
}

inline void fuzzNote(const char *label, const QByteArray &bytes) {
    QByteArray shown;
    for (const char c : bytes) {
        const auto byte = quint8(c);
        if (byte >= 0x20 && byte < 0x7F && c != '\\')
            shown += c;
        else
            shown += "\\x" + QByteArray::number(byte, 16).rightJustified(2, '0');
    }
    std::fprintf(stderr, "%s: %s\n", label, shown.constData());
}

// Qt's warnings about odd input are expected by the thousand and would only slow the run;
// assertions and fatal errors still end it.
inline void quietQtWarnings() {
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type == QtFatalMsg || type == QtCriticalMsg)
            std::fprintf(stderr, "%s\n", message.toUtf8().constData());
        if (type == QtFatalMsg)
            std::abort();
    });
}

// A folder for the files a target writes on every run, in memory where the system has such a
// folder: a disk would make the file writes the slowest part of the run.
inline std::unique_ptr<QTemporaryDir> makeScratchFolder() {
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    const QString base = shm.isDir() && shm.isWritable() ? shm.filePath() : QDir::tempPath();
    auto folder = std::make_unique<QTemporaryDir>(base + QStringLiteral("/quillmere-fuzz-XXXXXX"));
    FUZZ_REQUIRE(folder->isValid());
    return folder;
}
