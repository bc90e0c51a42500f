#include "model.h"

#include "engines/chromium/pagerunner.h"
#include "engines/chromium/pagewatch.h"
#include "enginetalk.h"
#include "handlers.h"
#include "library.h"
#include "tables.h"

#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace walk {

namespace {

const QChar blockBreak = QChar::ParagraphSeparator;
const QChar lineBreak = QChar::LineSeparator;

bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

} // namespace

QString Model::in(const QString& text)
{
    QString raw;
    raw.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
            continue; // the LF that follows makes the one break
        raw += (c == QLatin1Char('\r') || c == QLatin1Char('\n')) ? blockBreak : c;
    }
    return raw;
}

QString Model::out(const QString& raw) const
{
    QString text;
    text.reserve(raw.size() + raw.size() / 8);
    for (const QChar c : raw) {
        if (c == blockBreak || (c == lineBreak && !expect.lineSeparatorKept))
            text += QStringLiteral("\r\n");
        else
            text += c;
    }
    return text;
}

void Model::replaceSelection(const QString& raw)
{
    const int start = selectionStart();
    edited(start, selectionEnd(), raw);
    doc.replace(start, selectionEnd() - start, raw);
    anchor = position = start + int(raw.size());
}

void Model::setText(const QString& text)
{
    // The editor's setPlainText empties the document, then inserts: two
    // changes, and the insertion moves what starts at the first line.
    const QString raw = in(text);
    edited(0, int(doc.size()), QString());
    doc.clear();
    edited(0, 0, raw);
    doc = raw;
    anchor = position = 0;
}

void Model::replaceAll(const QString& raw)
{
    edited(0, int(doc.size()), raw);
    doc = raw;
}

void Model::edited(int start, int end, const QString& raw)
{
    // Nothing changes where nothing is replaced.
    if ((start == end && raw.isEmpty()) ||
        (!pendingRun && runMarks.isEmpty() && watchFinds.isEmpty()))
        return;
    const int removed = end - start;
    const int added = int(raw.size());
    // While the run goes, and while the window is watched, an edit up to a
    // line's start moves it, one over its start ends it.
    const auto followLine = [&](QList<RunMark>& findings) {
        for (RunMark& mark : findings) {
            if (mark.gone)
                continue;
            if (start + removed <= mark.start)
                mark.start += added - removed;
            else if (start < mark.start)
                mark.gone = true;
        }
    };
    if (pendingRun)
        followLine(*pendingRun);
    followLine(watchFinds);
    // A shown mark's ends follow the edit as the editor's cursors do: a
    // removal takes what it covers to its start, an insertion pushes on what
    // is at or after it.
    const auto follow = [&](int at) {
        if (at >= start)
            at = at < end ? start : at - removed;
        return at >= start ? at + added : at;
    };
    QList<std::pair<int, int>> moved;
    for (const RunMark& mark : std::as_const(runMarks))
        moved.append({follow(mark.start), follow(mark.start + int(mark.token.size()))});
    const QString after = QString(doc).replace(start, removed, raw);
    for (qsizetype i = 0, kept = 0; i < moved.size(); ++i) {
        RunMark& mark = runMarks[kept];
        const auto [from, to] = moved[i];
        if (!markIntact(after, mark, from, to) && !makeMistake(Mistake::RunMarkKept)) {
            reached.insert(QStringLiteral("run mark dropped by an edit"));
            runMarks.remove(kept);
            continue;
        }
        mark.start = from;
        mark.line = lineOf(after, from);
        ++kept;
    }
}

int Model::lineOf(QStringView text, int position)
{
    return int(text.first(std::clamp(position, 0, int(text.size()))).count(blockBreak));
}

bool Model::markIntact(QStringView text, const RunMark& mark, int start, int end)
{
    if (start >= end || end > text.size())
        return false;
    const int lineStart = int(text.first(start).lastIndexOf(blockBreak)) + 1;
    qsizetype lineEnd = text.indexOf(blockBreak, lineStart);
    if (lineEnd < 0)
        lineEnd = text.size();
    return start - lineStart == mark.column && end - start == mark.token.size() &&
           text.sliced(lineStart, lineEnd - lineStart) == mark.lineText;
}

void Model::runFinished()
{
    if (!pendingRun)
        return;
    runMarks = placed(*pendingRun);
    for (const RunMark& mark : std::as_const(runMarks)) {
        if (mark.inHandler)
            reached.insert(QStringLiteral("run mark in an inline handler"));
    }
    runErrors = pendingErrors;
    runWarnings = pendingWarnings;
    unplaced.clear();
    pendingRun.reset();
}

QList<Model::RunMark> Model::placed(const QList<RunMark>& findings) const
{
    // A line something was found on keeps its marks only where it still
    // starts where it did and reads as it did.
    QList<RunMark> marks;
    for (RunMark mark : findings) {
        const bool lineStarts =
            mark.start == 0 || (mark.start <= doc.size() && doc[mark.start - 1] == blockBreak);
        if (mark.gone || !lineStarts ||
            !markIntact(doc, mark, mark.start + mark.column,
                        mark.start + mark.column + int(mark.token.size())))
            continue;
        mark.start += mark.column;
        mark.line = lineOf(doc, mark.start);
        marks.append(mark);
    }
    return marks;
}

QString Model::runDescription() const
{
    if (runErrors + runWarnings == 0)
        return {};
    auto count = [](int n, const char* what) {
        return QStringLiteral("%1 %2%3").arg(n).arg(QLatin1String(what)).arg(n == 1 ? "" : "s");
    };
    QString text = QStringLiteral("Run check: %1, %2")
                       .arg(count(runErrors, "error"), count(runWarnings, "warning"));
    const auto error = std::find_if(runMarks.cbegin(), runMarks.cend(),
                                    [](const RunMark& mark) { return mark.error; });
    if (error != runMarks.cend())
        text += QStringLiteral("; first: ") + error->text;
    else if (!runMarks.isEmpty())
        text += QStringLiteral("; first: ") + runMarks.first().text;
    return text;
}

void Model::copy()
{
    clipboard = out(selected());
    if (!clipboard.isEmpty() && makeMistake(Mistake::ClipboardByte))
        clipboard[0] = QChar(clipboard[0].unicode() ^ 1);
}

void Model::cut()
{
    copy();
    replaceSelection(QString());
}

void Model::paste()
{
    replaceSelection(in(clipboard));
}

void Model::erase()
{
    replaceSelection(QString());
}

void Model::revealSecret()
{
    secret = !makeMistake(Mistake::SecretFlag);
}

bool Model::makeMistake(Mistake which)
{
    if (mistake != which || mistakeMade)
        return false;
    mistakeMade = true;
    return true;
}

void Model::warn(const QString& title, const QString& text)
{
    Message message{true, title, text};
    // Only where it changes something, or a message without a CR LF would use it up.
    if (message.text.contains(QStringLiteral("\r\n")) && makeMistake(Mistake::MessageText))
        message.text.remove(QStringLiteral("\r\n"));
    if (makeMistake(Mistake::MessageIcon))
        message.warning = false;
    messages.append(message);
}

QString Model::writeFailure(const QString& name, qsizetype size) const
{
    return writeFailureIn(programFolder, files, name, size);
}

bool Model::snippetFolderLocked() const
{
    return ::access(QFile::encodeName(snippetFolder).constData(), W_OK) != 0;
}

QString Model::snippetSaveFailure(const QString& fileName, qsizetype size) const
{
    if (snippetFolderIsFile)
        return QStringLiteral("The folder %1 could not be made: File exists").arg(snippetFolder);
    if (!QFileInfo(snippetFolder).isDir()) {
        // Made where the first folder above that is there may be written.
        QString above = QFileInfo(snippetFolder).absolutePath();
        while (!QFileInfo(above).exists() && above != QLatin1String("/"))
            above = QFileInfo(above).absolutePath();
        if (::access(QFile::encodeName(above).constData(), W_OK) != 0)
            return QStringLiteral("The folder %1 could not be made: Permission denied")
                .arg(snippetFolder);
        // A folder just made takes any name: only the disk and the rename may fail.
        QString reason;
        if (sizeLimit >= 0 && size > sizeLimit)
            reason = QStringLiteral("File too large");
        else if (renameFails)
            reason = QStringLiteral("Input/output error");
        if (reason.isEmpty())
            return {};
        return QStringLiteral("Couldn't save %1/%2: %3").arg(snippetFolder, fileName, reason);
    }
    Listing entries = snippetObstacles;
    for (const auto& [name, own] : snippets)
        entries[name] = {Entry::File, own.bytes};
    if (const QString reason = writeFailureIn(snippetFolder, entries, fileName, size);
        !reason.isEmpty())
        return QStringLiteral("Couldn't save %1/%2: %3").arg(snippetFolder, fileName, reason);
    return {};
}

QString Model::writeFailureIn(const QString& folder, const Listing& entries, const QString& name,
                              qsizetype size) const
{
    const auto found = entries.find(name);
    const bool exists = found != entries.end();
    // Never through a link, into a folder or a pipe.
    if (exists && found->second.kind == Entry::Link)
        return QStringLiteral("it is a symbolic link, and Vantrel does not write through links");
    if (exists && found->second.kind != Entry::File)
        return QStringLiteral("it is not a regular file");
    const QString tooLarge = QStringLiteral("File too large");
    // What the system allows this process (root may write anywhere).
    if (::access(QFile::encodeName(folder).constData(), W_OK) != 0) {
        const QString denied = QStringLiteral("Permission denied");
        if (!exists || !expect.inPlaceWhenFolderReadOnly)
            return QStringLiteral("%1 (in the folder %2)").arg(denied, folder);
        if (::access(QFile::encodeName(QString(folder + QLatin1Char('/') + name)).constData(),
                     W_OK) != 0)
            return QStringLiteral("%1 (no new file can be made in the folder %2: %1)")
                .arg(denied, folder);
        if (sizeLimit < 0 || size <= sizeLimit)
            return {};
        reached.insert(QStringLiteral("write in place restored on a full disk"));
        return tooLarge;
    }
    if (sizeLimit >= 0 && size > sizeLimit)
        return tooLarge;
    if (renameFails)
        return QStringLiteral("Input/output error");
    return {};
}

bool Model::writeTestPage()
{
    const QString name = QStringLiteral("test.htm");
    const QString page = path(name);
    QByteArray bytes = out(doc).toUtf8() + library::testPageTrailer();
    if (const QString failure = writeFailure(name, bytes.size()); !failure.isEmpty()) {
        warn(QStringLiteral("Test Page Not Written"),
             QStringLiteral("Couldn't write the test page %1: %2\r\nThe browser was not started.")
                 .arg(page, failure));
        return false;
    }
    if (makeMistake(Mistake::FileByte))
        bytes[0] = char(bytes[0] ^ 1);
    files[name] = {Entry::File, bytes};
    return true;
}

void Model::test()
{
    if (!writeTestPage())
        return;
    const QString page = path(QStringLiteral("test.htm"));
    startRun();
    const QString notFound = QStringLiteral("Couldn't open the default browser file - \r\n"
                                            "Please set them under the File Menu>Browser Settings");
    if (!usableBrowsers.contains(browser)) {
        warn(QStringLiteral("Browser Not Yet Selected..."), notFound);
        return;
    }
    starts.append({browser, {page}});
    lastStartRan = browsersStart;
    if (!browsersStart) {
        warn(QStringLiteral("Browser Not Yet Selected..."), notFound);
        return;
    }
    if (makeMistake(Mistake::ExtraBrowserStart))
        starts.append({browser, {page}});
}

void Model::startRun()
{
    // A run still going ends, without its findings.
    if (pendingRun && !makeMistake(Mistake::RunEndedKept))
        ++runsEnded;
    // The watched window stays open, but its findings are of a page no longer the latest.
    watchMarking = false;
    const QList<RunMark> findings = pageFindings(false);
    pendingErrors = int(std::count_if(findings.cbegin(), findings.cend(),
                                      [](const RunMark& mark) { return mark.error; }));
    pendingWarnings = int(findings.size()) - pendingErrors;
    pendingRun = findings;
}

QList<Model::RunMark> Model::pageFindings(bool watched) const
{
    // The page's lines are the editor's blocks: its line breaks are CR LF,
    // and a U+2028 stays inside its line. A find in an inline handler's value
    // is told of with the handler's attribute.
    const QString page = out(doc) + QString::fromLatin1(library::testPageTrailer());
    const std::vector<InlineHandler> handlers = inlineHandlers(page);
    const PageLines pageLines(page);
    const int cap = watched ? vantrel::PageWatch::maxFindings : vantrel::PageRunner::maxFindings;
    QList<RunMark> findings;
    const QList<QStringView> lines = QStringView(doc).split(blockBreak);
    int lineStart = 0;
    qsizetype pageLineStart = 0;
    for (qsizetype line = 0; line < lines.size(); lineStart += int(lines[line].size()) + 1,
                   pageLineStart += out(lines[line].toString()).size() + 2, ++line) {
        const QStringView text = lines[line];
        for (const tables::RunToken& token : tables::runTokens) {
            const QString needle = QString::fromUtf16(token.token);
            const qsizetype at = text.indexOf(needle);
            if (at < 0 || findings.size() == cap)
                continue;
            // The engine gives a point: the mark takes the word that starts
            // there, or one character.
            qsizetype length = 0;
            while (at + length < text.size() && isWordCharacter(text[at + length]))
                ++length;
            QString context;
            const qsizetype pageAt = pageLineStart + out(text.first(at).toString()).size();
            const InlineHandler* handler = handlerAround(handlers, pageAt, needle.size());
            // Chromium may place a find in a handler in another of the same
            // name: the stand-in leaves such finds out.
            if (watched && handler &&
                !toldApart(Engine::Chromium, page, pageLines, handlers,
                           {&token, pageLines.placeOf(pageAt), handler,
                            placeInValue(page, *handler, pageAt)}))
                continue;
            if (handler)
                context = QStringLiteral(", in the %1 handler of line %2")
                              .arg(handler->name.mid(2))
                              .arg(pageLines.placeOf(handler->nameStart).line + 1);
            findings.append({int(line), token.error,
                             QStringLiteral("%1 (line %2, column %3)")
                                     .arg(QString::fromUtf16(token.message))
                                     .arg(line + 1)
                                     .arg(at + 1) +
                                 context,
                             text.sliced(at, std::max<qsizetype>(length, 1)).toString(), lineStart,
                             int(at), text.toString(), false, !context.isEmpty(),
                             QString::fromUtf16(token.message) + context, watched});
        }
    }
    return findings;
}

void Model::browserStopped(int exitCode, bool crashed, const QString& lastErrorLine)
{
    // Only a start of the running program, and a browser that ended well
    // handed the page on to one already running.
    if (starts.size() <= startsBeforeRun || (!crashed && exitCode == 0))
        return;
    if (makeMistake(Mistake::Notice))
        return;
    const QString program = starts.last().program;
    QString text =
        crashed ? QStringLiteral("The browser %1 crashed right after it started.").arg(program)
                : QStringLiteral("The browser %1 stopped right after it started, with exit "
                                 "status %2.")
                      .arg(program)
                      .arg(exitCode);
    if (!lastErrorLine.isEmpty())
        text += QStringLiteral("\r\nIts last error message: ") + lastErrorLine;
    notices.append({true, QStringLiteral("Browser Stopped"), text});
}

void Model::saveSnippet(const QString& fileName, const QString& word, const QString& title,
                        bool replacing)
{
    if (snippets.count(fileName) && !replacing)
        return;
    // The bytes Copy gives: CR LF between lines, U+2028 kept, UTF-8.
    QByteArray bytes = out(doc).toUtf8();
    if (makeMistake(Mistake::SnippetByte)) {
        if (bytes.isEmpty())
            bytes = "x";
        else
            bytes[0] = char(bytes[0] ^ 1);
    }
    addSnippet(fileName, bytes, word, title, QString::fromUtf8(bytes));
}

void Model::useSnippet(const QString& given, bool insert)
{
    const QString text = in(given);
    if (insert) {
        replaceSelection(text);
    } else {
        replaceAll(text);
        anchor = position = 0;
    }
}

void Model::startUpFailed(const QString& report)
{
    messages.append({false, QStringLiteral("Vantrel"), report});
}

void Model::chooseBrowser(const QString& chosen)
{
    if (chosen.isEmpty())
        return;
    // Only where it changes something: the browser already set would use it up.
    if (chosen == browser || !makeMistake(Mistake::BrowserSetting))
        browser = chosen;
    const QString name = QStringLiteral("config.txt");
    const QByteArray bytes = '"' + chosen.toUtf8() + "\"\r\n\r\n";
    // The file has no way to hold a quote inside the quoted path.
    const QString failure =
        chosen.contains(QLatin1Char('"'))
            ? QStringLiteral("a browser path with a double quote (\") in it cannot be stored")
            : writeFailure(name, bytes.size());
    if (!failure.isEmpty()) {
        warn(QStringLiteral("Browser Setting Not Saved"),
             QStringLiteral("Couldn't save the browser setting to %1: %2\r\n"
                            "The browser you chose is used until Vantrel ends.")
                 .arg(path(name), failure));
        return;
    }
    files[name] = {Entry::File, bytes};
    storedBrowser = chosen;
}

void Model::secondInstanceTest()
{
    // It has its own text, selection and browser; the files are shared.
    const Model first = *this;
    pendingRun.reset(); // the first's run goes on
    restart();
    test();
    const Model second = *this;
    *this = first;
    files = second.files;
    messages = second.messages;
    starts = second.starts;
    storedBrowser = second.storedBrowser;
    leftovers = second.leftovers;
    mistakeMade = second.mistakeMade;
    // The second's run ends with its window.
    if (second.pendingRun)
        ++runsEnded;
    // A browser the second started cannot tell the first it stopped.
    if (second.starts.size() > first.starts.size()) {
        startsBeforeRun = starts.size();
        lastStartRan = second.lastStartRan;
    }
}

void Model::restart()
{
    // The window goes with its marks, and ends a run still going and the
    // watched window.
    if (pendingRun && !makeMistake(Mistake::RunEndedKept))
        ++runsEnded;
    pendingRun.reset();
    watchKind = WatchKind::NotMade;
    watchOpen = watchMarking = false;
    watchFinds.clear();
    watchTold = 0;
    markTold.clear();
    runMarks.clear();
    runErrors = runWarnings = 0;
    unplaced.clear();
    consoleLines.clear();
    problemsOpen = false;
    sweepLeftovers();
    // A link's target, a folder or a pipe gives the defaults.
    const auto settings = files.find(QStringLiteral("vantrel.conf"));
    lineNumbers = settings != files.end() && settings->second.kind == Entry::File &&
                  storedLineNumbers && !makeMistake(Mistake::LineNumbersForgotten);
    setText(library::welcomeText());
    secret = false;
    minimized = false;
    startsBeforeRun = starts.size();
    const auto config = files.find(QStringLiteral("config.txt"));
    if (config == files.end())
        browser.clear();
    else if (config->second.kind == Entry::File)
        browser = storedBrowser;
    else if (config->second.kind == Entry::Link)
        browser = victimBrowser;
    else
        browser.clear(); // a folder or a pipe is no setting file
}

} // namespace walk
