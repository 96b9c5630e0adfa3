// A recorded range as stored in the settings: whatever FromJson makes of the text, saving it
// with ToJson and loading that again gives the same range exactly, and so does the way through
// UTF-8 that the database takes.

#include "capture/capture_rect.h"
#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>

namespace {

void dump(const char *label, const TCaptureRect &range) {
    fuzzNote(label, range.ToJson());
    QString units;
    for (const QChar c : range.Name)
        units += QStringLiteral("%1 ").arg(unsigned(c.unicode()), 4, 16, QLatin1Char('0'));
    fuzzNote("  name units", units);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    quietQtWarnings();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    TCaptureRect loaded;
    loaded.FromJson(QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)));

    const QString saved = loaded.ToJson();
    TCaptureRect reloaded;
    reloaded.FromJson(saved);
    TCaptureRect fromDatabase;
    fromDatabase.FromJson(QString::fromUtf8(saved.toUtf8()));
    if (!(reloaded == loaded) || !(fromDatabase == loaded)) {
        dump("loaded", loaded);
        dump("reloaded", reloaded);
        dump("through UTF-8", fromDatabase);
    }
    FUZZ_REQUIRE(reloaded == loaded);
    FUZZ_REQUIRE(fromDatabase == loaded);
    FUZZ_REQUIRE(reloaded.ToJson() == saved);
    return 0;
}
