// Snippet tokenizer: any bytes, any start state. Every character of a line gets
// exactly one kind, the state after a line is a non-negative int that depends
// only on the state before and the line, and the state-only pass agrees.
#include "core/syntax/syntaxtokens.h"
#include "fuzzcheck.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    int state = vantrel::initialSyntaxState;
    if (size >= 5 && data[0] == 0xFF) { // a foreign start state, as a stale cache might hold
        std::memcpy(&state, data + 1, sizeof state);
        data += 5;
        size -= 5;
    }
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));

    for (const QStringView line : QStringView(text).split(u'\n')) {
        const vantrel::LineTokens tokens = vantrel::tokenizeLine(line, state);
        qsizetype next = 0;
        for (qsizetype i = 0; i < tokens.spans.size(); ++i) {
            const vantrel::TokenSpan& span = tokens.spans[i];
            FUZZ_CHECK(span.start == next && span.length > 0,
                       QStringLiteral("span %1 at %2+%3, expected start %4")
                           .arg(i)
                           .arg(span.start)
                           .arg(span.length)
                           .arg(next));
            FUZZ_CHECK(i == 0 || span.kind != tokens.spans[i - 1].kind,
                       QStringLiteral("span %1 not merged").arg(i));
            next += span.length;
        }
        FUZZ_CHECK(next == line.size(),
                   QStringLiteral("spans cover %1 of %2 characters").arg(next).arg(line.size()));
        FUZZ_CHECK(tokens.endState >= 0, QString::number(tokens.endState));

        const vantrel::LineTokens again = vantrel::tokenizeLine(line, state);
        FUZZ_CHECK(again.spans == tokens.spans && again.endState == tokens.endState,
                   line.toString());
        FUZZ_CHECK(vantrel::lineEndState(line, state) == tokens.endState, line.toString());
        state = tokens.endState;
    }
    return 0;
}
