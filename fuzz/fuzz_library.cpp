// Library parser: a loaded slot holds whole CR LF lines; an error is one of the
// four reading errors and points at a line that exists.
#include "core/library/library.h"
#include "fuzzcheck.h"

#include <cstddef>
#include <cstdint>

namespace {

/// Lines as the library format counts them: CR LF or a lone CR ends one, a lone
/// LF does not, and a last line without an end still counts.
qsizetype countLines(const char* data, std::size_t size)
{
    qsizetype lines = 0;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] != '\r')
            continue;
        ++lines;
        if (i + 1 < size && data[i + 1] == '\n')
            ++i;
        lineStart = i + 1;
    }
    if (lineStart < size)
        ++lines;
    return lines;
}

bool isReadingError(vantrel::ErrorKind kind)
{
    using vantrel::ErrorKind;
    return kind == ErrorKind::InputPastEndOfFile || kind == ErrorKind::TypeMismatch ||
           kind == ErrorKind::Overflow || kind == ErrorKind::SubscriptOutOfRange;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto* bytes = reinterpret_cast<const char*>(data);
    const vantrel::LibraryParse result = vantrel::parseLibrary(QByteArrayView(bytes, size));

    if (result.error) {
        const vantrel::FileError& error = *result.error;
        const qsizetype lines = countLines(bytes, size);
        FUZZ_CHECK(isReadingError(error.kind),
                   QStringLiteral("unexpected kind %1").arg(int(error.kind)));
        FUZZ_CHECK(error.line >= 1 && error.line <= lines,
                   QStringLiteral("line %1 of %2").arg(error.line).arg(lines));
        FUZZ_CHECK(error.path.isEmpty(), error.path);
        FUZZ_CHECK(!error.cause.isEmpty(), QStringLiteral("no cause"));
        (void)error.report();
        return 0;
    }

    for (int n = vantrel::ScriptSlots::first;
         n < vantrel::ScriptSlots::first + vantrel::ScriptSlots::count; ++n) {
        const QByteArray& slot = result.slotTable.bytes(n);
        FUZZ_CHECK(slot.isEmpty() || slot.endsWith("\r\n"),
                   QStringLiteral("slot %1 does not end in CR LF").arg(n));
        // Line breaks are stored as CR LF, so no CR may stand alone.
        for (qsizetype i = slot.indexOf('\r'); i >= 0; i = slot.indexOf('\r', i + 1))
            FUZZ_CHECK(i + 1 < slot.size() && slot[i + 1] == '\n',
                       QStringLiteral("slot %1 has a lone CR at %2").arg(n).arg(i));
        (void)result.slotTable.text(n);
    }
    return 0;
}
