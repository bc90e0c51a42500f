/*
 * Turns an editor file's entries into the names their files are saved under, stopping at the first
 * entry whose title cannot be a file name or repeats an earlier one's.
 */
#include "core/snippets/snippetimport.h"

#include "core/snippets/snippetname.h"

#include <QSet>

namespace vantrel {

SnippetImport planSnippetImport(std::vector<EditorSnippet> snippets)
{
    SnippetImport plan;
    // Names already planned: two entries with the same title get the same name, so the second one
    // is refused.
    QSet<QByteArray> seen;
    for (const EditorSnippet& snippet : snippets) {
        const SnippetFileName fileName = snippetFileName(snippet.title);
        if (!fileName.problem.isEmpty()) {
            plan.problemLine = snippet.line;
            plan.problem = QStringLiteral("\"%1\" cannot be a snippet's title: %2")
                               .arg(snippet.title, fileName.problem);
            // fileNames is cleared and snippets stays empty, so a failed plan offers nothing to
            // save.
            plan.fileNames.clear();
            return plan;
        }
        if (seen.contains(fileName.name)) {
            plan.problemLine = snippet.line;
            plan.problem =
                QStringLiteral("\"%1\" is the title of an entry before it").arg(snippet.title);
            plan.fileNames.clear();
            return plan;
        }
        seen.insert(fileName.name);
        plan.fileNames.push_back(fileName.name);
    }
    plan.snippets = std::move(snippets);
    return plan;
}

} // namespace vantrel
