#include "model.h"

#include "testpage.h"

#include <QFile>

#include <unistd.h>

namespace walk {

namespace {

const QChar blockBreak = QChar::ParagraphSeparator;
const QChar lineBreak = QChar::LineSeparator;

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
    doc.replace(start, selectionEnd() - start, raw);
    anchor = position = start + int(raw.size());
}

void Model::setText(const QString& text)
{
    doc = in(text);
    anchor = position = 0;
}

void Model::copy()
{
    clipboard = out(selected());
    if (mistake == Mistake::ClipboardByte && !mistakeMade && !clipboard.isEmpty()) {
        clipboard[0] = QChar(clipboard[0].unicode() ^ 1);
        mistakeMade = true;
    }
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
    secret = true;
    if (mistake == Mistake::SecretFlag && !mistakeMade) {
        secret = false;
        mistakeMade = true;
    }
}

bool Model::canWrite(const QString& name, qsizetype size) const
{
    const auto found = files.find(name);
    const bool exists = found != files.end();
    if (exists && found->second.kind != Entry::File)
        return false; // never through a link, into a folder or a pipe
    if (sizeLimit >= 0 && size > sizeLimit)
        return false;
    // What the system allows this process (root may write anywhere).
    if (::access(QFile::encodeName(programFolder).constData(), W_OK) == 0)
        return true;
    return expect.inPlaceWhenFolderReadOnly && exists &&
           ::access(QFile::encodeName(path(name)).constData(), W_OK) == 0;
}

void Model::test()
{
    const QString page = path(QStringLiteral("test.htm"));
    QByteArray bytes = out(doc).toUtf8();
    bytes += QByteArray(vantrel::testPageReminder.data(), vantrel::testPageReminder.size());
    bytes += QByteArray(vantrel::testPageAttribution.data(), vantrel::testPageAttribution.size());
    bytes += "\r\n";
    if (!canWrite(QStringLiteral("test.htm"), bytes.size())) {
        messages.append({true, QStringLiteral("Test Page Not Written"), page});
        return;
    }
    files[QStringLiteral("test.htm")] = {Entry::File, bytes};
    if (!usableBrowsers.contains(browser)) {
        messages.append({true, QStringLiteral("Browser Not Yet Selected..."), {}});
        return;
    }
    starts.append({browser, {page}});
    if (!browsersStart) {
        messages.append({true, QStringLiteral("Browser Not Yet Selected..."), {}});
        return;
    }
    if (mistake == Mistake::ExtraBrowserStart && !mistakeMade) {
        starts.append({browser, {page}});
        mistakeMade = true;
    }
}

void Model::chooseBrowser(const QString& chosen)
{
    if (chosen.isEmpty())
        return;
    browser = chosen;
    const QString name = QStringLiteral("config.txt");
    const QByteArray bytes = '"' + chosen.toUtf8() + "\"\r\n\r\n";
    // The file has no way to hold a quote inside the quoted path.
    if (chosen.contains(QLatin1Char('"')) || !canWrite(name, bytes.size())) {
        messages.append({true, QStringLiteral("Browser Setting Not Saved"), path(name)});
        return;
    }
    files[name] = {Entry::File, bytes};
    storedBrowser = chosen;
}

void Model::restart(const QString& welcome)
{
    setText(welcome);
    secret = false;
    minimized = false;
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
