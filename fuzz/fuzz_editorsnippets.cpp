// User-snippet files: the tolerant JSON reader never crashes or recurses
// past its limit, an error points into the file, and whatever it reads
// comes back the same through an export.
#include "core/snippets/editorsnippets.h"
#include "fuzzcheck.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char*>(data), qsizetype(size));
    const vantrel::EditorSnippetRead read = vantrel::readEditorSnippets(input);
    if (read.error) {
        FUZZ_CHECK(read.snippets.empty(), QStringLiteral("snippets beside an error"));
        const qsizetype lines = input.count('\n') + 1;
        const qsizetype line = read.error->section(QLatin1Char(':'), 0, 0).toLongLong();
        FUZZ_CHECK(line >= 1 && line <= lines,
                   QStringLiteral("line %1 of %2: %3").arg(line).arg(lines).arg(*read.error));
        return 0;
    }
    std::vector<vantrel::EditorSnippet> snippets = read.snippets;
    const vantrel::EditorSnippetRead again =
        vantrel::readEditorSnippets(vantrel::editorSnippetsJson(snippets));
    FUZZ_CHECK(!again.error, again.error.value_or(QString()));
    FUZZ_CHECK(again.snippets.size() == snippets.size(), QStringLiteral("entries lost"));
    for (std::size_t i = 0; i < snippets.size(); ++i) {
        FUZZ_CHECK(again.snippets[i].title == snippets[i].title, snippets[i].title);
        FUZZ_CHECK(again.snippets[i].text == snippets[i].text, snippets[i].title);
    }
    return 0;
}
