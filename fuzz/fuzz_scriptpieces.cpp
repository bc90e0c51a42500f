// Finding a page's scripts: any bytes. Every piece lies inside the page, in
// page order; a piece without decoded entities is the page's own text, and one
// with them maps every character back inside its attribute, in order. Any
// position the engine might name maps back inside its piece.
#include "core/scripts/scriptpieces.h"
#include "fuzzcheck.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString page = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    qsizetype previous = 0;
    for (const vantrel::ScriptPiece& piece : vantrel::findScripts(page)) {
        FUZZ_CHECK(piece.start >= 0 && piece.start <= page.size(),
                   QStringLiteral("start %1 of %2").arg(piece.start).arg(page.size()));
        FUZZ_CHECK(piece.kind == vantrel::ScriptKind::Function || piece.start >= previous,
                   QStringLiteral("script at %1 after %2").arg(piece.start).arg(previous));
        if (piece.origins.isEmpty()) {
            FUZZ_CHECK(piece.start + piece.text.size() <= page.size() &&
                           QStringView(page).sliced(piece.start, piece.text.size()) == piece.text,
                       piece.text);
        } else {
            FUZZ_CHECK(piece.origins.size() == piece.text.size() + 1,
                       QStringLiteral("%1 origins for %2 characters")
                           .arg(piece.origins.size())
                           .arg(piece.text.size()));
            for (qsizetype i = 1; i < piece.origins.size(); ++i)
                FUZZ_CHECK(piece.origins[i] >= piece.origins[i - 1] &&
                               piece.origins[i] <= page.size(),
                           QString::number(i));
        }
        previous = piece.start;
        for (int line = 1; line <= 3; ++line) {
            for (int column : {-1, 0, 2}) {
                const qsizetype offset = vantrel::offsetOfPosition(piece.text, line, column);
                FUZZ_CHECK(offset >= 0 && offset <= piece.text.size(), QString::number(offset));
                const qsizetype visible = vantrel::visibleErrorOffset(piece.text, offset);
                FUZZ_CHECK(visible >= 0 && visible <= offset, QString::number(visible));
                const qsizetype inPage = piece.pageOffset(visible);
                FUZZ_CHECK(inPage >= piece.start && inPage <= page.size(), QString::number(inPage));
            }
        }
    }
    return 0;
}
