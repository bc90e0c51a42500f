/*
 * Builds benchmark inputs as byte arrays: JavaScript-like script text, snippet libraries made of
 * framed records, and a help file of linked topics, plus helpers to write them to disk and print
 * their sizes. A ScriptWriter cycles through a fixed table of line templates with a running
 * counter, and appendRecord wraps its output in a title, a slot number, a note and the library's
 * start and end markers. Each public function starts from a fresh writer, so the same arguments
 * always give the same bytes. Every generator stops at the first whole line or record that reaches
 * the requested size, so results can run past it.
 */
#include "benchdata.h"

#include "core/library/library.h"

#include <QFile>

#include <algorithm>
#include <iterator>

namespace benchdata {

namespace {

/// A line is its prefix, a running number and its suffix, so that no two
/// neighbouring lines are alike and nothing can be shared or compressed away.
struct LineTemplate
{
    const char* prefix;
    const char* suffix;
};

// Ten templates, picked in turn by the writer's counter modulo the table size.
constexpr LineTemplate lineTemplates[] = {
    {"function step", "(list) {"},
    {"  var total = 0, limit = ", ";"},
    {"  for (var i = 0; i < list.length && i < limit; i++) { // pass ", ""},
    {"    total += list[i].offsetWidth * ", ";"},
    {"  }", ""},
    {"  document.getElementById('status-", "').textContent = 'Total: ' + total;"},
    {"  // Whole pixels keep the layout from jittering (", ")."},
    {"  return Math.round(total / ", ");"},
    {"}", ""},
    {"window.setTimeout(function () { step", "(document.links); }, 250);"},
};

class ScriptWriter
{
public:
    /// Separates the lines with a space, as minified code runs on, in place of CR LF.
    explicit ScriptWriter(bool oneLine = false) : m_oneLine(oneLine) {}

    /// Appends the next line and its CR LF.
    void appendLine(QByteArray& out)
    {
        // Example: m_next 12 picks template 2 ("// pass ", empty suffix); 12 % 3 is 0, so the line
        // ends in "pass 12". With m_next 2 it gets no number.
        const LineTemplate& line = lineTemplates[m_next % std::size(lineTemplates)];
        out.append(line.prefix);
        if (*line.suffix || m_next % 3 == 0)
            out.append(QByteArray::number(m_next));
        out.append(line.suffix).append(m_oneLine ? " " : "\r\n");
        ++m_next;
    }

    // Stops on the first line that reaches size, so the result can pass it by up to one line; when
    // out is already that long, nothing is added.
    void appendUntil(QByteArray& out, qsizetype size)
    {
        while (out.size() < size)
            appendLine(out);
    }

    bool oneLine() const { return m_oneLine; }

private:
    // Keeps counting across calls, so a writer shared by many records never repeats a numbered
    // line.
    qint64 m_next = 0;
    bool m_oneLine;
};

// Record layout: title, slot number, note, start marker, body, end marker, each ended by CR LF.
// The body is bodyBytes of text, measured from the current end, then bodyLines further lines.
void appendRecord(QByteArray& out, int slot, ScriptWriter& writer, qsizetype bodyBytes,
                  int bodyLines)
{
    out.append("Generated snippet ").append(QByteArray::number(slot)).append("\r\n");
    out.append(QByteArray::number(slot)).append("\r\n");
    out.append("A note on what the snippet does, skipped by the loader.\r\n");
    out.append(vantrel::libraryStartMarker.data(), vantrel::libraryStartMarker.size())
        .append("\r\n");
    if (bodyBytes > 0)
        writer.appendUntil(out, out.size() + bodyBytes);
    // A one-line body ends in a space, not a line end, so this closes it before the end marker.
    if (bodyBytes > 0 && writer.oneLine())
        out.append("\r\n");
    for (int i = 0; i < bodyLines; ++i)
        writer.appendLine(out);
    out.append(vantrel::libraryEndMarker.data(), vantrel::libraryEndMarker.size()).append("\r\n");
}

constexpr char header[] = "Vantrel snippet library, generated for benchmarks\r\n";
constexpr int smallBodyLines = 20;

/// Records cycle through the slots from firstSlot to the last one.
void appendSmallRecords(QByteArray& out, qsizetype totalBytes, ScriptWriter& writer,
                        int firstSlot = vantrel::ScriptSlots::first)
{
    const int lastSlot = vantrel::ScriptSlots::first + vantrel::ScriptSlots::count - 1;
    // Whole records are added while the output is short of totalBytes. Example: firstSlot 2 runs
    // the slots 2..last, then starts again at 2. With totalBytes 0 nothing is added.
    for (int n = 0; out.size() < totalBytes; ++n)
        appendRecord(out, firstSlot + n % (lastSlot - firstSlot + 1), writer, 0, smallBodyLines);
}

} // namespace

QByteArray scriptText(qsizetype bytes)
{
    QByteArray out;
    // The spare room covers the last line running past bytes.
    out.reserve(bytes + 256);
    ScriptWriter writer;
    writer.appendUntil(out, bytes);
    return out;
}

QByteArray manyRecordsLibrary(qsizetype bytes)
{
    QByteArray out;
    out.reserve(bytes + 4096);
    out.append(header);
    ScriptWriter writer;
    appendSmallRecords(out, bytes, writer);
    return out;
}

QByteArray bigBodyLibrary(qsizetype bodyBytes, qsizetype totalBytes, bool oneLine)
{
    QByteArray out;
    // With totalBytes 0 the output is just the header and the big record, so the body size sets
    // the reserve.
    out.reserve(std::max(bodyBytes, totalBytes) + 4096);
    out.append(header);
    // A writer of its own, so the small records number their lines from zero whatever the body's
    // length.
    ScriptWriter bodyWriter(oneLine);
    appendRecord(out, vantrel::ScriptSlots::first, bodyWriter, bodyBytes, 0);
    ScriptWriter writer;
    appendSmallRecords(out, totalBytes, writer, vantrel::ScriptSlots::first + 1);
    return out;
}

QByteArray manyTopicsHelp(qsizetype bytes)
{
    QByteArray out;
    out.reserve(bytes + 256);
    out.append("# Help file of many small topics, generated for benchmarks\n");
    // Topic 101 is the contents page F1 opens; the rest link on to their neighbours.
    for (int n = 1; out.size() < bytes; ++n) {
        // Example n 7 gives "@topic 7 Topic 7" and "Text, see [[8|next]]." Lines end in LF, not CR
        // LF.
        const QByteArray number = QByteArray::number(n);
        out.append("@topic ").append(number).append(" Topic ").append(number).append('\n');
        out.append("Text, see [[").append(QByteArray::number(n + 1));
        out.append("|next]].\n");
    }
    return out;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // Short-circuits: a failed open, a short write or a failed flush each give false. Truncate
    // drops any earlier content.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size() && file.flush();
}

QString sizeText(qsizetype bytes)
{
    // 5 MiB gives "5 MB"; 1.5 MiB rounds to "2 MB"; 13 * 1024 bytes gives "13 KB"; 100 bytes
    // rounds to 0 and is raised to "1 KB".
    if (bytes >= MiB)
        return QStringLiteral("%1 MB").arg(qRound(double(bytes) / MiB));
    return QStringLiteral("%1 KB").arg(qMax(1, qRound(double(bytes) / 1024)));
}

} // namespace benchdata
