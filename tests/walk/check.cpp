/*
 * Compares the program under test with the model after each step of a walk, and reports each
 * mismatch through expect with a short signature and a readable account. check looks first at what
 * the user sees (editor text and selection, clipboard, Secret menu, main window, open modal
 * windows and popups, the browser setting), then at what went to the fake services, then at the
 * program folder, the snippet folder, an outside folder and the home folder. The services' lists
 * only grow, so the held counters record how far each list last matched and later checks start
 * there. quoted and differs keep long or unprintable texts readable in reports.
 */
#include "tables.h"
#include "walker.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QPlainTextEdit>

namespace walk {

QString quoted(const QString& text)
{
    QString out;
    for (const QChar c : text.left(80)) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else if (c.unicode() > 0x7e)
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return text.size() > 80 ? out + QStringLiteral("... (%1 characters)").arg(text.size()) : out;
}

namespace {

QString differs(const QString& what, const QString& actual, const QString& expected)
{
    return QStringLiteral("%1 is \"%2\", the model says \"%3\"")
        .arg(what, quoted(actual), quoted(expected));
}

// True for the names the walker treats as the user's: the listed user files, leftover-like names
// built from tails 2 and up, the two library files and the script checker's file name. check files
// changes to these under a "user file" signature.
bool isUserFile(const QString& name)
{
    for (const char* user : tables::userFiles) {
        if (name == QLatin1String(user))
            return true;
    }
    // Named like a leftover of ours, but not one.
    for (const char* target : tables::faultTargets) {
        for (std::size_t tail = 2; tail < tables::leftoverTails.size(); ++tail) {
            if (name == QStringLiteral(".%1.vantrel-%2")
                            .arg(QLatin1String(target), QLatin1String(tables::leftoverTails[tail])))
                return true;
        }
    }
    return name == QLatin1String("qvtmain.hlp") || name == QLatin1String("QVTJS.HLP") ||
           name == QFileInfo(vantrel::FileLocations::portable({}).scriptChecker).fileName();
}

QString iconName(bool warning)
{
    return warning ? QStringLiteral("Warning") : QStringLiteral("Critical");
}

/// What differs between a message shown and the one expected, or the empty text.
QString messageDifference(const FakeServices::Message& shown, const Model::Message& expected)
{
    QStringList differences;
    const bool warning = shown.icon == vantrel::RuntimeServices::MessageIcon::Warning;
    if (warning != expected.warning)
        differences << QStringLiteral("its icon is %1, the model says %2")
                           .arg(iconName(warning), iconName(expected.warning));
    if (shown.title != expected.title)
        differences << differs(QStringLiteral("its title"), shown.title, expected.title);
    if (shown.text != expected.text) {
        // From the first character that differs, where a long text shows it.
        qsizetype at = 0;
        while (at < shown.text.size() && at < expected.text.size() &&
               shown.text[at] == expected.text[at])
            ++at;
        const qsizetype from = std::max<qsizetype>(0, at - 20);
        differences << differs(QStringLiteral("its text from character %1").arg(from),
                               shown.text.mid(from), expected.text.mid(from));
    }
    return differences.join(QStringLiteral("; "));
}

} // namespace

// Compares the items from held onward and stops at the first one that differs. A difference in
// count is reported only when no compared item differs. held moves to the model's count only when
// the whole list matches, so a failing item is compared again at the next check.
void Walker::expectMessages(const QList<FakeServices::Message>& shown,
                            const QList<Model::Message>& expected, qsizetype& held,
                            const QString& what)
{
    // The services only ever append, so what held once is not compared again.
    QString difference;
    for (qsizetype i = held; difference.isEmpty() && i < std::min(shown.size(), expected.size());
         ++i) {
        const QString inThis = messageDifference(shown[i], expected[i]);
        if (!inThis.isEmpty())
            difference = QStringLiteral("%1 %2 (\"%3\"): %4")
                             .arg(what.chopped(1))
                             .arg(i + 1)
                             .arg(quoted(expected[i].title), inThis);
    }
    if (difference.isEmpty() && shown.size() != expected.size())
        difference = QStringLiteral("%1 %2 (last: \"%3\"), the model says %4 (last: \"%5\")")
                         .arg(shown.size())
                         .arg(what)
                         .arg(shown.isEmpty() ? QString() : quoted(shown.last().title))
                         .arg(expected.size())
                         .arg(expected.isEmpty() ? QString() : quoted(expected.last().title));
    expect(difference.isEmpty(), what, difference);
    if (difference.isEmpty())
        held = expected.size();
}

// The step number is not used here.
void Walker::check(int)
{
    const Model& m = m_model;
    vantrel::Form1& form = *m_form;
    const QPlainTextEdit* editor = form.editor();

    // What the user sees.
    const QString raw = editor->document()->toRawText();
    expect(raw == m.doc, QStringLiteral("editor text"),
           differs(QStringLiteral("the editor"), raw, m.doc));
    const QTextCursor cursor = editor->textCursor();
    expect(cursor.anchor() == m.anchor && cursor.position() == m.position,
           QStringLiteral("editor selection"),
           QStringLiteral("selection %1..%2, the model says %3..%4")
               .arg(cursor.anchor())
               .arg(cursor.position())
               .arg(m.anchor)
               .arg(m.position));
    const QString clipboard = QGuiApplication::clipboard()->text();
    expect(clipboard == m.clipboard, QStringLiteral("clipboard"),
           differs(QStringLiteral("the clipboard"), clipboard, m.clipboard));
    const QAction* secret = form.findChild<QMenu*>(QStringLiteral("mnuSecret"))->menuAction();
    // The Secret menu must be both visible and enabled when the model has it, and neither when it
    // does not.
    expect(secret->isVisible() == m.secret && secret->isEnabled() == m.secret,
           QStringLiteral("Secret menu"),
           QStringLiteral("visible %1, enabled %2, the model says %3")
               .arg(secret->isVisible())
               .arg(secret->isEnabled())
               .arg(m.secret));
    // The main window must stay visible at every step; only whether it is minimized may vary.
    expect(form.isVisible() && form.isMinimized() == m.minimized, QStringLiteral("main window"),
           QStringLiteral("visible %1, minimized %2, the model says minimized %3")
               .arg(form.isVisible())
               .arg(form.isMinimized())
               .arg(m.minimized));
    // A step must close everything it opened, so any modal window or popup menu still open here is
    // a failure.
    expect(!QApplication::activeModalWidget() && !QApplication::activePopupWidget(),
           QStringLiteral("window left open"),
           QStringLiteral("a modal window or menu is still open after the step"));
    expect(form.session().defaultBrowserLocationString() == m.browser,
           QStringLiteral("browser setting"),
           differs(QStringLiteral("the browser"), form.session().defaultBrowserLocationString(),
                   m.browser));
    checkRunMarks();
    checkWatch();
    checkProblems();
    checkLineNumbers();

    // What went to the outside services.
    // The services only ever append, so what held once is not compared again.
    bool startsHeld = m_services.starts.size() == m.starts.size();
    for (qsizetype i = m_heldStarts; startsHeld && i < m.starts.size(); ++i)
        startsHeld = m_services.starts[i].program == m.starts[i].program &&
                     m_services.starts[i].arguments == m.starts[i].arguments;
    expect(
        startsHeld, QStringLiteral("browser starts"),
        QStringLiteral("%1 browser starts (last: %2), the model says %3")
            .arg(m_services.starts.size())
            .arg(m_services.starts.isEmpty() ? QString() : quoted(m_services.starts.last().program))
            .arg(m.starts.size()));
    if (startsHeld)
        m_heldStarts = m.starts.size();
    expectMessages(m_services.messages, m.messages, m_heldMessages, QStringLiteral("messages"));
    expectMessages(m_services.notices, m.notices, m_heldNotices, QStringLiteral("notices"));
    expectMessages(m_services.prompts, m.prompts, m_heldPrompts, QStringLiteral("prompts"));
    // Follows the same scheme as the browser starts: equal counts, then a comparison from held,
    // with held moved only when all of them match.
    auto sameHelp = [](const QList<FakeServices::Help>& shown, const QList<Model::Help>& model,
                       qsizetype& held) {
        if (shown.size() != model.size())
            return false;
        for (qsizetype i = held; i < shown.size(); ++i) {
            if (shown[i].file != model[i].file || shown[i].topic != model[i].topic)
                return false;
        }
        held = shown.size();
        return true;
    };
    expect(sameHelp(m_services.helps, m.helps, m_heldHelps), QStringLiteral("help"),
           QStringLiteral("%1 help requests, the model says %2")
               .arg(m_services.helps.size())
               .arg(m.helps.size()));
    expect(sameHelp(m_services.whatsThis, m.whatsThis, m_heldWhatsThis),
           QStringLiteral("What's This"),
           QStringLiteral("%1 pop-ups (last topic %2), the model says %3")
               .arg(m_services.whatsThis.size())
               .arg(m_services.whatsThis.isEmpty() ? 0 : m_services.whatsThis.last().topic)
               .arg(m.whatsThis.size()));

    // What is on disk: our files whole old or whole new, the user's untouched,
    // nothing left over, nothing changed outside.
    Listing disk = snapshot(m.programFolder);
    // The snippet folder beside a portable program is compared on its own.
    if (QFileInfo(m.snippetFolder).absolutePath() == QFileInfo(m.programFolder).absoluteFilePath())
        disk.erase(QFileInfo(m.snippetFolder).fileName());
    // The snippet folder is compared on its own, and is left out of the program folder's listing
    // when it sits beside a portable program.
    const Listing snippets = snapshot(m.snippetFolder);
    // Each snippet the model knows must be a plain file holding exactly the model's bytes.
    for (const auto& [name, own] : m.snippets) {
        const auto found = snippets.find(name);
        expect(found != snippets.end() && found->second == Entry{Entry::File, own.bytes},
               QStringLiteral("snippet folder"),
               found == snippets.end()
                   ? quoted(name) + QStringLiteral(" is not in the snippet folder")
                   : differs(name, QString::fromUtf8(found->second.bytes),
                             QString::fromUtf8(own.bytes)));
    }
    // Entries the user put in the snippet folder's way must still be there unchanged.
    for (const auto& [name, obstacle] : m.snippetObstacles) {
        const auto found = snippets.find(name);
        expect(found != snippets.end() && found->second == obstacle,
               QStringLiteral("snippet folder"),
               QStringLiteral("the user's folder %1 is gone or changed").arg(quoted(name)));
    }
    if (m.snippetFolderIsFile)
        expect(entryAt(m.snippetFolder).kind == Entry::File, QStringLiteral("snippet folder"),
               QStringLiteral("the user's file in the snippet folder's place is gone"));
    // Any entry whose name the model does not count as taken, such as a stray or leftover file, is
    // reported.
    for (const auto& [name, entry] : snippets) {
        expect(m.snippetNameTaken(name), QStringLiteral("snippet folder"),
               QStringLiteral("%1 (%2 bytes) appeared in the snippet folder")
                   .arg(quoted(name))
                   .arg(entry.bytes.size()));
    }

    for (const auto& [name, entry] : m.files) {
        const auto found = disk.find(name);
        const bool held = found != disk.end() && found->second == entry;
        QString signature;
        // The user's files and any entry that is not a plain file get a "user file" signature, so
        // their failures stay apart from the program's own files.
        if (isUserFile(name) || entry.kind != Entry::File)
            signature = found == disk.end() ? QStringLiteral("user file removed: ") + name
                                            : QStringLiteral("user file changed: ") + name;
        else
            signature = found == disk.end() ? QStringLiteral("file gone: ") + name
                                            : QStringLiteral("file not as the model says: ") + name;
        expect(held, signature,
               found == disk.end() ? name + QStringLiteral(" is gone")
                                   : differs(name, QString::fromUtf8(found->second.bytes),
                                             QString::fromUtf8(entry.bytes)));
    }
    // Anything in the program folder that the model does not list is reported as left over.
    for (const auto& [name, entry] : disk) {
        expect(m.files.count(name), QStringLiteral("file left in the program folder"),
               QStringLiteral("%1 (%2 bytes) appeared").arg(quoted(name)).arg(entry.bytes.size()));
    }
    // Both folders are compared with their snapshots taken before the walk; an empty first
    // difference means nothing changed.
    const QString outside = firstDifference(m_outsideBefore, snapshot(m_outside));
    expect(outside.isEmpty(), QStringLiteral("outside folder changed"), quoted(outside));
    const QString home = firstDifference(m_homeBefore, snapshot(m_home));
    expect(home.isEmpty(), QStringLiteral("home folder changed"), quoted(home));
}

} // namespace walk
