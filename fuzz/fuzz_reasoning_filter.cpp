// The filter that keeps a model's thinking out of its answer: however the reply is cut into
// pieces, the answer a pane ends with is the same; and a reply that begins with text and holds
// an opening tag before any closing one (a page that shows the tags) comes out as it went in.

#include "ai/reasoning_filter.h"
#include "fuzz_support.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

// The pane after the pieces: a restart drops what was shown.
QString shown(const QString &reply, const std::uint8_t *cuts, std::size_t cutCount) {
    TReasoningFilter filter;
    QString pane;
    qsizetype at = 0;
    for (std::size_t i = 0; at < reply.size(); ++i) {
        // Empty pieces are allowed, but every round of sizes moves on by one at least.
        const bool lastOfRound = cutCount == 0 || i % cutCount == cutCount - 1;
        const qsizetype size = cutCount == 0 ? reply.size() : qsizetype(cuts[i % cutCount]);
        const qsizetype length = lastOfRound ? std::max<qsizetype>(size, 1) : size;
        const TReasoningFilter::TResult result = filter.Add(reply.mid(at, length));
        at += length;
        if (result.restarted)
            pane.clear();
        pane += result.answer;
    }
    return pane + filter.Finish();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // The first bytes give the piece sizes (0 is an empty piece), the rest is the reply.
    const std::size_t cutCount = size > 0 ? std::min<std::size_t>(data[0] % 8, size - 1) : 0;
    const std::uint8_t *cuts = data + (size > 0 ? 1 : 0);
    const std::size_t offset = size > 0 ? 1 + cutCount : 0;
    const QString reply =
        QString::fromUtf8(reinterpret_cast<const char *>(data) + offset, qsizetype(size - offset));
    const QString whole = shown(reply, nullptr, 0);
    const QString pieces = shown(reply, cuts, cutCount);
    if (whole != pieces) {
        fuzzNote("reply", reply);
        fuzzNote("whole", whole);
        fuzzNote("in pieces", pieces);
    }
    FUZZ_REQUIRE(whole == pieces);
    qsizetype first = 0;
    while (first < reply.size() && reply.at(first).isSpace())
        ++first;
    const qsizetype open = reply.indexOf(QStringLiteral("<think>"));
    const qsizetype close = reply.indexOf(QStringLiteral("</think>"));
    const bool startsWithText = first < reply.size() && reply.at(first) != QLatin1Char('<');
    if (startsWithText && (close < 0 || (open >= 0 && open < close))) {
        if (whole != reply) {
            fuzzNote("reply", reply);
            fuzzNote("answer", whole);
        }
        FUZZ_REQUIRE(whole == reply);
    }
    return 0;
}
