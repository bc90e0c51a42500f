/*
 * Checks the snippet collection files: that they are numbered and titled properly, that each
 * passes a lint, that their scripts parse, and that the help lists them. lintFaults decodes a file
 * and checks its title line and top comment. It then blanks HTML comments to get code, and also
 * blanks script and style contents to get markup, so each rule sees only the text it applies to
 * while offsets still map to lines of the original. Banned patterns are searched in code, and
 * unnamed form controls in markup. lintCatches feeds small made-up files that each trip one rule.
 * m_engine is built on the first script test and released in cleanupTestCase.
 */
#include "collection.h"
#include "core/files/filelocations.h"
#include "core/library/helpfile.h"
#include "core/scripts/scriptpieces.h"
#include "core/snippets/snippets.h"
#include "engines/node/scriptcheck.h"
#include "engines/node/scriptengine.h"
#include "missinghelper.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace vantrel;

namespace {

/// The line of offset in text, from 1.
qsizetype lineAt(const QString& text, qsizetype offset)
{
    return text.left(offset).count(QLatin1Char('\n')) + 1;
}

/// text with every match of pattern blanked out, line breaks kept, so offsets
/// and lines stay those of the file.
QString blanked(QString text, const QRegularExpression& pattern)
{
    // Blanking replaces characters one for one and never changes the length, so each match's
    // offsets still fit the text being changed.
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        for (qsizetype i = match.capturedStart(); i < match.capturedEnd(); ++i) {
            // Line breaks are left in place, so an offset found in the blanked text gives the
            // right line when lineAt counts it in the original.
            if (text[i] != QLatin1Char('\n'))
                text[i] = QLatin1Char(' ');
        }
    }
    return text;
}

// Non-greedy and spanning lines, so a multi-line comment ends at its first "-->" and two comments
// do not swallow the text between them.
const QRegularExpression htmlComment(QStringLiteral("<!--.*?-->"),
                                     QRegularExpression::DotMatchesEverythingOption);
// The backreference makes a script end only at </script> and a style only at </style>, in any
// letter case.
const QRegularExpression rawText(QStringLiteral("<(script|style)\\b[^>]*>.*?</\\1\\s*>"),
                                 QRegularExpression::DotMatchesEverythingOption |
                                     QRegularExpression::CaseInsensitiveOption);

/// APIs a page of today should not use, and anything that would reach the
/// network: the collection must work offline, opened from a file.
struct Banned
{
    const char* pattern;
    const char* why;
};
// Each pattern is matched without regard to case against the code text, so scripts, styles and
// tags are all searched but HTML comments are not. The look-behind on escape rejects a preceding
// word character, $ or dot, so CSS.escape and myescape pass.
const Banned banned[] = {
    {"\\bdocument\\s*\\.\\s*write(ln)?\\s*\\(", "document.write is deprecated"},
    {"\\bnavigator\\s*\\.\\s*platform\\b", "navigator.platform is deprecated"},
    {"\\bXMLHttpRequest\\b", "XMLHttpRequest (synchronous requests are deprecated; no network)"},
    {"(?<![\\w$.])(un)?escape\\s*\\(", "escape and unescape are deprecated"},
    {"\\.\\s*(keyCode|charCode|which)\\b", "keyCode, charCode and which are deprecated"},
    {"\\bexecCommand\\s*\\(", "execCommand is deprecated"},
    {"\\.\\s*substr\\s*\\(", "substr is deprecated"},
    {"\\b(fetch\\s*\\(|WebSocket\\b|EventSource\\b|sendBeacon\\b|importScripts\\b)",
     "uses the network"},
    {"<(link|iframe|object|embed)\\b|@import\\b", "loads another resource"},
    {"\\b(src|srcset|poster|action)\\s*=\\s*[\"']?\\s*(https?:)?//", "loads from the network"},
    {"url\\(\\s*[\"']?\\s*(https?:)?//", "loads from the network"},
};

// The value of attribute name in a tag's attribute text, whether double-quoted, single-quoted or
// bare, or empty if it is absent. The name must follow the start or a blank, so asking for "id"
// does not match "data-id". An attribute written with an empty value, or with no "=" at all, also
// gives empty.
QString attribute(const QString& attributes, const QString& name)
{
    const QRegularExpression pattern(
        QStringLiteral("(?:^|\\s)%1\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))").arg(name),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(attributes);
    if (!match.hasMatch())
        return QString();
    // Groups 1 to 3 are the double-quoted, single-quoted and bare forms, and only the one that
    // took part has a start of 0 or more.
    for (int group = 1; group <= 3; ++group) {
        if (match.capturedStart(group) >= 0)
            return match.captured(group);
    }
    return QString();
}

/// Why the control tag at offset in markup has no name a screen reader can
/// read; empty when it has one.
QString unnamedControl(const QString& markup, const QRegularExpressionMatch& tag,
                       const QSet<QString>& labelledIds)
{
    // Group 1 of the control pattern is the element name and group 2 is its attribute text.
    const QString element = tag.captured(1).toLower();
    const QString attributes = tag.captured(2);
    const QString type = attribute(attributes, QStringLiteral("type")).toLower();
    // A hidden input is never shown, so it needs no name.
    if (element == QLatin1String("input") && type == QLatin1String("hidden"))
        return QString();
    // Any non-blank aria-label, aria-labelledby or title counts as a name.
    if (!attribute(attributes, QStringLiteral("aria-label")).trimmed().isEmpty() ||
        !attribute(attributes, QStringLiteral("aria-labelledby")).trimmed().isEmpty() ||
        !attribute(attributes, QStringLiteral("title")).trimmed().isEmpty())
        return QString();
    // Submit, reset and button inputs are named by the text of their value.
    if (element == QLatin1String("input") &&
        QStringList{"submit", "reset", "button"}.contains(type) &&
        !attribute(attributes, QStringLiteral("value")).trimmed().isEmpty())
        return QString();
    // A button is named by its content up to the next "</button" (or to the end of the markup if
    // there is none), with tags stripped. For example, "<button><svg></svg></button>" leaves
    // nothing and so is unnamed.
    if (element == QLatin1String("button")) {
        const qsizetype end =
            markup.indexOf(QLatin1String("</button"), tag.capturedEnd(), Qt::CaseInsensitive);
        QString content = markup.mid(tag.capturedEnd(), end < 0 ? -1 : end - tag.capturedEnd());
        content.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
        if (!content.trimmed().isEmpty())
            return QString();
    }
    const QString id = attribute(attributes, QStringLiteral("id"));
    // labelledIds also holds an empty string from any label without "for", so the isEmpty check
    // keeps that from naming every control that has no id.
    if (!id.isEmpty() && labelledIds.contains(id))
        return QString();
    // Inside a label element that is still open.
    const QString before = markup.left(tag.capturedStart());
    // Compares the count of opening and closing label tags before the control. In "<label>A
    // <input></label><textarea>" the textarea sees one of each, so it is not inside a label.
    if (before.count(QRegularExpression(QStringLiteral("<label\\b"),
                                        QRegularExpression::CaseInsensitiveOption)) >
        before.count(QRegularExpression(QStringLiteral("</label\\b"),
                                        QRegularExpression::CaseInsensitiveOption)))
        return QString();
    return QStringLiteral("<%1> has no label or accessible name").arg(element);
}

/// Attributes the top comment names as bare words (the aria-* and data-*
/// ones are told by their form): each must be in the markup or set by the script.
const char* const namedAttributes[] = {"required",   "minlength", "maxlength", "pattern",
                                       "novalidate", "multiple",  "readonly",  "autocomplete",
                                       "autofocus",  "draggable", "tabindex",  "contenteditable",
                                       "datetime",   "download",  "inert",     "popover"};

/// What the top comment about says of attributes that the code does not bear out.
QStringList unbackedAttributes(const QString& about, const QString& code, const QString& markup)
{
    QStringList faults;
    // A name="value" pair is meant literally, unless its value stands for any.
    static const QRegularExpression pair(QStringLiteral("\\b([a-z][a-z-]*)=\"([^\"]*)\""));
    // A lowercase name="value" pair must appear word for word in the code, unless its value is
    // "...". So type="email" is not borne out by type='email'.
    for (auto it = pair.globalMatch(about); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (match.captured(2) != QLatin1String("...") && !code.contains(match.captured()))
            faults += QStringLiteral("%1 is named in the top comment but not in the code")
                          .arg(match.captured());
    }
    QStringList names;
    // Picks standalone words that touch no word character or hyphen. For "checks with required,
    // type="email" and pattern" these are checks, with, required, type, email, and, pattern, and
    // of those only required and pattern are in namedAttributes and kept.
    static const QRegularExpression word(
        QStringLiteral("(?<![\\w-])(aria-[a-z]+|data-[a-z-]*[a-z]|[a-z]+)(?![\\w-])"));
    for (auto it = word.globalMatch(about); it.hasNext();) {
        const QString name = it.next().captured(1);
        const bool named =
            name.startsWith(QLatin1String("aria-")) || name.startsWith(QLatin1String("data-")) ||
            std::any_of(std::begin(namedAttributes), std::end(namedAttributes),
                        [&](const char* known) { return name == QLatin1String(known); });
        // Duplicates are dropped, so each attribute is reported at most once.
        if (named && !names.contains(name))
            names += name;
    }
    for (const QString& name : std::as_const(names)) {
        // On an element, or set by the script: by its name, or as a dataset property.
        const QRegularExpression onElement(
            QStringLiteral("<[a-zA-Z][^>]*\\s%1(\\s*=|[\\s/>])").arg(name),
            QRegularExpression::CaseInsensitiveOption);
        // Drops the "data-" prefix and turns each hyphen and the letter after it into that letter
        // in upper case: data-copy-to gives copyTo, as in dataset.copyTo. The result is only used
        // for data- names.
        QString property = name.mid(5);
        // Each pass removes one hyphen, so the loop ends.
        for (qsizetype at; (at = property.indexOf(QLatin1Char('-'))) >= 0;)
            property.replace(at, 2, property.mid(at + 1, 1).toUpper());
        // The script sets an attribute when it names it in single or double quotes, as
        // setAttribute('aria-invalid', ...) does.
        const bool set = code.contains(QStringLiteral("'%1'").arg(name)) ||
                         code.contains(QStringLiteral("\"%1\"").arg(name)) ||
                         (name.startsWith(QLatin1String("data-")) &&
                          code.contains(QStringLiteral("dataset.") + property));
        // The attribute must be inside a tag of the markup and be followed by "=", a blank, "/" or
        // ">". Scripts are blanked there, so a "// pattern" comment inside a script does not
        // count.
        if (!onElement.match(markup).hasMatch() && !set)
            faults +=
                QStringLiteral("%1 is named in the top comment but no element has it").arg(name);
    }
    return faults;
}

/// Every fault of one collection file, as "LINE: what".
QStringList lintFaults(const QByteArray& bytes)
{
    // A stateless decoder reports an incomplete sequence at the end of the buffer as an error, so
    // one trailing 0xE9 fails.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return {QStringLiteral("1: not valid UTF-8")};
    // A byte-order mark is valid UTF-8, so it is rejected separately because it would come before
    // the title line.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return {QStringLiteral("1: starts with a byte-order mark, not the title line")};

    QStringList faults;
    // \A pins the title line to the very start, so one leading blank line fails. The top comment
    // may follow after LF or CR LF and blanks, and group 2 is its content.
    static const QRegularExpression head(
        QStringLiteral("\\A<!-- Title: ([^\\r\\n]*?) -->\\r?\\n\\s*<!--(.*?)-->"),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch top = head.match(text);
    if (!top.hasMatch()) {
        faults += QStringLiteral("1: does not start with the title line and the comment below it");
    } else {
        const QString title = top.captured(1);
        // The title must be non-blank, have no blanks around it, and contain no "--".
        if (title.trimmed().isEmpty() || title != title.trimmed() || title.contains("--"))
            faults += QStringLiteral("1: the title is empty or badly formed");
        const QString about = top.captured(2);
        // Both phrases must appear, and "How to use" is also found in "How to use it".
        if (!about.contains(QLatin1String("What it does")) ||
            !about.contains(QLatin1String("How to use")))
            faults += QStringLiteral("2: the top comment must say what it does and how to use it");
    }

    // code keeps scripts and styles but not comments, and markup also drops script and style
    // contents, so a control written in a script string is not counted.
    const QString code = blanked(text, htmlComment);
    const QString markup = blanked(code, rawText);
    // The attribute check needs the top comment, so it runs only when the head matched.
    if (top.hasMatch()) {
        for (const QString& fault : unbackedAttributes(top.captured(2), code, markup))
            faults += QStringLiteral("2: ") + fault;
    }
    for (const Banned& rule : banned) {
        const QRegularExpression pattern(QLatin1String(rule.pattern),
                                         QRegularExpression::CaseInsensitiveOption);
        for (auto it = pattern.globalMatch(code); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            faults += QStringLiteral("%1: %2: %3")
                          .arg(lineAt(text, match.capturedStart()))
                          .arg(match.captured().trimmed(), QLatin1String(rule.why));
        }
    }

    QSet<QString> labelledIds;
    static const QRegularExpression label(QStringLiteral("<label\\b([^>]*)>"),
                                          QRegularExpression::CaseInsensitiveOption);
    // "for" values are gathered from the whole markup first, so a label placed after its control
    // still names it.
    for (auto it = label.globalMatch(markup); it.hasNext();)
        labelledIds.insert(attribute(it.next().captured(1), QStringLiteral("for")));
    static const QRegularExpression control(
        QStringLiteral("<(input|button|select|textarea)\\b([^>]*)>"),
        QRegularExpression::CaseInsensitiveOption);
    for (auto it = control.globalMatch(markup); it.hasNext();) {
        const QRegularExpressionMatch tag = it.next();
        const QString why = unnamedControl(markup, tag, labelledIds);
        if (!why.isEmpty())
            faults += QStringLiteral("%1: %2").arg(lineAt(text, tag.capturedStart())).arg(why);
    }
    return faults;
}

// The title from the first line (the whole file if there is no '\n'), trimmed so a CR is dropped;
// empty when the line has no title form.
QString titleOf(const QByteArray& bytes)
{
    const QString firstLine = QString::fromUtf8(bytes.left(bytes.indexOf('\n'))).trimmed();
    static const QRegularExpression title(QStringLiteral("^<!-- Title: (.*) -->$"));
    return title.match(firstLine).captured(1);
}

} // namespace

class TestCollection : public QObject
{
    Q_OBJECT
private slots:
    void collectionIsComplete();
    void lintCatches_data();
    void lintCatches();
    void everyFilePassesTheLint_data();
    void everyFilePassesTheLint();
    void everyScriptParses_data();
    void everyScriptParses();
    void helpListsEveryTitle();
    void cleanupTestCase();

private:
    // Built on first use and reused by every row of everyScriptParses.
    std::unique_ptr<ScriptEngine> m_engine;
};

void TestCollection::collectionIsComplete()
{
    const QStringList names = collectionFileNames();
    // The number of files is shown on failure.
    QVERIFY2(names.size() >= 30, qPrintable(QString::number(names.size())));
    // Numbered from 01 on without gaps, so the order shown is the order meant;
    // nothing else in the folder, which the install would leave out.
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d\\d)-[a-z0-9]+(-[a-z0-9]+)*\\.htm$"));
    QSet<QString> titles;
    // Names are taken in the order collectionFileNames gives them, and the i-th must be numbered i
    // + 1, so the numbers run from 01 with no gap.
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QRegularExpressionMatch match = pattern.match(names[i]);
        QVERIFY2(match.hasMatch(), qPrintable(names[i]));
        QCOMPARE(match.captured(1).toInt(), i + 1);
        const QByteArray bytes = readCollectionFile(names[i]);
        const QString title = titleOf(bytes);
        QVERIFY2(!title.isEmpty(), qPrintable(names[i]));
        // The title the program shows for it is the one written.
        QCOMPARE(collectionTitle(bytes), title);
        // Titles must be distinct across the collection.
        QVERIFY2(!titles.contains(title), qPrintable(names[i] + ": title used twice: " + title));
        titles.insert(title);
    }
}

void TestCollection::lintCatches_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("fault");

    const QByteArray head = "<!-- Title: T -->\n<!--\nWhat it does: x.\nHow to use it: y.\n-->\n";
    QTest::newRow("clean") << head + "<label>Name <input></label><button>Go</button>" << QString();
    QTest::newRow("no title line") << QByteArray("<!-- T -->\n<!-- What it does How to use -->")
                                   << "1: does not start with the title line";
    QTest::newRow("title not first") << "\n" + head << "1: does not start with the title line";
    QTest::newRow("byte-order mark") << "\xEF\xBB\xBF" + head << "1: starts with a byte-order mark";
    // 0xE9 starts a three-byte sequence that never comes, so the decoder fails.
    QTest::newRow("not UTF-8") << head + "\xE9"
                               << "1: not valid UTF-8";
    QTest::newRow("no usage") << QByteArray("<!-- Title: T -->\n<!-- What it does: x -->\n")
                              << "2: the top comment must say";
    QTest::newRow("document.write") << head + "<script>\ndocument.write('x')</script>"
                                    << "7: document.write(: document.write";
    QTest::newRow("navigator.platform") << head + "<script>navigator.platform</script>"
                                        << "6: navigator.platform: navigator.platform";
    QTest::newRow("synchronous request") << head + "<script>new XMLHttpRequest()</script>"
                                         << "XMLHttpRequest";
    QTest::newRow("escape") << head + "<script>escape(s)</script>"
                            << "escape and unescape";
    QTest::newRow("CSS.escape is fine") << head + "<script>CSS.escape(s)</script>" << QString();
    QTest::newRow("keyCode") << head + "<script>e.keyCode</script>"
                             << "keyCode";
    QTest::newRow("image from the network")
        << head + "<img alt=a src=\"https://example.com/a.png\">"
        << "loads from the network";
    QTest::newRow("font from the network") << head + "<style>@import 'fonts.css';</style>"
                                           << "loads another resource";
    QTest::newRow("unlabelled input") << head + "<input id=a>"
                                      << "6: <input> has no label";
    QTest::newRow("label for another id") << head + "<label for=b>B</label><input id=a>"
                                          << "<input> has no label";
    QTest::newRow("label for the id")
        << head + "<label for=\"a\">A</label><input id='a'>" << QString();
    QTest::newRow("empty button") << head + "<button><svg></svg></button>"
                                  << "<button> has no label";
    QTest::newRow("named by aria-label")
        << head + "<button aria-label=\"Close\"><svg></svg></button><select title=\"Size\">"
        << QString();
    QTest::newRow("unlabelled textarea after a closed label")
        << head + "<label>A <input></label><textarea></textarea>"
        << "<textarea> has no label";
    // The script contents are blanked in markup, so this input is neither a control nor a fault.
    QTest::newRow("control in a script is not markup")
        << head + "<script>const s = '<input>';</script>" << QString();
    // Names required and pattern as bare words and type="email" as a literal pair, for the rows
    // that follow.
    const QByteArray form = "<!-- Title: T -->\n<!--\nWhat it does: checks with required, "
                            "type=\"email\" and pattern.\nHow to use it: y.\n-->\n";
    QTest::newRow("attributes named in the comment, all there")
        << form + "<input type=\"email\" required pattern=\".+@.+\" aria-label=\"E\">" << QString();
    QTest::newRow("an attribute named that no field has")
        << form + "<input type=\"email\" required aria-label=\"E\">"
        << "2: pattern is named in the top comment but no element has it";
    QTest::newRow("a value named that no field has")
        << form + "<input type=\"text\" required pattern=\"x\" aria-label=\"E\">"
        << "2: type=\"email\" is named in the top comment but not in the code";
    // pattern appears only in a script comment, which is blanked in markup and not quoted in code.
    QTest::newRow("an attribute only mentioned in a script is not on an element")
        << form + "<input type=\"email\" required aria-label=\"E\"><script>// pattern\n</script>"
        << "2: pattern is named";
    QTest::newRow("an attribute the script sets, and a data- property")
        << QByteArray("<!-- Title: T -->\n<!--\nWhat it does: sets aria-invalid and reads "
                      "data-copy-to.\nHow to use it: y.\n-->\n"
                      "<script>b.setAttribute('aria-invalid', 'true'); b.dataset.copyTo;</script>")
        << QString();
    // The HTML comment is blanked before the banned patterns run.
    QTest::newRow("banned word in a comment is not code")
        << head + "<!-- never document.write( -->" << QString();
}

void TestCollection::lintCatches()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, fault);

    const QStringList faults = lintFaults(file);
    if (fault.isEmpty()) {
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    } else {
        // A row that expects a fault demands exactly one, matched by prefix or substring.
        QCOMPARE(faults.size(), 1);
        QVERIFY2(faults.first().startsWith(fault) || faults.first().contains(fault),
                 qPrintable(faults.first()));
    }
}

void TestCollection::everyFilePassesTheLint_data()
{
    QTest::addColumn<QString>("name");
    for (const QString& name : collectionFileNames())
        QTest::newRow(qPrintable(name)) << name;
}

void TestCollection::everyFilePassesTheLint()
{
    QFETCH(QString, name);
    const QStringList faults = lintFaults(readCollectionFile(name));
    QVERIFY2(faults.isEmpty(), qPrintable(name + ":" + faults.join('\n' + name + ':')));
}

void TestCollection::everyScriptParses_data()
{
    // Same rows as the lint test: one per collection file.
    everyFilePassesTheLint_data();
}

void TestCollection::everyScriptParses()
{
    QFETCH(QString, name);
    const QString node = ScriptEngine::findProgram();
    // Without node the test is skipped, not failed.
    SKIP_WITHOUT_HELPER(node.isEmpty(),
                        "node is not installed (tools/install-deps.sh installs it)");
    if (!m_engine) {
        // The checker the program itself would use, found where it finds it.
        m_engine = std::make_unique<ScriptEngine>(
            node, FileLocations::portable(QStringLiteral(VANTREL_DATA)).scriptChecker);
    }
    const QString text = QString::fromUtf8(readCollectionFile(name));
    // findScripts splits the page into script pieces, and each file must have at least one.
    const std::vector<ScriptPiece> pieces = findScripts(text);
    QVERIFY2(!pieces.empty(), "no script found");
    const ScriptCheckReply reply = m_engine->checkNow(pieces);
    // One result per piece is required; otherwise unavailableReason says why the checker gave
    // none.
    QVERIFY2(reply.results && reply.results->size() == pieces.size(),
             qPrintable(m_engine->unavailableReason()));
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::optional<ScriptError>& error = (*reply.results)[i];
        if (error) {
            // pageOffsetOf turns the error into an offset in the page, which lineAt turns into a
            // line.
            const qsizetype at = pageOffsetOf(pieces[i], *error);
            QFAIL(qPrintable(
                QStringLiteral("%1:%2: %3").arg(name).arg(lineAt(text, at)).arg(error->message)));
        }
    }
}

void TestCollection::helpListsEveryTitle()
{
    const HelpFile help = loadHelpFile(QStringLiteral(VANTREL_DATA "/QVTJS.HLP"));
    QVERIFY(!help.error);
    std::optional<HelpTopic> topic;
    // If several topics share this title, the last one wins.
    for (int number : help.numbers()) {
        if (help.topic(number)->title == QLatin1String("The Snippet Collection"))
            topic = help.topic(number);
    }
    QVERIFY(topic);
    for (const QString& name : collectionFileNames()) {
        const QString title = titleOf(readCollectionFile(name));
        // Each title must appear as a line "- " followed by the title.
        QVERIFY2(topic->lines.contains("- " + title), qPrintable(title));
    }
}

void TestCollection::cleanupTestCase()
{
    // Releases the engine before the test object is torn down.
    m_engine.reset();
}

QTEST_MAIN(TestCollection)
#include "tst_collection.moc"
