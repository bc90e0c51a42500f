/*
 * Predicts and checks what the vantrel program prints from its command line. Model::expected turns
 * an argument list into the standard output, standard error and exit status the program should
 * give, built from the model's listed snippets, the snippet folder's problem and the library file.
 * Walker::commandLine chooses one of several argument lists from its number and runs a copy of the
 * program in the executable folder with QProcess. It then asks the model for the same argument
 * list and records every difference in one expectation. The copy exists only while the program
 * runs, and the folder's permissions are set back on both sides of the run.
 */
#include "engines/node/scriptengine.h"
#include "library.h"
#include "model.h"
#include "tables.h"
#include "walker.h"

#include <QProcess>

#include <sys/stat.h>

namespace walk {

namespace {

/// A name that is not UTF-8, byte by byte: the walk's such names hold no
/// valid sequence beyond ASCII, so each byte from 80 on is one \xNN.
QString terminalBytes(const QByteArray& name)
{
    QString out;
    for (const char byte : name) {
        // Bytes from 0x80 on become a lowercase two-digit escape, so a byte 0xE9 is written as
        // \xe9; each ASCII byte goes through terminalQuoted by itself.
        if (uchar(byte) >= 0x80)
            out += QStringLiteral("\\x%1").arg(uint(uchar(byte)), 2, 16, QLatin1Char('0'));
        else
            out += terminalQuoted(QString(QLatin1Char(byte)));
    }
    return out;
}

// Every text the command line gives, in one place.

QByteArray report(const QString& line)
{
    // The whole line is quoted for the terminal, then given the "vantrel: " prefix and one
    // newline.
    return "vantrel: " + terminalQuoted(line).toUtf8() + '\n';
}

// Gives one tab-separated line: the source, then the place, then the title. For a library snippet
// the place is its slot number; for any other source it is the file name.
QByteArray listLine(const Model::Listed& snippet, bool quoteNameBytes)
{
    QString place = QString::number(snippet.slot);
    if (snippet.source != QLatin1String("library")) {
        // nameText falls back to Windows-1252 when UTF-8 decoding fails, so the two texts agree
        // only when the name is valid UTF-8.
        const bool utf8 = nameText(snippet.fileName) == QString::fromUtf8(snippet.fileName);
        // The byte-by-byte spelling is used only when the name is not UTF-8 and the expectation
        // says the program quotes name bytes.
        place = !utf8 && quoteNameBytes ? terminalBytes(snippet.fileName)
                                        : terminalQuoted(nameText(snippet.fileName));
    }
    return (snippet.source + QLatin1Char('\t') + place + QLatin1Char('\t') +
            terminalQuoted(snippet.title) + QLatin1Char('\n'))
        .toUtf8();
}

QString noSlot(int slot)
{
    return QStringLiteral("no snippet in slot %1 of the library").arg(slot);
}

QString noTitle(const QString& title)
{
    return QStringLiteral("no snippet is titled \"%1\" (vantrel --list lists them)").arg(title);
}

// The print branch follows this report with one listLine per match, on standard error.
QString manyTitled(qsizetype count, const QString& title)
{
    return QStringLiteral("%1 snippets are titled \"%2\"; print one by its slot, its file's "
                          "name or own:TITLE, or rename the others:")
        .arg(count)
        .arg(title);
}

QString unknownOption(const QString& option)
{
    return QStringLiteral("Unknown option '%1'.").arg(option);
}

QString unexpectedArgument(const QString& argument)
{
    return QStringLiteral("unexpected argument \"%1\"").arg(argument);
}

QString conflict(const QString& first, const QString& second)
{
    return QStringLiteral("%1 and %2 cannot be given together; give one of them")
        .arg(first, second);
}

/// The check of the walk library: it loads; node finds slot 4's syntax error.
QByteArray checkReport(const QString& library)
{
    const QByteArray bytes = library::fileBytes();
    // The line of the error is found from the first "var = 1;" in the library's bytes; the column
    // is always given as 5.
    const qsizetype at = bytes.indexOf("var = 1;");
    // CR LF and a lone CR end a line of the library; a lone LF stays inside one.
    const int line = int(bytes.first(at).count('\r')) + 1;
    QStringList filled;
    // A slot counts as filled when its title is not null, and only slots 1 to 50 are checked.
    for (int n = 1; n <= 50; ++n) {
        if (!library::slotTitle(n).isNull())
            filled << QString::number(n);
    }
    const QString path = terminalQuoted(library);
    return QStringLiteral("%1: loads; %2 of 50 slots filled: %3\n"
                          "%1:%4:5: slot 4: error: SyntaxError: Unexpected token '='\n")
        .arg(path)
        .arg(filled.size())
        .arg(filled.join(QStringLiteral(", ")))
        .arg(line)
        .toUtf8();
}

// Any argument that starts with "--" and is not in this list is refused before anything else is
// looked at.
const QStringList knownOptions = {"--list", "--print", "--check", "--strict"};

} // namespace

Model::CommandLine Model::commandLine(const QStringList& arguments)
{
    CommandLine run = expected(arguments);
    // When makeMistake answers true for ExitStatus, an expected failure status of 1 becomes 0.
    if (run.status == 1 && makeMistake(Mistake::ExitStatus))
        run.status = 0;
    return run;
}

// The checks run in a fixed order: unknown option, then conflicting options, then extra positional
// arguments, then list, print and check.
Model::CommandLine Model::expected(const QStringList& arguments)
{
    for (const QString& argument : arguments) {
        // Only the first unknown option in argument order is reported, with its dashes dropped:
        // "--foo" gives "Unknown option 'foo'.".
        if (argument.startsWith(QLatin1String("--")) && !knownOptions.contains(argument))
            return {{}, report(unknownOption(argument.mid(2))), 1};
    }
    const qsizetype print = arguments.indexOf(QStringLiteral("--print"));
    const bool list = arguments.contains(QStringLiteral("--list"));
    const bool check = arguments.contains(QStringLiteral("--check"));
    // This refusal applies only when the expectation refuses conflicts. When --check and --print
    // both come with --list, the --check message is the one reported.
    if (list && (check || print >= 0) && expect.conflictingOptionsRefused)
        return {{},
                report(check ? conflict(QStringLiteral("--check"), QStringLiteral("--list"))
                             : conflict(QStringLiteral("--list"), QStringLiteral("--print"))),
                1};
    QStringList positional;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        // The word after --print is the value of --print, not a positional argument.
        if (!arguments[i].startsWith(QLatin1String("--")) && i != print + 1)
            positional << arguments[i];
    }
    // --check allows one positional argument and every other mode allows none. So "--list extra"
    // is refused with the message naming "extra", the last positional argument.
    if (positional.size() > (check ? 1 : 0))
        return {{}, report(unexpectedArgument(positional.last())), 1};

    CommandLine run;
    const QList<Listed> all = listed(false);
    const QString problem = snippetFolderProblem();
    if (list) {
        for (const Listed& snippet : all) {
            run.out += listLine(snippet, expect.listQuotesNameBytes);
            // Records in reached that a name that is not UTF-8 was listed.
            if (nameText(snippet.fileName) != QString::fromUtf8(snippet.fileName))
                reached.insert(QStringLiteral("name not UTF-8 listed"));
        }
        if (makeMistake(Mistake::ListLine))
            run.out.chop(run.out.size() - run.out.lastIndexOf('\n', -2) - 1);
        // A snippet folder problem does not stop the listing: it is reported on standard error and
        // makes the status 1.
        run.err = problem.isEmpty() ? QByteArray() : report(problem);
        run.status = problem.isEmpty() ? 0 : 1;
        return run;
    }
    if (print >= 0) {
        const QString which = arguments.value(print + 1);
        bool number = false;
        const int slot = which.toInt(&number);
        // Only the plain decimal form of 1 to 50 selects a slot. "7" is a slot, but "07", "+7" and
        // "51" fail the round trip and are looked up as titles.
        const bool bySlot = number && slot >= 1 && slot <= 50 && which == QString::number(slot);
        QList<Listed> found;
        for (const Listed& snippet : all) {
            // A slot matches library snippets only, while a title matches snippets from any
            // source, so a title can find several.
            if (bySlot ? snippet.source == QLatin1String("library") && snippet.slot == slot
                       : snippet.title == which)
                found << snippet;
        }
        // Each source's problem is told before the answer.
        run.err = problem.isEmpty() ? QByteArray() : report(problem);
        // The status stays 1 unless exactly one snippet is found.
        run.status = 1;
        if (found.isEmpty()) {
            run.err += report(bySlot ? noSlot(slot) : noTitle(which));
        } else if (found.size() > 1) {
            run.err += report(manyTitled(found.size(), which));
            for (const Listed& snippet : found)
                run.err += listLine(snippet, expect.listQuotesNameBytes);
        } else {
            run.out = found.first().bytes;
            // When makeMistake answers true for PrintByte, the lowest bit of the first byte is
            // flipped; empty output is left alone.
            if (!run.out.isEmpty() && makeMistake(Mistake::PrintByte))
                run.out[0] = char(run.out[0] ^ 1);
            // Found, it is given whatever else could not be read.
            run.status = 0;
            reached.insert(QStringLiteral("snippet printed"));
        }
        return run;
    }
    // With neither --list nor --print, the result is the check report, which also covers an empty
    // argument list. --strict changes only the status to 1, not the text.
    run.out = checkReport(libraryFile);
    run.status = arguments.contains(QStringLiteral("--strict")) ? 1 : 0;
    return run;
}

void Walker::commandLine(quint32 arg)
{
    using namespace tables;
    QStringList arguments;
    // Bits from 4 up, taken modulo 64, pick the entry inside a table. The switch itself is chosen
    // by the whole number modulo the count of command lines.
    const quint32 which = (arg >> 4) % 64;
    switch (arg % commandLines.size()) {
    case 0:
        arguments = {QStringLiteral("--list")};
        break;
    case 1:
        arguments = {QStringLiteral("--print"),
                     QLatin1String(printSlots[which % printSlots.size()])};
        break;
    case 2: {
        // Half the time one whose bytes are not UTF-8, where there is one.
        QString name = pickSnippet(which);
        // When which is odd, every snippet whose bytes do not survive a UTF-8 round trip replaces
        // the name, so the last such snippet in the container's order is the one used.
        for (const auto& [fileName, snippet] : m_model.snippets) {
            if (which % 2 && QString::fromUtf8(snippet.bytes).toUtf8() != snippet.bytes)
                name = fileName;
        }
        // With no name, the title "walknothing" is printed.
        arguments = {QStringLiteral("--print"), name.isEmpty() ? QStringLiteral("walknothing")
                                                               : m_model.snippets.at(name).title};
        break;
    }
    case 3:
        arguments = {QStringLiteral("--print"),
                     QString::fromUtf16(shippedTitles[which % shippedTitles.size()])};
        break;
    case 4:
        arguments = {QStringLiteral("--check")};
        break;
    case 5:
        arguments = {QStringLiteral("--check"), QStringLiteral("--strict")};
        break;
    case 6:
        arguments = {QString::fromUtf8(unknownOptions[which % unknownOptions.size()])};
        break;
    case 7:
        arguments = {QStringLiteral("--list"), QStringLiteral("extra")};
        break;
    case 8:
        arguments = {QStringLiteral("--list"), QStringLiteral("--check")};
        break;
    default:
        arguments = {QStringLiteral("--print"), QStringLiteral("Blanks"), QStringLiteral("--list")};
        break;
    }
    // The check's script stage needs node, and says so where there is none.
    if (arguments.first() == QLatin1String("--check") &&
        vantrel::ScriptEngine::findProgram().isEmpty()) {
        m_skipped = true;
        return;
    }

    // The program's own executable where a Vantrel of this layout has it,
    // there only while it runs: the walker's own change, as in a writable folder.
    const QString program = m_executableFolder + QStringLiteral("/vantrel");
    const QByteArray folder = QFile::encodeName(m_executableFolder);
    ::chmod(folder.constData(), 0755);
    const bool copied = QFile::copy(QStringLiteral(VANTREL_PROGRAM), program) &&
                        QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner);
    // The read-only mode is put back only when the model says the program folder is read-only and
    // this is that folder; the same is done after the run.
    if (m_model.folderReadOnly && m_executableFolder == m_model.programFolder)
        ::chmod(folder.constData(), 0555);
    if (!copied) {
        fail(QStringLiteral("command line"),
             QStringLiteral("the program could not be copied to %1").arg(program));
        return;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (m_options.installed) {
        environment.insert(QStringLiteral("HOME"), m_folders.home);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), QFileInfo(m_folders.appData).path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QFileInfo(m_folders.config).path());
        environment.insert(QStringLiteral("XDG_DOCUMENTS_DIR"), m_folders.documents);
    }
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // Waits up to 120000 ms. Output is still read when the program has not finished.
    const bool finished = process.waitForFinished(120000);
    const QByteArray out = process.readAllStandardOutput();
    const QByteArray err = process.readAllStandardError();
    // A crash gives -1 so it can never equal a model status.
    const int status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    ::chmod(folder.constData(), 0755);
    QFile::remove(program);
    if (m_model.folderReadOnly && m_executableFolder == m_model.programFolder)
        ::chmod(folder.constData(), 0555);

    // The model is asked only after the run, with the same arguments, so its reached marks and
    // mistakes come from this command line.
    const Model::CommandLine wanted = m_model.commandLine(arguments);
    QStringList differences;
    // A run that did not finish always counts as a difference and is shown as "none".
    if (!finished || status != wanted.status)
        differences << QStringLiteral("exit status %1, the model says %2")
                           .arg(finished ? QString::number(status) : QStringLiteral("none"))
                           .arg(wanted.status);
    auto compare = [&](const char* what, const QByteArray& got, const QByteArray& expected) {
        if (got == expected)
            return;
        qsizetype at = 0;
        while (at < got.size() && at < expected.size() && got[at] == expected[at])
            ++at;
        // The shown part starts up to 20 bytes before the first differing byte. A difference at
        // byte 35 is shown from 15, and one at byte 5 from 0; Latin-1 decoding shows each byte as
        // one character.
        const qsizetype from = std::max<qsizetype>(0, at - 20);
        differences << QStringLiteral("%1 from byte %2 is \"%3\", the model says \"%4\"")
                           .arg(QLatin1String(what))
                           .arg(from)
                           .arg(quoted(QString::fromLatin1(got.mid(from))),
                                quoted(QString::fromLatin1(expected.mid(from))));
    };
    compare("standard output", out, wanted.out);
    compare("standard error", err, wanted.err);
    // All differences go into one expectation, joined by "; ".
    expect(
        differences.isEmpty(), QStringLiteral("command line"),
        QStringLiteral("vantrel %1: %2")
            .arg(quoted(arguments.join(QLatin1Char(' '))), differences.join(QStringLiteral("; "))));
}

} // namespace walk
