#include "core/text/isolatedtext.h"

namespace vantrel {

namespace {

constexpr char16_t firstStrongIsolate = 0x2068;
constexpr char16_t popDirectionalIsolate = 0x2069;

bool startsIsolate(QChar c)
{
    return c.unicode() >= 0x2066 && c.unicode() <= 0x2068; // LRI, RLI, FSI
}

/// The characters that end a paragraph for the bidirectional algorithm, and
/// with it every embedding and isolate.
bool endsParagraph(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || (u >= 0x1C && u <= 0x1E) || u == 0x85 || u == 0x2029;
}

/// Whether a line could reorder what stands around it: it holds a
/// right-to-left letter, an Arabic digit or a bidirectional control.
bool needsIsolating(QStringView line)
{
    for (qsizetype i = 0; i < line.size(); ++i) {
        char32_t c = line[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < line.size() && line[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(line[i], line[i + 1]);
            ++i;
        }
        switch (QChar::direction(c)) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirAN:
        case QChar::DirLRE:
        case QChar::DirRLE:
        case QChar::DirLRO:
        case QChar::DirRLO:
        case QChar::DirPDF:
        case QChar::DirLRI:
        case QChar::DirRLI:
        case QChar::DirFSI:
        case QChar::DirPDI:
            return true;
        default:
            break;
        }
    }
    return false;
}

void appendIsolated(QString& out, QStringView line)
{
    if (!needsIsolating(line)) {
        out += line;
        return;
    }
    // A PDI that closes nothing of the line's own would close our FSI: open
    // one more in front for each. One left open would keep ours open: close it.
    int depth = 0;
    int unmatched = 0;
    for (const QChar c : line) {
        if (startsIsolate(c)) {
            ++depth;
        } else if (c.unicode() == popDirectionalIsolate) {
            if (depth > 0)
                --depth;
            else
                ++unmatched;
        }
    }
    out += QString(1 + unmatched, QChar(firstStrongIsolate));
    out += line;
    out += QString(depth + 1, QChar(popDirectionalIsolate));
}

} // namespace

QString isolatedText(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !endsParagraph(text[i]))
            continue;
        appendIsolated(out, QStringView(text).sliced(lineStart, i - lineStart));
        if (i < text.size())
            out += text[i];
        lineStart = i + 1;
    }
    return out;
}

} // namespace vantrel
