/*
 * Acts as a browser engine for the walk, shaped like Chromium DevTools Protocol and WebDriver BiDi
 * messages. findTokens finds each table token on the page and the inline handler, if any, that it
 * sits in. EngineTalk turns each find into the message its chosen engine would send and hands it
 * to the program's own CdpFindings or BidiFindings, which place it on the page. The constructor
 * builds the collector for one engine only, tell routes each find to it, and result or findings
 * read back what it placed. toldApart decides whether the engine's report of a handler find can
 * point to one handler alone.
 */
#include "enginetalk.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <algorithm>

namespace walk {

namespace {

/// How the engine tells of what went wrong: its message's own words say.
enum class Said
{
    Thrown,
    Rejected,
    ConsoleError,
    ConsoleWarning,
};

// Used twice: saidBy tests for it, and chromium and firefox cut it off to get the rejected value's
// own text.
const QString rejected = QStringLiteral("Unhandled promise rejection: ");

// Only the start of the message is checked, in this order, so any other text counts as thrown:
// "TypeError: x is null" gives Thrown.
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
    // Cuts after the first ": ", so "console.warn: a: b" gives "a: b"; it is only called in the
    // console branches, whose prefixes always hold one.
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

/// "url:line:column" as a stack's text gives it, lines and columns from 1.
QString where(const QString& url, TextPlace at)
{
    // Both numbers shift by one: place (0, 12) prints as ":1:13".
    return url + u':' + QString::number(at.line + 1) + u':' + QString::number(at.column + 1);
}

QJsonObject frame(const QString& function, const QString& url, TextPlace at)
{
    // The scriptId is the same fixed text in every frame; only the function, url and place vary.
    return {{QStringLiteral("functionName"), function},
            {QStringLiteral("scriptId"), QStringLiteral("17")},
            {QStringLiteral("url"), url},
            {QStringLiteral("lineNumber"), at.line},
            {QStringLiteral("columnNumber"), at.column}};
}

} // namespace

std::vector<Found> findTokens(QStringView page, const PageLines& lines,
                              const std::vector<InlineHandler>& handlers)
{
    std::vector<Found> finds;
    for (int line = 0; line < lines.count(); ++line) {
        const QStringView lineText =
            page.sliced(lines.start(line), lines.end(line) - lines.start(line));
        for (const tables::RunToken& token : tables::runTokens) {
            const QString needle = QString::fromUtf16(token.token);
            // indexOf gives only a token's first place on a line, so a token written twice on one
            // line yields one find.
            const qsizetype at = lineText.indexOf(needle);
            if (at < 0)
                continue;
            const qsizetype offset = lines.start(line) + at;
            // The lookup uses the token's full length, so a token that runs past a value's end
            // counts as page script and keeps a default inValue.
            const InlineHandler* handler = handlerAround(handlers, offset, needle.size());
            finds.push_back({&token,
                             {line, int(at)},
                             handler,
                             handler ? placeInValue(page, *handler, offset) : TextPlace{}});
        }
    }
    return finds;
}

bool toldApart(Engine engine, QStringView page, const PageLines& lines,
               const std::vector<InlineHandler>& handlers, const Found& found)
{
    if (engine == Engine::Firefox) {
        // Firefox reports only the handler's name and the place in its value. The find is told
        // apart only when exactly one same-named handler has a value that can hold that place, so
        // a second such handler makes it ambiguous.
        return std::count_if(handlers.cbegin(), handlers.cend(), [&](const InlineHandler& h) {
                   return h.name == found.handler->name && valueFits(page, h, found.inValue);
               }) == 1;
    }
    // The place Chromium would report, measured from the end of the find's own tag.
    const TextPlace reported = chromiumHandlerPlace(lines, found);
    // Handlers are in page order, so the loop stops at the first tag that ends after the reported
    // place. Each earlier tag with the same name is tried by measuring the reported place from its
    // own end. The last one that fits is the one a reader would pick, so the find counts as told
    // apart only when that is its own handler.
    const InlineHandler* last = nullptr;
    for (const InlineHandler& h : handlers) {
        const TextPlace end = lines.placeOf(h.tagEnd);
        if (reported < end)
            break;
        // As in chromiumHandlerPlace, the column is made relative only on the tag's own last line.
        const int line = reported.line - end.line;
        if (h.name == found.handler->name &&
            valueFits(page, h, {line, line == 0 ? reported.column - end.column : reported.column}))
            last = &h;
    }
    return last == found.handler;
}

EngineTalk::EngineTalk(Engine engine, const QString& path, const QString& text, QStringView page,
                       int maxFindings)
    : m_engine(engine), m_maxFindings(maxFindings),
      m_url(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded)),
      m_lines(page)
{
    // Only the chosen engine's collector exists, and result and findings test m_chromium to know
    // which. Chromium's collector takes maxFindings and caps itself, while Firefox's findings are
    // capped in result.
    if (engine == Engine::Chromium)
        m_chromium.emplace(path, text, maxFindings);
    else
        m_firefox.emplace(path, text);
}

void EngineTalk::tell(const Found& found)
{
    if (m_engine == Engine::Chromium)
        chromium(found);
    else
        firefox(found);
}
vantrel::PageRunResult EngineTalk::result() const
{
    vantrel::PageRunResult result;
    if (m_chromium) {
        result.findings = m_chromium->findings();
        result.capped = m_chromium->capped();
        return result;
    }
    result.findings = m_firefox->findings();
    // With maxFindings 3 and five Firefox findings, capped is true and the first three are kept.
    // capped is also true when the collector itself overflowed.
    const std::size_t kept = std::size_t(m_maxFindings);
    result.capped = m_firefox->overflowed() || result.findings.size() > kept;
    if (result.findings.size() > kept)
        result.findings.resize(kept);
    return result;
}

const std::vector<vantrel::PageFinding>& EngineTalk::findings() const
{
    // A static empty list lets a reference be returned for Firefox, which keeps no placed findings
    // here.
    static const std::vector<vantrel::PageFinding> none;
    return m_chromium ? m_chromium->findings() : none;
}

std::optional<vantrel::PageFinding> EngineTalk::logLine(const QString& text, TextPlace at) const
{
    if (!m_chromium)
        return std::nullopt;
    // The message carries one string argument and one frame with no function name, at the given
    // place. The caller gets whatever the collector makes of it, so it sees how the program would
    // place that line.
    return m_chromium->consoleMessage(
        {{QStringLiteral("type"), QStringLiteral("log")},
         {QStringLiteral("args"),
          QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("string")},
                                 {QStringLiteral("value"), text}}}},
         {QStringLiteral("executionContextId"), 1},
         {QStringLiteral("stackTrace"),
          QJsonObject{{QStringLiteral("callFrames"), QJsonArray{frame({}, m_url, at)}}}}});
}

bool EngineTalk::throughMadeCode(const Found& found) const
{
    // Lines count from 0, so finds on the second, fourth and later even-numbered lines take this
    // path; the choice rests on the line alone, not on the token.
    return found.place.line % 2 == 1;
}

QJsonArray EngineTalk::chromiumFrames(const Found& found) const
{
    QJsonArray frames;
    // The made-code frame goes first and has no url, so the page's frame is always last, and
    // chromium reads the place from frames.last().
    if (throughMadeCode(found))
        frames.append(frame(QStringLiteral("walkSay"), QString(), {0, 12}));
    frames.append(found.handler
                      ? frame(found.handler->name, m_url, chromiumHandlerPlace(m_lines, found))
                      : frame(QString(), m_url, found.place));
    return frames;
}

void EngineTalk::chromium(const Found& found)
{
    const QString message = QString::fromUtf16(found.token->message);
    const QJsonArray frames = chromiumFrames(found);
    const QJsonObject stack{{QStringLiteral("callFrames"), frames}};
    const Said said = saidBy(message);
    // Console messages go to addConsole as console API calls carrying only the text after the
    // prefix; everything else becomes an exception report.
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
    // For a handler this is the place after its tag; otherwise it is the find's place on the page.
    const QJsonObject top = frames.last().toObject();
    const int line = top.value(QLatin1String("lineNumber")).toInt();
    const int column = top.value(QLatin1String("columnNumber")).toInt();
    const QString thrown = said == Said::Rejected ? message.mid(rejected.size()) : message;
    // className is the text before the first ':', so "TypeError: x is null" gives "TypeError". The
    // description adds an "at url:line:column" line counted from 1.
    QJsonObject details{
        {QStringLiteral("exceptionId"), 1},
        {QStringLiteral("text"), said == Said::Rejected ? QStringLiteral("Uncaught (in promise)")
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

QJsonArray EngineTalk::firefoxFrames(const Found& found) const
{
    QJsonArray frames;
    if (throughMadeCode(found))
        frames.append(frame(QStringLiteral("walkSay"), QString(), {0, 12}));
    // A handler's frame keeps inValue as it is, so the same find gets a different place here than
    // in chromiumFrames.
    frames.append(found.handler ? frame(found.handler->name, m_url, found.inValue)
                                : frame(QString(), m_url, found.place));
    return frames;
}

void EngineTalk::firefox(const Found& found)
{
    const QString message = QString::fromUtf16(found.token->message);
    const QJsonObject stack{{QStringLiteral("callFrames"), firefoxFrames(found)}};
    // Every entry this engine sends carries the same realm and context.
    const QJsonObject source{{QStringLiteral("realm"), QStringLiteral("walk-realm")},
                             {QStringLiteral("context"), QStringLiteral("walk-context")}};
    const Said said = saidBy(message);
    if (said == Said::ConsoleError || said == Said::ConsoleWarning) {
        // BiDi names the warning method "warn", where the Chromium branch uses the console type
        // "warning".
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
        // A thrown error's text is the whole message, with the stack.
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
    // Built by hand in the "function@url:line:column" form. walkSay@:1:13 is the made-code frame
    // (0, 12) counted from 1, and a find in the page's own script has an empty function name.
    QString trace;
    if (throughMadeCode(found))
        trace += QStringLiteral("walkSay@:1:13\n");
    const QString function = found.handler ? found.handler->name : QString();
    const TextPlace at = found.handler ? found.inValue : found.place;
    trace += function + u'@' + where(m_url, at) + u'\n';
    // The data is a string that holds compact JSON with kind, text and stack, sent on
    // vantrel::firefoxWatchChannel.
    const QJsonObject watch{
        {QStringLiteral("channel"), QLatin1String(vantrel::firefoxWatchChannel)},
        {QStringLiteral("data"),
         QJsonObject{{QStringLiteral("type"), QStringLiteral("string")},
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
    // Line parity chooses the order. On even lines the report, which has no stack, goes before the
    // watch message. On odd lines the watch message goes first and the report follows with its
    // stack. Both orders therefore reach BidiFindings.
    if (found.place.line % 2 == 0) {
        m_firefox->addLogEntry(report);
        m_firefox->addWatchMessage(watch);
    } else {
        report.insert(QStringLiteral("stackTrace"), stack);
        m_firefox->addWatchMessage(watch);
        m_firefox->addLogEntry(report);
    }
}
} // namespace walk
