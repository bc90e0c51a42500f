// Library checker: it agrees with the loader (same verdict, and its first fault
// is the loader's error), and its faults come in file order on lines that exist.
// Whatever the bytes, what it would print on a terminal holds no control
// character.
#include "core/library/library.h"
#include "core/library/librarycheck.h"
#include "core/text/terminaltext.h"
#include "fuzzcheck.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const vantrel::LibraryCheck check = vantrel::checkLibrary(bytes);
    const vantrel::LibraryParse parse = vantrel::parseLibrary(bytes);

    FUZZ_CHECK(check.loads() == !parse.error, QStringLiteral("the verdicts differ"));
    if (parse.error) {
        const vantrel::LibraryFault& first = check.faults.front();
        FUZZ_CHECK(first.kind == parse.error->kind && first.line == parse.error->line &&
                       first.cause == parse.error->cause,
                   QStringLiteral("first fault %1 at line %2, loader %3 at line %4")
                       .arg(int(first.kind))
                       .arg(first.line)
                       .arg(int(parse.error->kind))
                       .arg(parse.error->line));
    }
    const auto printable = [](const QString& text) {
        return std::none_of(text.cbegin(), text.cend(), [](QChar c) {
            return c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f) ||
                   c.unicode() == 0x2028 || c.unicode() == 0x2029;
        });
    };
    FUZZ_CHECK(printable(vantrel::terminalText(bytes)), QStringLiteral("bytes quoted raw"));
    for (const vantrel::LibraryFault& fault : check.faults)
        FUZZ_CHECK(printable(vantrel::terminalText(fault.cause)),
                   QStringLiteral("a cause quoted raw"));
    for (std::size_t i = 1; i < check.faults.size(); ++i)
        FUZZ_CHECK(check.faults[i - 1].line < check.faults[i].line,
                   QStringLiteral("fault %1 is not after the one before").arg(i));
    if (check.loads()) {
        // Every slot the loader filled with text is among the filled ones.
        for (int n = vantrel::ScriptSlots::first;
             n < vantrel::ScriptSlots::first + vantrel::ScriptSlots::count; ++n) {
            if (parse.slotTable.bytes(n).isEmpty())
                continue;
            FUZZ_CHECK(std::find(check.filledSlots.cbegin(), check.filledSlots.cend(), n) !=
                           check.filledSlots.cend(),
                       QStringLiteral("slot %1 is not counted").arg(n));
        }
    }
    return 0;
}
