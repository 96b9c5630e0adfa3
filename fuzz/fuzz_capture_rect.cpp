// A recorded range as stored in the settings: whatever FromJson makes of the text, saving it
// with ToJson and loading that again gives the same range exactly, and so does the way through
// UTF-8 that the database takes. A range it loads can be used: shown in the range list and,
// when not empty, measured as the rectangle to cut.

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

    // A range that is not empty gets cut out of a capture: its size must be measurable, and
    // agree with the range being empty or not.
    const TRect &edges = loaded.Rect;
    FUZZ_REQUIRE(loaded.isEmpty() == (edges.width() <= 0 || edges.height() <= 0));
    if (!loaded.isEmpty()) {
        const QRect rect = loaded.Rect.toQRect();
        FUZZ_REQUIRE(rect.width() > 0 && rect.height() > 0);
        FUZZ_REQUIRE(rect.left() == loaded.Rect.Left && rect.top() == loaded.Rect.Top);
    }
    FUZZ_REQUIRE(RangeSlotLine(1, loaded).startsWith(QStringLiteral("1: ") + loaded.Name));
    return 0;
}
