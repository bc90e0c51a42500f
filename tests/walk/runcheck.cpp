#include "runcheck.h"

#include "engines/chromium/cdpfindings.h"
#include "engines/firefox/bidifindings.h"
#include "handlers.h"
#include "tables.h"
#include "ui/editor/runmarks.h"
#include "walker.h"

#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QUrl>

#include <algorithm>
#include <optional>
#include <vector>

namespace walk {

namespace {

/// A token found in the page, where the engine would be when it tells of it.
struct Found
{
    const tables::RunToken* token = nullptr;
    TextPlace place; ///< in the page
    /// The inline handler it runs in, and where in the handler's value; none
    /// where it runs in the page's own script.
    const InlineHandler* handler = nullptr;
    TextPlace inValue;
};

enum class Engine
{
    Chromium,
    Firefox,
};

/// How the engine tells of what went wrong: its message's own words say.
enum class Said
{
    Thrown,
    Rejected,
    ConsoleError,
    ConsoleWarning,
};

const QString rejected = QStringLiteral("Unhandled promise rejection: ");

Said saidBy(const QString& message)
{
    if (message.startsWith(rejected))
        return Said::Rejected;
    if (message.startsWith(QLatin1String("console.error: ")))
        return Said::ConsoleError;
    if (message.startsWith(QLatin1String("console.warn: ")))
        return Said::ConsoleWarning;
    return Said::Thrown;
}

/// The words after "console.warn: " and the like: what the page logged.
QString logged(const QString& message)
{
    return message.mid(message.indexOf(QLatin1String(": ")) + 2);
}

/// Whether the handler's value has the line of place, as long as its column.
bool valueFits(QStringView page, const InlineHandler& handler, TextPlace place)
{
    const PageLines lines(page.sliced(handler.valueStart, handler.valueEnd - handler.valueStart));
    return place.line < lines.count() &&
           place.column <= lines.end(place.line) - lines.start(place.line);
}

/// Chromium counts a handler's first line from the end of its start tag, its
/// later lines from the line after.
TextPlace chromiumHandlerPlace(const PageLines& lines, const Found& found)
{
    const TextPlace end = lines.placeOf(found.handler->tagEnd);
    return found.inValue.line == 0 ? TextPlace{end.line, end.column + found.inValue.column}
                                   : TextPlace{end.line + found.inValue.line, found.inValue.column};
}

/// Whether what the engine says of a find in a handler names no other handler
/// the page's reader could take it for: Firefox says only the place in the
/// value; Chromium's place is the last fitting tag's that ends before it.
bool toldApart(Engine engine, QStringView page, const PageLines& lines,
               const std::vector<InlineHandler>& handlers, const Found& found)
{
    if (engine == Engine::Firefox) {
        return std::count_if(handlers.cbegin(), handlers.cend(), [&](const InlineHandler& h) {
                   return h.name == found.handler->name && valueFits(page, h, found.inValue);
               }) == 1;
    }
    const TextPlace reported = chromiumHandlerPlace(lines, found);
    const InlineHandler* last = nullptr;
    for (const InlineHandler& h : handlers) {
        const TextPlace end = lines.placeOf(h.tagEnd);
        if (reported < end)
            break;
        const int line = reported.line - end.line;
        if (h.name == found.handler->name &&
            valueFits(page, h, {line, line == 0 ? reported.column - end.column : reported.column}))
            last = &h;
    }
    return last == found.handler;
}

/// "url:line:column" as a stack's text gives it, lines and columns from 1.
QString where(const QString& url, TextPlace at)
{
    return url + u':' + QString::number(at.line + 1) + u':' + QString::number(at.column + 1);
}

QJsonObject frame(const QString& function, const QString& url, TextPlace at)
{
    return {{QStringLiteral("functionName"), function},
            {QStringLiteral("scriptId"), QStringLiteral("17")},
            {QStringLiteral("url"), url},
            {QStringLiteral("lineNumber"), at.line},
            {QStringLiteral("columnNumber"), at.column}};
}

/// What the engines tell of the finds, in their own messages and places,
/// given to the program's own code that puts them onto the page's lines.
class Engines
{
public:
    Engines(Engine engine, const QString& path, const QString& text, QStringView page)
        : m_engine(engine),
          m_url(
              QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded)),
          m_lines(page)
    {
        if (engine == Engine::Chromium)
            m_chromium.emplace(path, text, vantrel::PageRunner::maxFindings);
        else
            m_firefox.emplace(path, text);
    }

    void tell(const Found& found)
    {
        if (m_engine == Engine::Chromium)
            chromium(found);
        else
            firefox(found);
    }

    vantrel::PageRunResult result() const
    {
        vantrel::PageRunResult result;
        if (m_chromium) {
            result.findings = m_chromium->findings();
            result.capped = m_chromium->capped();
            return result;
        }
        result.findings = m_firefox->findings();
        const std::size_t kept = std::size_t(vantrel::PageRunner::maxFindings);
        result.capped = m_firefox->overflowed() || result.findings.size() > kept;
        if (result.findings.size() > kept)
            result.findings.resize(kept);
        return result;
    }

private:
    /// Code the page made as it ran, on the way to a find on an odd line:
    /// the first frame in the page is the one that places it.
    bool throughMadeCode(const Found& found) const { return found.place.line % 2 == 1; }

    QJsonArray chromiumFrames(const Found& found) const
    {
        QJsonArray frames;
        if (throughMadeCode(found))
            frames.append(frame(QStringLiteral("walkSay"), QString(), {0, 12}));
        frames.append(found.handler
                          ? frame(found.handler->name, m_url, chromiumHandlerPlace(m_lines, found))
                          : frame(QString(), m_url, found.place));
        return frames;
    }

    void chromium(const Found& found)
    {
        const QString message = QString::fromUtf16(found.token->message);
        const QJsonArray frames = chromiumFrames(found);
        const QJsonObject stack{{QStringLiteral("callFrames"), frames}};
        const Said said = saidBy(message);
        if (said == Said::ConsoleError || said == Said::ConsoleWarning) {
            m_chromium->addConsole(
                {{QStringLiteral("type"),
                  said == Said::ConsoleError ? QStringLiteral("error") : QStringLiteral("warning")},
                 {QStringLiteral("args"),
                  QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("string")},
                                         {QStringLiteral("value"), logged(message)}}}},
                 {QStringLiteral("executionContextId"), 1},
                 {QStringLiteral("stackTrace"), stack}});
            return;
        }
        const QJsonObject top = frames.last().toObject();
        const int line = top.value(QLatin1String("lineNumber")).toInt();
        const int column = top.value(QLatin1String("columnNumber")).toInt();
        const QString thrown = said == Said::Rejected ? message.mid(rejected.size()) : message;
        QJsonObject details{
            {QStringLiteral("exceptionId"), 1},
            {QStringLiteral("text"), said == Said::Rejected
                                         ? QStringLiteral("Uncaught (in promise)")
                                         : QStringLiteral("Uncaught")},
            {QStringLiteral("lineNumber"), line},
            {QStringLiteral("columnNumber"), column},
            {QStringLiteral("url"), m_url},
            {QStringLiteral("exception"),
             QJsonObject{{QStringLiteral("type"), QStringLiteral("object")},
                         {QStringLiteral("subtype"), QStringLiteral("error")},
                         {QStringLiteral("className"), thrown.left(thrown.indexOf(u':'))},
                         {QStringLiteral("description"),
                          thrown + QStringLiteral("\n    at ") + where(m_url, {line, column})}}}};
        // A script that does not compile never ran: the place alone, no stack.
        if (found.handler || !thrown.startsWith(QLatin1String("SyntaxError")))
            details.insert(QStringLiteral("stackTrace"), stack);
        m_chromium->addException(details);
    }

    /// WebDriver BiDi's frames count lines and columns from 0; a handler's
    /// from the start of its attribute's value.
    QJsonArray firefoxFrames(const Found& found) const
    {
        QJsonArray frames;
        if (throughMadeCode(found))
            frames.append(frame(QStringLiteral("walkSay"), QString(), {0, 12}));
        frames.append(found.handler ? frame(found.handler->name, m_url, found.inValue)
                                    : frame(QString(), m_url, found.place));
        return frames;
    }

    void firefox(const Found& found)
    {
        const QString message = QString::fromUtf16(found.token->message);
        const QJsonObject stack{{QStringLiteral("callFrames"), firefoxFrames(found)}};
        const QJsonObject source{{QStringLiteral("realm"), QStringLiteral("walk-realm")},
                                 {QStringLiteral("context"), QStringLiteral("walk-context")}};
        const Said said = saidBy(message);
        if (said == Said::ConsoleError || said == Said::ConsoleWarning) {
            const QString method =
                said == Said::ConsoleError ? QStringLiteral("error") : QStringLiteral("warn");
            m_firefox->addLogEntry(
                {{QStringLiteral("type"), QStringLiteral("console")},
                 {QStringLiteral("level"), method},
                 {QStringLiteral("method"), method},
                 {QStringLiteral("source"), source},
                 {QStringLiteral("text"), logged(message)},
                 {QStringLiteral("args"),
                  QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("string")},
                                         {QStringLiteral("value"), logged(message)}}}},
                 {QStringLiteral("stackTrace"), stack}});
            return;
        }
        if (said == Said::Thrown) {
            m_firefox->addLogEntry({{QStringLiteral("type"), QStringLiteral("javascript")},
                                    {QStringLiteral("level"), QStringLiteral("error")},
                                    {QStringLiteral("source"), source},
                                    {QStringLiteral("text"), message},
                                    {QStringLiteral("stackTrace"), stack}});
            return;
        }
        // A rejection: the watch script tells of it with the rejected value's
        // stack, whose lines and columns count from 1, and the engine reports
        // it once more, before with no place or after on the same line.
        const QString what = message.mid(rejected.size());
        QString trace;
        if (throughMadeCode(found))
            trace += QStringLiteral("walkSay@:1:13\n");
        const QString function = found.handler ? found.handler->name : QString();
        const TextPlace at = found.handler ? found.inValue : found.place;
        trace += function + u'@' + where(m_url, at) + u'\n';
        const QJsonObject watch{
            {QStringLiteral("channel"), QLatin1String(vantrel::firefoxWatchChannel)},
            {QStringLiteral("data"),
             QJsonObject{
                 {QStringLiteral("type"), QStringLiteral("string")},
                 {QStringLiteral("value"),
                  QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("kind"),
                                                               QStringLiteral("rejection")},
                                                              {QStringLiteral("text"), what},
                                                              {QStringLiteral("stack"), trace}})
                                        .toJson(QJsonDocument::Compact))}}},
            {QStringLiteral("source"), source}};
        QJsonObject report{{QStringLiteral("type"), QStringLiteral("javascript")},
                           {QStringLiteral("level"), QStringLiteral("error")},
                           {QStringLiteral("source"), source},
                           {QStringLiteral("text"), what}};
        if (found.place.line % 2 == 0) {
            m_firefox->addLogEntry(report);
            m_firefox->addWatchMessage(watch);
        } else {
            report.insert(QStringLiteral("stackTrace"), stack);
            m_firefox->addWatchMessage(watch);
            m_firefox->addLogEntry(report);
        }
    }

    Engine m_engine;
    QString m_url;
    PageLines m_lines;
    std::optional<vantrel::CdpFindings> m_chromium;
    std::optional<vantrel::BidiFindings> m_firefox;
};

} // namespace

FakePageRunner::FakePageRunner() : vantrel::PageRunner(QStringLiteral("/walk/headless engine")) {}

FakePageRunner::~FakePageRunner()
{
    cancel();
}

void FakePageRunner::run(const QString& path, const QString& text)
{
    cancel();
    // The page as the engine loads it: the file's bytes, CR LF and all.
    QFile file(path);
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : text.toUtf8();
    const QString page = QString::fromUtf8(bytes);
    const PageLines lines(page);
    const std::vector<InlineHandler> handlers = inlineHandlers(page);
    std::vector<Found> finds;
    for (int line = 0; line < lines.count(); ++line) {
        const QStringView lineText =
            QStringView(page).sliced(lines.start(line), lines.end(line) - lines.start(line));
        for (const tables::RunToken& token : tables::runTokens) {
            const QString needle = QString::fromUtf16(token.token);
            const qsizetype at = lineText.indexOf(needle);
            if (at < 0)
                continue;
            const qsizetype offset = lines.start(line) + at;
            const InlineHandler* handler = handlerAround(handlers, offset, needle.size());
            finds.push_back({&token,
                             {line, int(at)},
                             handler,
                             handler ? placeInValue(page, *handler, offset) : TextPlace{}});
        }
    }
    // The engine by the page's length, unless what it says of a handler could
    // be taken for another's and the other engine's could not.
    const auto apart = [&](Engine engine) {
        return std::all_of(finds.cbegin(), finds.cend(), [&](const Found& found) {
            return !found.handler || toldApart(engine, page, lines, handlers, found);
        });
    };
    Engine engine = bytes.size() % 2 == 0 ? Engine::Chromium : Engine::Firefox;
    const Engine other = engine == Engine::Chromium ? Engine::Firefox : Engine::Chromium;
    if (!apart(engine) && apart(other))
        engine = other;
    Engines engines(engine, path, text, page);
    for (const Found& found : finds)
        engines.tell(found);
    m_pending = engines.result();
}

void FakePageRunner::cancel()
{
    if (m_pending)
        ++ended;
    m_pending.reset();
}

void FakePageRunner::finish()
{
    if (!m_pending)
        return;
    const vantrel::PageRunResult result = std::move(*m_pending);
    m_pending.reset();
    emit finished(result);
}

} // namespace walk

// The walker's side: the run's end, and the marks checked at every step.

namespace walk {

namespace {

FakePageRunner* fakeRunner(const vantrel::Form1& form)
{
    const auto* marks = form.editor()->findChild<vantrel::RunMarks*>();
    return marks ? dynamic_cast<FakePageRunner*>(marks->runner()) : nullptr;
}

/// What the marks must never change: they are not in the document.
struct Untouched
{
    bool modified;
    int undo;
    int redo;
    QString text;
    QString clipboard;
    Entry page;

    bool operator==(const Untouched&) const = default;
};

Untouched untouched(const vantrel::Form1& form, const QString& page)
{
    const QTextDocument* document = form.editor()->document();
    return {document->isModified(),
            document->availableUndoSteps(),
            document->availableRedoSteps(),
            document->toRawText(),
            QGuiApplication::clipboard()->text(),
            entryAt(page)};
}

} // namespace

void Walker::runEnds()
{
    FakePageRunner* runner = fakeRunner(*m_form);
    if (!runner || !runner->isRunning()) {
        m_skipped = true;
        return;
    }
    const QString page = m_model.path(QStringLiteral("test.htm"));
    const Untouched before = untouched(*m_form, page);
    runner->finish();
    settle();
    m_model.runFinished();
    const Untouched after = untouched(*m_form, page);
    QStringList changed;
    if (after.modified != before.modified)
        changed << QStringLiteral("the modified flag");
    if (after.undo != before.undo || after.redo != before.redo)
        changed << QStringLiteral("undo %1, redo %2 steps, were %3, %4")
                       .arg(after.undo)
                       .arg(after.redo)
                       .arg(before.undo)
                       .arg(before.redo);
    if (after.text != before.text)
        changed << QStringLiteral("the text");
    if (after.clipboard != before.clipboard)
        changed << QStringLiteral("the clipboard");
    if (!(after.page == before.page))
        changed << QStringLiteral("test.htm");
    expect(changed.isEmpty(), QStringLiteral("run marks in the document"),
           QStringLiteral("the run's marks changed ") + changed.join(QStringLiteral(", ")));
}

void Walker::checkRunMarks()
{
    const Model& m = m_model;
    const FakePageRunner* runner = fakeRunner(*m_form);
    expect(runner && runner->isRunning() == m.pendingRun.has_value(), QStringLiteral("run going"),
           QStringLiteral("a run is going: %1, the model says %2")
               .arg(runner && runner->isRunning())
               .arg(m.pendingRun.has_value()));
    expect(FakePageRunner::ended == m.runsEnded, QStringLiteral("runs ended"),
           QStringLiteral("%1 runs ended before their findings came, the model says %2")
               .arg(FakePageRunner::ended)
               .arg(m.runsEnded));
    const auto* marks = m_form->editor()->findChild<vantrel::RunMarks*>();
    if (!marks)
        return;
    const QList<vantrel::RunMarks::Mark>& shown = marks->marks();
    QString difference;
    for (qsizetype i = 0; difference.isEmpty() && i < std::min(shown.size(), m.runMarks.size());
         ++i) {
        const vantrel::RunMarks::Mark& mark = shown[i];
        const Model::RunMark& wanted = m.runMarks[i];
        const int line = mark.cursor.block().blockNumber();
        if (line != wanted.line || mark.error != wanted.error || mark.text != wanted.text ||
            mark.cursor.selectedText() != wanted.token)
            difference = QStringLiteral("mark %1 is on line %2 (%3, \"%4\" on \"%5\"), the model "
                                        "says line %6 (%7, \"%8\" on \"%9\")")
                             .arg(i + 1)
                             .arg(line + 1)
                             .arg(mark.error ? "error" : "warning", quoted(mark.text),
                                  quoted(mark.cursor.selectedText()))
                             .arg(wanted.line + 1)
                             .arg(wanted.error ? "error" : "warning", quoted(wanted.text),
                                  quoted(wanted.token));
    }
    if (difference.isEmpty() && shown.size() != m.runMarks.size())
        difference = QStringLiteral("%1 marks (last on line %2), the model says %3 (last on line "
                                    "%4)")
                         .arg(shown.size())
                         .arg(shown.isEmpty() ? 0 : shown.last().cursor.block().blockNumber() + 1)
                         .arg(m.runMarks.size())
                         .arg(m.runMarks.isEmpty() ? 0 : m.runMarks.last().line + 1);
    expect(difference.isEmpty(), QStringLiteral("run marks"), difference);

    // The run's part of the description comes first, the script check's after it.
    const QString description = m_form->editor()->accessibleDescription();
    const QString wanted = m.runDescription();
    const bool held =
        wanted.isEmpty()
            ? !description.contains(QLatin1String("Run check:"))
            : description == wanted ||
                  (description.startsWith(wanted + QStringLiteral("; ")) &&
                   !description.mid(wanted.size() + 2).startsWith(QLatin1String("first: ")));
    expect(held, QStringLiteral("run check description"),
           QStringLiteral("the editor's description is \"%1\", the model says \"%2\"")
               .arg(quoted(description), quoted(wanted)));
}

} // namespace walk
