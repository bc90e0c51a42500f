/*
 * Installs the built program once into a temporary prefix with blanks in its path. The cases then
 * check the installed tree, the package metadata and the shipped collection, and run the installed
 * program with a home and XDG folders of the test's own. initTestCase must run first: it sets
 * m_prefix, creates the user folders and points this process's environment at them, and every
 * later case relies on that. runInstalled starts the program as a child with an offscreen
 * platform. userFilesLandInUserFolders instead drives Form1 in process through FakeServices.
 * snapshot is taken before and after runs to show that nothing under the prefix changed.
 */
#include "core/files/filelocations.h"
#include "fakeservices.h"
#include "ui/windows/form1.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using vantrel::FileLocations;

namespace {

/// Every file and folder under root with its size and time, to see that a
/// run wrote nothing there.
QStringList snapshot(const QString& root)
{
    QStringList entries;
    // Hidden and System entries are included so dot files and special files count too;
    // NoDotAndDotDot leaves out the . and .. entries of each folder.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // Path, size and modification time in milliseconds. A file rewritten with the same size
        // still differs from before if its time moved.
        entries += QStringLiteral("%1 %2 %3")
                       .arg(info.filePath())
                       .arg(info.size())
                       .arg(info.lastModified().toMSecsSinceEpoch());
    }
    // Iteration order is not fixed, so the list is sorted; two snapshots of an unchanged tree then
    // compare equal.
    entries.sort();
    return entries;
}

// Builds a library with one filled slot and CRLF line ends: the header line, a title, the slot
// number, then the start marker, the body "my own" and the end marker. With slot 7 the --check
// summary expects "1 of 50 slots filled: 7". The markers are copied by data() and size(), so no
// terminating null is needed.
QByteArray oneSlotLibrary(int slot)
{
    return "Mine\r\nTitle\r\n" + QByteArray::number(slot) + "\r\n" +
           QByteArray(vantrel::libraryStartMarker.data(), vantrel::libraryStartMarker.size()) +
           "\r\nmy own\r\n" +
           QByteArray(vantrel::libraryEndMarker.data(), vantrel::libraryEndMarker.size()) + "\r\n";
}

// Makes the parent folders first and ignores mkpath's result; a failure there shows up as a failed
// open. Returns true only if the file opened and every byte was written.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

/// Installs the build into a temporary prefix and uses it as a user would,
/// with a home and XDG folders of the test's own.
class TestInstall : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void layout_data();
    void layout();
    void validatorsAcceptTheDesktopFiles_data();
    void validatorsAcceptTheDesktopFiles();
    void installedProgramStartsAndWritesNothingUnderThePrefix();
    void packageFollowsDebianRules();
    void collectionIsShippedWhole_data();
    void collectionIsShippedWhole();
    void userLibraryOverridesTheShippedOne_data();
    void userLibraryOverridesTheShippedOne();
    void userFilesLandInUserFolders_data();
    void userFilesLandInUserFolders();

private:
    // Outcome of one child run. status stays -1 when the run timed out or did not exit normally,
    // and out and err are then empty or partial.
    struct Result
    {
        int status = -1;
        QString out;
        QString err;
    };
    Result runInstalled(const QString& program, const QStringList& arguments,
                        const QStringList& extraEnvironment = {}) const;
    // The user's folders all sit in m_user, which is removed with the test object.
    QString home() const { return m_user.filePath("home"); }
    QString dataHome() const { return m_user.filePath("data"); }

    QTemporaryDir m_prefixDir;
    // Folder inside m_prefixDir that the install creates; set in initTestCase and used by every
    // case afterwards.
    QString m_prefix;
    // Holds home, data, config, cache and runtime, which initTestCase creates.
    QTemporaryDir m_user;
};

void TestInstall::initTestCase()
{
    QVERIFY(m_prefixDir.isValid() && m_user.isValid());
    // The blanks in the folder name make any unquoted path in the install or the program fail
    // here.
    m_prefix = m_prefixDir.filePath("prefix with blanks");
    QProcess install;
    // Merged channels let one readAll give both outputs as the failure message.
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(VANTREL_CMAKE),
                  {"--install", QStringLiteral(VANTREL_BUILD_DIR), "--prefix", m_prefix});
    // A two-minute limit for the whole install.
    QVERIFY(install.waitForFinished(120000));
    QVERIFY2(install.exitCode() == 0, install.readAll().constData());

    for (const char* folder : {"home", "data", "config", "cache"})
        QVERIFY(QDir(m_user.path()).mkpath(QLatin1String(folder)));
    // mkdir rather than mkpath, then owner-only permissions: the XDG base directory rules ask for
    // a runtime folder with mode 0700.
    QVERIFY(QDir(m_user.path()).mkdir("runtime"));
    QFile::setPermissions(m_user.filePath("runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The same folders for this process, for the in-process cases.
    qputenv("HOME", home().toLocal8Bit());
    qputenv("XDG_DATA_HOME", dataHome().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", m_user.filePath("config").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", m_user.filePath("cache").toLocal8Bit());
}

TestInstall::Result TestInstall::runInstalled(const QString& program, const QStringList& arguments,
                                              const QStringList& extraEnvironment) const
{
    QProcess process;
    // Starts from the real environment, so PATH and the rest stay, and only the user folders and
    // the platform are replaced.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home());
    env.insert("XDG_DATA_HOME", dataHome());
    env.insert("XDG_CONFIG_HOME", m_user.filePath("config"));
    env.insert("XDG_CACHE_HOME", m_user.filePath("cache"));
    env.insert("XDG_RUNTIME_DIR", m_user.filePath("runtime"));
    // The offscreen platform lets the program start its window with no display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // Each setting is split at its first '='; section('=', 1) keeps the rest, further '=' signs
    // included. "VANTREL_QUIT_AFTER_START=1" becomes name VANTREL_QUIT_AFTER_START, value 1.
    for (const QString& setting : extraEnvironment)
        env.insert(setting.section('=', 0, 0), setting.section('=', 1));
    process.setProcessEnvironment(env);
    // The child's working folder is the user area, so a relative path it writes to lands there and
    // not in the prefix or the build tree.
    process.setWorkingDirectory(m_user.path());
    process.start(program, arguments);
    Result result;
    // After a minute the child is killed and waited for, and the default Result with status -1 is
    // returned.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    // A crash also gives -1, so a caller cannot tell a crash from a timeout, only either of them
    // from a normal exit.
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

void TestInstall::layout_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("iconSize"); // 0: not a PNG icon

    // Paths are relative to the prefix. Each row needs a non-empty file there.
    QTest::newRow("program") << "bin/vantrel" << 0;
    QTest::newRow("library") << "share/vantrel/qvtmain.hlp" << 0;
    QTest::newRow("help") << "share/vantrel/QVTJS.HLP" << 0;
    QTest::newRow("script checker") << "share/vantrel/scriptcheck.cjs" << 0;
    QTest::newRow("desktop entry") << "share/applications/example.vantrel.Vantrel.desktop" << 0;
    QTest::newRow("metainfo") << "share/metainfo/example.vantrel.Vantrel.metainfo.xml" << 0;
    QTest::newRow("scalable icon")
        << "share/icons/hicolor/scalable/apps/example.vantrel.Vantrel.svg" << 0;
    QTest::newRow("licence") << "share/doc/vantrel/copyright" << 0;
    QTest::newRow("manual page") << "share/man/man1/vantrel.1.gz" << 0;
    // One row per PNG size, both %1 taking the same number: 48 gives
    // share/icons/hicolor/48x48/apps/…png and an expected QSize(48, 48).
    for (int size : {16, 48, 128, 256}) {
        QTest::addRow("icon %d", size)
            << QStringLiteral("share/icons/hicolor/%1x%1/apps/example.vantrel.Vantrel.png")
                   .arg(size)
            << size;
    }
}

void TestInstall::layout()
{
    QFETCH(QString, file);
    QFETCH(int, iconSize);

    const QFileInfo info(m_prefix + '/' + file);
    // The path is the failure message, so a missing file is named.
    QVERIFY2(info.isFile() && info.size() > 0, qPrintable(info.filePath()));
    // Only the PNG rows, whose size is read from the image header, are checked for pixel size.
    if (iconSize > 0)
        QCOMPARE(QImageReader(info.filePath()).size(), QSize(iconSize, iconSize));
    // Nothing beside the program: that would make it portable.
    QVERIFY(!QFile::exists(m_prefix + "/bin/qvtmain.hlp"));
}

void TestInstall::validatorsAcceptTheDesktopFiles_data()
{
    QTest::addColumn<QString>("validator");
    QTest::addColumn<QStringList>("arguments");

    // initTestCase runs before the data functions, so m_prefix is already set here.
    QTest::newRow("desktop entry")
        << "desktop-file-validate"
        << QStringList{m_prefix + "/share/applications/example.vantrel.Vantrel.desktop"};
    QTest::newRow("AppStream")
        << "appstreamcli"
        << QStringList{"validate", "--no-net",
                       m_prefix + "/share/metainfo/example.vantrel.Vantrel.metainfo.xml"};
}

void TestInstall::validatorsAcceptTheDesktopFiles()
{
    QFETCH(QString, validator);
    QFETCH(QStringList, arguments);

    // findExecutable searches PATH. A missing tool fails the case rather than skipping it.
    const QString program = QStandardPaths::findExecutable(validator);
    QVERIFY2(!program.isEmpty(),
             qPrintable(validator + " is missing: tools/install-deps.sh installs it"));
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    QVERIFY(process.waitForFinished(60000));
    // Exit code 0 is the validator's acceptance; its merged output is the failure message.
    QVERIFY2(process.exitCode() == 0, process.readAll().constData());
}

void TestInstall::packageFollowsDebianRules()
{
    // What the .deb declares: the platform plugin it cannot start without,
    // and what it works better with.
    QFile config(QStringLiteral(VANTREL_BUILD_DIR "/CPackConfig.cmake"));
    // CPackConfig.cmake is generated in the build folder. The checks below match whole set()
    // lines, so any change in spacing or order of the listed packages fails them.
    QVERIFY(config.open(QIODevice::ReadOnly));
    const QByteArray cpack = config.readAll();
    QVERIFY(cpack.contains("set(CPACK_DEBIAN_PACKAGE_DEPENDS \"qt6-qpa-plugins\")"));
    QVERIFY(cpack.contains("set(CPACK_DEBIAN_PACKAGE_RECOMMENDS \"qt6-wayland, "
                           "chromium | firefox-esr | www-browser, nodejs\")"));

    // The copyright file in Debian's machine-readable form.
    QFile copyright(m_prefix + "/share/doc/vantrel/copyright");
    QVERIFY(copyright.open(QIODevice::ReadOnly));
    const QByteArray text = copyright.readAll();
    QVERIFY(text.startsWith(
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"));
    QVERIFY(text.contains("\nFiles: *\n"));
    QVERIFY(text.contains("\nLicense: Expat\n Permission is hereby granted"));

    // Built hardened: relocations bound at start, fortified functions.
    if (!VANTREL_HARDENED)
        return;
    const QString readelf = QStandardPaths::findExecutable("readelf");
    QVERIFY2(!readelf.isEmpty(), "readelf is missing (Debian package binutils)");
    QProcess dynamic;
    // --dynamic shows the dynamic section, where BIND_NOW appears; --dyn-syms lists the imported
    // symbols, where the fortified "_chk" variants appear; --wide keeps long names whole.
    dynamic.start(readelf, {"--dynamic", "--dyn-syms", "--wide", m_prefix + "/bin/vantrel"});
    QVERIFY(dynamic.waitForFinished(60000));
    const QByteArray elf = dynamic.readAllStandardOutput();
    QVERIFY2(elf.contains("BIND_NOW"), elf.left(2000).constData());
    // The fortified symbols are required only when the build sets VANTREL_FORTIFIED.
    QVERIFY(!VANTREL_FORTIFIED || elf.contains("_chk@"));
}

void TestInstall::collectionIsShippedWhole_data()
{
    QTest::addColumn<QString>("component"); // empty: the installed layout
    QTest::addColumn<QString>("folder");    // under the prefix; absolute for the build's

    QTest::newRow("installed") << QString() << "share/vantrel/collection";
    QTest::newRow("portable archive") << "portable"
                                      << "collection";
    // An absolute folder, so the root chosen below is ignored for this row.
    QTest::newRow("build's program folder") << QString() << VANTREL_BUILD_DIR "/program/collection";
}

void TestInstall::collectionIsShippedWhole()
{
    QFETCH(QString, component);
    QFETCH(QString, folder);

    // Rows without a component read from the prefix that initTestCase installed.
    QString root = m_prefix;
    QTemporaryDir portable;
    if (!component.isEmpty()) {
        // What the .tar.gz packs: the portable component on its own.
        QProcess install;
        install.setProcessChannelMode(QProcess::MergedChannels);
        // Installs only the named component into a fresh temporary folder, as the archive would
        // hold it.
        install.start(QStringLiteral(VANTREL_CMAKE),
                      {"--install", QStringLiteral(VANTREL_BUILD_DIR), "--component", component,
                       "--prefix", portable.path()});
        QVERIFY(install.waitForFinished(120000));
        QVERIFY2(install.exitCode() == 0, install.readAll().constData());
        root = portable.path();
    }
    // Absolute folders are used as given; relative ones are joined to the root.
    const QDir shipped(QDir::isAbsolutePath(folder) ? folder : root + '/' + folder);
    const QDir source(QStringLiteral(VANTREL_DATA "/collection"));
    const QStringList names = source.entryList(QDir::Files, QDir::Name);
    // At least 30 source files, so an empty or misplaced source folder cannot pass the comparison
    // by being empty.
    QVERIFY(names.size() >= 30);
    // The shipped folder lists every entry, hidden ones and subfolders included, while the source
    // lists files only. Any extra, missing or nested entry therefore fails.
    QCOMPARE(shipped.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
             names);
    // Each file is compared byte for byte, and a mismatch is reported by its name.
    for (const QString& name : names) {
        QFile a(source.filePath(name));
        QFile b(shipped.filePath(name));
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        QVERIFY2(a.readAll() == b.readAll(), qPrintable(name));
    }
}

void TestInstall::installedProgramStartsAndWritesNothingUnderThePrefix()
{
    const QStringList before = snapshot(m_prefix);
    const Result started =
        runInstalled(m_prefix + "/bin/vantrel", {}, {"VANTREL_QUIT_AFTER_START=1"});
    QVERIFY2(started.status == 0, qPrintable(started.err));
    // Equal lists mean no entry under the prefix was added, removed, resized or given a new time.
    QCOMPARE(snapshot(m_prefix), before);
}

void TestInstall::userLibraryOverridesTheShippedOne_data()
{
    QTest::addColumn<bool>("portable");
    QTest::addColumn<bool>("ownLibrary");
    QTest::addColumn<QString>("expected"); // the --check summary line; <P>: the program's folder

    // The summary tail shared by every row that reads the shipped library: 12 of its 50 slots
    // filled.
    const QString shipped =
        ": loads; 12 of 50 slots filled: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12\n";
    QTest::newRow("installed, shipped library")
        << false << false << "<P>/share/vantrel/qvtmain.hlp" + shipped;
    // <D> stands for the XDG data home and is replaced with <P> before comparing.
    QTest::newRow("installed, own library")
        << false << true << "<D>/Vantrel/qvtmain.hlp: loads; 1 of 50 slots filled: 7\n";
    // The user's own library is written for this row too, yet the portable copy must still read
    // the file beside the program.
    QTest::newRow("portable copy ignores the user's library")
        << true << true << "<P>/qvtmain.hlp" + shipped;
}

void TestInstall::userLibraryOverridesTheShippedOne()
{
    QFETCH(bool, portable);
    QFETCH(bool, ownLibrary);
    QFETCH(QString, expected);

    const QString own = dataHome() + "/Vantrel/qvtmain.hlp";
    // Removed before each row, since a failed earlier row stops before its own removal at the end.
    QFile::remove(own);
    if (ownLibrary)
        QVERIFY(writeFile(own, oneSlotLibrary(7)));

    QString folder = m_prefix;
    QString program = m_prefix + "/bin/vantrel";
    QTemporaryDir portableDir;
    if (portable) {
        // The unpacked archive's layout: the data files beside the program.
        folder = portableDir.path();
        program = folder + "/vantrel";
        // Copies the program and its three data files flat into one folder, without the bin and
        // share levels.
        QVERIFY(QFile::copy(m_prefix + "/bin/vantrel", program));
        for (const char* file : {"qvtmain.hlp", "QVTJS.HLP", "scriptcheck.cjs"})
            QVERIFY(QFile::copy(m_prefix + "/share/vantrel/" + file, folder + '/' + file));
    }

    const Result checked = runInstalled(program, {"--check"});
    // Placeholders are filled first: with folder /tmp/x the first row expects
    // "/tmp/x/share/vantrel/qvtmain.hlp: loads; 12 of 50 …". The output is compared before the
    // status, so a wrong summary shows its text.
    QCOMPARE(checked.out, QString(expected).replace("<P>", folder).replace("<D>", dataHome()));
    QCOMPARE(checked.status, 0);
    // And the program itself starts on that library.
    const Result started = runInstalled(program, {}, {"VANTREL_QUIT_AFTER_START=1"});
    QVERIFY2(started.status == 0, qPrintable(started.err));
    // Leaves no own library for later cases.
    QFile::remove(own);
}

void TestInstall::userFilesLandInUserFolders_data()
{
    QTest::addColumn<bool>("documentsFolder");
    QTest::addColumn<QString>("pageFolder"); // under home

    QTest::newRow("with a Documents folder") << true << "Documents/Vantrel";
    QTest::newRow("without one") << false << "Vantrel";
}

void TestInstall::userFilesLandInUserFolders()
{
    QFETCH(bool, documentsFolder);
    QFETCH(QString, pageFolder);

    // Each row starts with empty home, data and config folders; cache and runtime are kept.
    QDir(home()).removeRecursively();
    QDir(dataHome()).removeRecursively();
    QDir(m_user.filePath("config")).removeRecursively();
    QVERIFY(QDir().mkpath(home()));
    if (documentsFolder)
        QVERIFY(QDir(home()).mkdir("Documents"));
    // Where an earlier Vantrel kept the setting: read while only it exists.
    QVERIFY(writeFile(dataHome() + "/Vantrel/config.txt", "\"/old/browser\"\r\n\r\n"));
    // Taken after the user files are written but before Form1 exists, so only what the in-process
    // run does is compared.
    const QStringList before = snapshot(m_prefix);

    // Given the installed bin folder, locateFiles must report an installed layout, not a portable
    // one.
    const FileLocations locations = vantrel::locateFiles(m_prefix + "/bin");
    QVERIFY(locations.installed);
    FakeServices services;
    vantrel::Form1 form(services, locations);
    QVERIFY(form.Form_Load());
    QCOMPARE(form.session().helpFile(), m_prefix + "/share/vantrel/QVTJS.HLP");
    // The setting comes from the old data-home config.txt, with its quotes and CRLF line ends
    // gone.
    QCOMPARE(form.session().defaultBrowserLocationString(), QString("/old/browser"));
    QCOMPARE(locations.scriptChecker, m_prefix + "/share/vantrel/scriptcheck.cjs");

    // Test: the page goes to a visible folder, made on the way.
    const QString browser = m_prefix + "/bin/vantrel";
    form.session().setDefaultBrowserLocationString(browser);
    form.setEditorText("<p>hello</p>");
    form.Image3_Click();
    const QString page = home() + '/' + pageFolder + "/test.htm";
    // No message may be shown; value(0) gives an empty text when the list is empty.
    QVERIFY2(services.messages.isEmpty(), qPrintable(services.messages.value(0).text));
    QVERIFY(QFileInfo(page).isFile());
    // Exactly one program start is recorded, with the page path as its only argument.
    QCOMPARE(services.starts.size(), 1);
    QCOMPARE(services.starts.first().arguments, QStringList{page});

    // Browser Settings: config.txt in the settings folder, made on the way.
    QCOMPARE(vantrel::writeUserFile(locations, form.session().defaultConfigFileLocation(),
                                    "\"x\"\r\n\r\n"),
             QString());
    // Settings are written under the XDG config home, not the data home that held the old file.
    // writeUserFile must return an empty string.
    QCOMPARE(form.session().defaultConfigFileLocation(),
             m_user.filePath("config") + "/Vantrel/config.txt");
    QVERIFY(QFileInfo(form.session().defaultConfigFileLocation()).isFile());
    // Once the new config.txt exists, the old setting is no longer reported.
    QVERIFY(vantrel::locateFiles(m_prefix + "/bin").oldBrowserSetting.isEmpty());

    // The whole in-process run, window included, must leave the prefix untouched.
    QCOMPARE(snapshot(m_prefix), before);
}

// QTEST_MAIN provides the application object that Form1 and QImageReader need in process.
QTEST_MAIN(TestInstall)
#include "tst_install.moc"
