/*
 * The model's own account of the snippets the finder and the command line list, so the program's
 * listing is checked against an order built apart from it. listed gives the walk library's titled
 * slots in slot order, then the one collection file, then the model's own snippets. The own
 * snippets are left out when the snippet folder is a file, and are otherwise sorted by title with
 * case ignored, then by name bytes. finderRows filters that list by the query's words, title
 * matches first, and finderRow and finderCount format the rows and the count line.
 */
#include "library.h"
#include "model.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

// The model's side of the finder and the command line: every snippet of the
// three sources, in the order the program gives them, from the model's own
// snippets, the walk library's slots and the shipped collection's one file.

namespace walk {

namespace {

const QByteArray collectionFile = "01 toast.htm";
const QByteArray collectionBytes =
    "<!-- Title: Toastcoll notice -->\r\n<p role=\"status\">Saved.</p>\r\n";

} // namespace

/// Outside text as the program quotes it on a terminal: control characters,
/// the line separators and the bidirectional controls as \xNN or \u{NNNN}.
QString terminalQuoted(const QString& text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        // A valid surrogate pair is read as one code point; an unpaired surrogate is taken on its
        // own.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        const bool control = c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029 ||
                             (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
        if (!control)
            out += QString::fromUcs4(&c, 1);
        else if (c < 0x80)
            out += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
        else
            out += QStringLiteral("\\u{%1}").arg(uint(c), 0, 16);
    }
    return out;
}

QByteArray Model::collectionSnippet(QString* title)
{
    if (title)
        *title = QStringLiteral("Toastcoll notice");
    return collectionBytes;
}

QByteArray Model::fileNameBytes(const QString& fileName) const
{
    const auto found = snippets.find(fileName);
    // Raw bytes stored with the snippet are used when present; otherwise the name is encoded with
    // QFile's file name encoding.
    return found != snippets.end() && !found->second.fileName.isEmpty()
               ? found->second.fileName
               : QFile::encodeName(fileName);
}

void Model::addSnippet(const QString& fileName, const QByteArray& bytes, const QString& word,
                       const QString& title, const QString& text, const QByteArray& rawName)
{
    // Adding under an existing name replaces that entry; an empty rawName stores the encoded name.
    snippets[fileName] = {bytes, word, title, text,
                          rawName.isEmpty() ? QFile::encodeName(fileName) : rawName};
}

QString Model::snippetFolderProblem() const
{
    if (snippetFolderIsFile)
        return QStringLiteral("The folder %1 could not be read: Not a directory")
            .arg(snippetFolder);
    return {};
}

QList<Model::Listed> Model::listed(bool finder) const
{
    QList<Listed> all;
    for (int n = 1; n <= 50; ++n) {
        const QString title = library::slotTitle(n);
        if (title.isNull())
            continue;
        // While the Secret menu is hidden its scripts are no more in the finder.
        if (finder && expect.finderHidesSecret && !secret && (n == 8 || n == 11))
            continue;
        const QString text = library::slotText(n);
        all.append({QStringLiteral("library"), n, {}, title, text, text.toUtf8(), {}});
    }
    QString collectionTitle;
    const QByteArray collection = collectionSnippet(&collectionTitle);
    all.append({QStringLiteral("collection"),
                0,
                collectionFile,
                collectionTitle,
                QString::fromUtf8(collection),
                collection,
                {}});
    // When the snippet folder is a file, the library and collection are still listed but no own
    // snippets are.
    if (!snippetFolderProblem().isEmpty())
        return all;
    // The user's own by title, case aside, then by the name's bytes.
    QList<Listed> own;
    for (const auto& [name, snippet] : snippets)
        own.append({QStringLiteral("own"), 0, snippet.fileName, snippet.title, snippet.text,
                    snippet.bytes, name});
    // Titles "alpha" and "Alpha" tie, so their order comes from comparing their fileName bytes.
    std::sort(own.begin(), own.end(), [](const Listed& a, const Listed& b) {
        const int byTitle = a.title.compare(b.title, Qt::CaseInsensitive);
        return byTitle != 0 ? byTitle < 0 : a.fileName < b.fileName;
    });
    return all + own;
}

QList<Model::Listed> Model::finderRows(const QString& query) const
{
    const QStringList words =
        query.simplified().toCaseFolded().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QList<Listed> inTitle;
    QList<Listed> inText;
    for (const Listed& snippet : listed(true)) {
        const QString title = snippet.title.toCaseFolded();
        const QString text = snippet.text.toCaseFolded();
        const bool allInTitle = std::all_of(words.cbegin(), words.cend(),
                                            [&](const QString& w) { return title.contains(w); });
        const bool all = std::all_of(words.cbegin(), words.cend(), [&](const QString& w) {
            return title.contains(w) || text.contains(w);
        });
        if (allInTitle)
            inTitle.append(snippet);
        else if (all)
            inText.append(snippet);
    }
    return inTitle + inText;
}

QString Model::finderRow(const Listed& snippet)
{
    QString source = snippet.source;
    if (snippet.source == QLatin1String("library"))
        source += QStringLiteral(", slot %1").arg(snippet.slot);
    return QStringLiteral("%1    (%2)").arg(terminalQuoted(snippet.title), source);
}

QString Model::finderCount(qsizetype rows) const
{
    const qsizetype all = listed(true).size();
    // The count is taken over all finder snippets: 1 row gives "1 of N snippets matches", and 0 or
    // more than 1 give the plural "match".
    return rows == 1 ? QStringLiteral("1 of %1 snippets matches").arg(all)
                     : QStringLiteral("%1 of %2 snippets match").arg(rows).arg(all);
}

} // namespace walk
