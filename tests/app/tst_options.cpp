// Reading the command line, in process: what each line asks for, and the
// mistakes that are refused before anything is read or started.
#include "app/commandline/options.h"

#include <QtTest>

using vantrel::Arguments;
using vantrel::CommandLineRequest;
using Action = CommandLineRequest::Action;

// Lets Action serve as a data column and be read with QFETCH.
Q_DECLARE_METATYPE(Action)

namespace {

// Puts the program name in front, since the parser expects it first: L{"--check"} becomes
// {"vantrel", "--check"}.
Arguments line(const QList<QByteArray>& given)
{
    return Arguments(QList<QByteArray>{"vantrel"} + given);
}

} // namespace

class TestOptions : public QObject
{
    Q_OBJECT
private slots:
    void requests_data();
    void requests();
    void bytesAsGiven_data();
    void bytesAsGiven();
    void window_data();
    void window();
};

void TestOptions::requests_data()
{
    QTest::addColumn<QList<QByteArray>>("given");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("problem");
    // Three characters, each its letter when set and '-' when not; "c--" is what a plain --check
    // gives. Only compared on Check rows.
    QTest::addColumn<QString>("engines"); // chromium, firefox, labelled
    QTest::addColumn<bool>("strict");
    QTest::addColumn<bool>("run");

    using L = QList<QByteArray>;
    QTest::newRow("nothing") << L{} << Action::StartWindow << ""
                             << "c--" << false << false;
    QTest::newRow("help") << L{"--help"} << Action::Help << ""
                          << "c--" << false << false;
    // -h among options that would conflict still gives Help with no problem text.
    QTest::newRow("help wins over a conflict") << L{"--check", "--list", "-h"} << Action::Help << ""
                                               << "c--" << false << false;
    QTest::newRow("version") << L{"--version"} << Action::ToolkitAnswer << ""
                             << "c--" << false << false;
    QTest::newRow("check") << L{"--check"} << Action::Check << ""
                           << "c--" << false << false;
    // --engine=all sets chromium, firefox and labelled; --strict and --run set their own flags.
    QTest::newRow("strict run, all engines")
        << L{"--engine=all", "--check", "--run", "--strict"} << Action::Check << ""
        << "cfl" << true << true;
    // Naming a single engine still sets labelled: firefox gives "-fl", chromium below gives "c-l".
    QTest::newRow("firefox alone")
        << L{"--check", "--run", "--engine", "firefox"} << Action::Check << ""
        << "-fl" << false << true;
    QTest::newRow("chromium named")
        << L{"--check", "--run", "--engine", "chromium"} << Action::Check << ""
        << "c-l" << false << true;
    QTest::newRow("list") << L{"--list"} << Action::List << ""
                          << "c--" << false << false;
    QTest::newRow("print") << L{"--print", "7"} << Action::Print << ""
                           << "c--" << false << false;
    // The problem quotes the option without its leading dashes.
    QTest::newRow("unknown option") << L{"--chek"} << Action::Refuse << "Unknown option 'chek'."
                                    << "c--" << false << false;
    // The unprintable byte is written escaped in the problem text rather than passed through.
    QTest::newRow("unknown option quoted")
        << L{"--\x1b[31m"} << Action::Refuse << "Unknown option '\\x1b[31m'."
        << "c--" << false << false;
    // --print is given first, yet the message names --check first.
    QTest::newRow("two modes") << L{"--print", "1", "--check"} << Action::Refuse
                               << "--check and --print cannot be given together; give one of them"
                               << "c--" << false << false;
    QTest::newRow("print twice") << L{"--print", "1", "--print", "2"} << Action::Refuse
                                 << "--print prints one snippet; give it once"
                                 << "c--" << false << false;
    QTest::newRow("strict alone") << L{"--strict"} << Action::Refuse
                                  << "--strict goes only with --check"
                                  << "c--" << false << false;
    // --engine needs --run as well as --check.
    QTest::newRow("engine without run") << L{"--check", "--engine", "all"} << Action::Refuse
                                        << "--engine goes only with --check --run"
                                        << "c--" << false << false;
    QTest::newRow("unknown engine")
        << L{"--check", "--run", "--engine", "lynx"} << Action::Refuse
        << "unknown engine \"lynx\" for --engine: chromium, firefox or all"
        << "c--" << false << false;
    QTest::newRow("save") << L{"--save", "T", "page.htm"} << Action::Save << ""
                          << "c--" << false << false;
    // --save takes a title and at most one file; a second file is refused as an extra argument.
    QTest::newRow("save, two files")
        << L{"--save", "T", "a.htm", "b.htm"} << Action::Refuse << "unexpected argument \"b.htm\""
        << "c--" << false << false;
    QTest::newRow("replace alone")
        << L{"--replace"} << Action::Refuse
        << "--replace goes only with --save, --import-snippets or --export-snippets"
        << "c--" << false << false;
    QTest::newRow("all alone") << L{"--all", "--list"} << Action::Refuse
                               << "--all goes only with --export-snippets"
                               << "c--" << false << false;
    QTest::newRow("export json") << L{"--export-snippets", "json", "--all"} << Action::Export << ""
                                 << "c--" << false << false;
    QTest::newRow("export, unknown format")
        << L{"--export-snippets", "xml"} << Action::Refuse
        << "unknown format \"xml\" for --export-snippets: json or folder"
        << "c--" << false << false;
    // "-" is not accepted as the folder to export into.
    QTest::newRow("export folder without a folder")
        << L{"--export-snippets", "folder", "-"} << Action::Refuse
        << "--export-snippets folder needs the folder to write into"
        << "c--" << false << false;
    QTest::newRow("import and save")
        << L{"--import-snippets", "a.json", "--save", "T"} << Action::Refuse
        << "--save and --import-snippets cannot be given together; "
           "give one of them"
        << "c--" << false << false;
    QTest::newRow("a file without --check")
        << L{"lib.hlp"} << Action::Refuse << "unexpected argument \"lib.hlp\""
        << "c--" << false << false;
    // Two paths are accepted, one holding a control byte; only the action and an empty problem are
    // checked here.
    QTest::newRow("two paths") << L{"--check", "a.hlp", "b\x07.hlp"} << Action::Check << ""
                               << "c--" << false << false;
    QTest::newRow("recursive without --check")
        << L{"--recursive", "pages"} << Action::Refuse << "--recursive goes only with --check"
        << "c--" << false << false;
}

void TestOptions::requests()
{
    QFETCH(QList<QByteArray>, given);
    QFETCH(Action, action);
    QFETCH(QString, problem);
    QFETCH(QString, engines);
    QFETCH(bool, strict);
    QFETCH(bool, run);
    // problem is empty for every accepted row. The engine and flag comparisons below are made only
    // for Check.
    const CommandLineRequest request = vantrel::parseCommandLine(line(given));
    QCOMPARE(request.action, action);
    QCOMPARE(request.problem, problem);
    if (action != Action::Check)
        return;
    // Built from the three flags; chromium off with firefox and labelled on gives "-fl".
    const QString got = QString(request.engines.chromium ? u'c' : u'-') +
                        (request.engines.firefox ? u'f' : u'-') +
                        (request.engines.labelled ? u'l' : u'-');
    QCOMPARE(got, engines);
    QCOMPARE(request.strict, strict);
    QCOMPARE(request.run, run);
}

void TestOptions::bytesAsGiven_data()
{
    QTest::addColumn<QList<QByteArray>>("given");
    QTest::addColumn<bool>("hasFile");
    QTest::addColumn<QByteArray>("bytes");

    using L = QList<QByteArray>;
    // --check with no name leaves paths empty, which stands for the default library.
    QTest::newRow("default library") << L{"--check"} << false << QByteArray();
    // An empty name is a name: it is reported as not found, not read as the default.
    QTest::newRow("empty name") << L{"--check", ""} << true << QByteArray();
    // Bytes that are not UTF-8 are kept exactly as given, not decoded or replaced.
    QTest::newRow("not UTF-8") << L{"--check", "lib\xff\xfe.hlp"} << true
                               << QByteArray("lib\xff\xfe.hlp");
    // For --print only printed is compared; hasFile is not looked at.
    QTest::newRow("print, not UTF-8")
        << L{"--print", "T\xe9l\xe9"} << false << QByteArray("T\xe9l\xe9");
    // The "=" form splits at the first '=', so the title is "\xff title".
    QTest::newRow("print with =") << L{"--print=\xff title"} << false << QByteArray("\xff title");
    QTest::newRow("save's file, not UTF-8")
        << L{"--save", "T", "p\xff.htm"} << true << QByteArray("p\xff.htm");
    // "-" is standard input, so file has no value.
    QTest::newRow("save from standard input") << L{"--save", "T", "-"} << false << QByteArray();
    QTest::newRow("import's file, not UTF-8")
        << L{"--import-snippets", "s\xff.json"} << true << QByteArray("s\xff.json");
}

void TestOptions::bytesAsGiven()
{
    QFETCH(QList<QByteArray>, given);
    QFETCH(bool, hasFile);
    QFETCH(QByteArray, bytes);
    const CommandLineRequest request = vantrel::parseCommandLine(line(given));
    // Print rows check printed only, Save and Import rows the optional file; every other row must
    // be Check, with the name as its first path.
    if (request.action == Action::Print) {
        QCOMPARE(request.printed, bytes);
        return;
    }
    if (request.action == Action::Save || request.action == Action::Import) {
        QCOMPARE(request.file.has_value(), hasFile);
        if (hasFile)
            QCOMPARE(*request.file, bytes);
        return;
    }
    QCOMPARE(request.action, Action::Check);
    QCOMPARE(!request.paths.isEmpty(), hasFile);
    if (hasFile)
        QCOMPARE(request.paths.constFirst(), bytes);
}

void TestOptions::window_data()
{
    QTest::addColumn<QList<QByteArray>>("given");
    // True when the command line is answered without a window being started.
    QTest::addColumn<bool>("withoutWindow");

    using L = QList<QByteArray>;
    QTest::newRow("nothing") << L{} << false;
    // The toolkit's own options, separate or with "=", leave the window to start.
    QTest::newRow("the toolkit's style") << L{"-style", "fusion"} << false;
    QTest::newRow("the toolkit's platform=") << L{"-platform=offscreen"} << false;
    QTest::newRow("a mistake among the toolkit's")
        << L{"-style", "fusion", "--chek"} << false; // answered once the toolkit took its own
    QTest::newRow("a mistake") << L{"--chek"} << true;
    // A one-dash option that is not the toolkit's is answered without a window, as is any mistake.
    QTest::newRow("one dash, not the toolkit's") << L{"-x"} << true;
    QTest::newRow("a file") << L{"lib.hlp"} << true;
    QTest::newRow("check") << L{"--check"} << true;
    QTest::newRow("strict alone") << L{"--strict"} << true;
    // --help-all is answered without a window as well.
    QTest::newRow("help-all") << L{"--help-all"} << true;
}

void TestOptions::window()
{
    QFETCH(QList<QByteArray>, given);
    QFETCH(bool, withoutWindow);
    // Decided from the raw line alone, before any application object exists.
    QCOMPARE(vantrel::answersWithoutWindow(line(given)), withoutWindow);
}

// QTEST_APPLESS_MAIN creates no application object, which is all that parsing needs.
QTEST_APPLESS_MAIN(TestOptions)
#include "tst_options.moc"
