// Memory that runs out, locks a child could wait on and errors that escape:
// the program refuses what does not fit, reports, and keeps the user's text.

#include "core/library/library.h"
#include "fakeservices.h"
#include "limitedchild.h"
#include "markdescription.h"
#include "programfolder.h"
#include "ui/editor/scriptmarks.h"
#include "ui/platform/guardedrun.h"
#include "ui/windows/form1.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHelpEvent>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include <future>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/resource.h>
#include <thread>

using vantrel::Form1;

namespace {

/// Address space held without memory behind it; given back at its end.
struct Reservation
{
    void* start = MAP_FAILED;
    std::size_t size = 0;
    Reservation(void* s, std::size_t n) : start(s), size(n) {}
    Reservation(const Reservation&) = delete;
    Reservation& operator=(const Reservation&) = delete;
    ~Reservation()
    {
        if (start != MAP_FAILED)
            ::munmap(start, size);
    }
};

/// Reserves all the address space left but about bytes, as other work
/// would take it.
std::optional<Reservation> leaveOnly(std::size_t bytes)
{
    std::size_t low = 0;
    std::size_t high = std::size_t{1} << 40;
    while (high - low > (std::size_t{1} << 20)) {
        const std::size_t middle = low + (high - low) / 2;
        void* trial = ::mmap(nullptr, middle, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (trial == MAP_FAILED) {
            high = middle;
        } else {
            ::munmap(trial, middle);
            low = middle;
        }
    }
    if (low <= bytes)
        return std::nullopt;
    void* start = ::mmap(nullptr, low - bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED)
        return std::nullopt;
    return std::optional<Reservation>(std::in_place, start, low - bytes);
}

} // namespace

class TestMemoryFaults : public QObject
{
    Q_OBJECT
private slots:
    void hugeTextUnderAMemoryLimitIsRefused();
    void scriptCheckWithoutItsMemoryIsSkipped();
    void childTakesNoLockHeldHere();
    void errorsThatEscapeAreReported_data();
    void errorsThatEscapeAreReported();
};

void TestMemoryFaults::hugeTextUnderAMemoryLimitIsRefused()
{
    if (addressSanitizer)
        QSKIP("AddressSanitizer ends the process on a failed allocation instead of returning none");
    // One slot of 48 MB in short lines: the editor would want several GB.
    ProgramFolder folder;
    QByteArray body = QByteArray("a;\r\n").repeated(12 << 20);
    folder.write("qvtmain.hlp", "H\r\nT\r\n1\r\n" + vantrel::libraryStartMarker.toByteArray() +
                                    "\r\n" + body + vantrel::libraryEndMarker.toByteArray() +
                                    "\r\n");
    body.clear();
    body.squeeze();

    const int status = inFreshLimitedChild(
        [&] {
            FakeServices services;
            Form1 form(services, folder.path());
            if (!form.Form_Load())
                return 2;
            form.mnuPopupScripts_Click();
            if (services.messages.size() != 1 ||
                services.messages.first().text != "Out of memory" ||
                form.editorText() != Form1::welcomeText())
                return 3;
            QGuiApplication::clipboard()->setText(QString("b;\n").repeated(16 << 20));
            form.mnuEditPaste_Click();
            if (services.messages.size() != 2 || form.editorText() != Form1::welcomeText())
                return 4;
            // The same text dropped on the editor (the way in of the middle
            // button's paste too) is refused alike.
            QPlainTextEdit* editor = form.editor();
            const QPoint at = editor->viewport()->rect().center();
            QDragEnterEvent enter(at, Qt::CopyAction, QGuiApplication::clipboard()->mimeData(),
                                  Qt::LeftButton, {});
            QApplication::sendEvent(editor->viewport(), &enter);
            QDropEvent drop(QPointF(at), Qt::CopyAction, QGuiApplication::clipboard()->mimeData(),
                            Qt::LeftButton, {});
            QApplication::sendEvent(editor->viewport(), &drop);
            if (services.messages.size() != 3 || form.editorText() != Form1::welcomeText())
                return 5;
            return 0;
        },
        rlim_t{768} << 20, 120);
    QCOMPARE(status, 0);
}

namespace {

/// An engine that would start (any executable does), for a check that never
/// gets that far.
class AnyEngineServices : public FakeServices
{
public:
    QString scriptEngineProgram() override { return QStringLiteral("/bin/true"); }
};

} // namespace

void TestMemoryFaults::scriptCheckWithoutItsMemoryIsSkipped()
{
    if (addressSanitizer)
        QSKIP("AddressSanitizer ends the process on a failed allocation instead of returning none");
    // A script of control characters, 20 MB: each is six bytes in the request
    // to the engine.
    const int lines = 20000;
    ProgramFolder folder;
    const QByteArray body =
        "<script>\r\n" + (QByteArray(998, '\x01') + "\r\n").repeated(lines) + "</script>\r\n";
    folder.write("qvtmain.hlp", "H\r\nT\r\n1\r\n" + vantrel::libraryStartMarker.toByteArray() +
                                    "\r\n" + body + vantrel::libraryEndMarker.toByteArray() +
                                    "\r\n");
    folder.write("scriptcheck.cjs", "");
    const int status = inFreshLimitedChild(
        [&] {
            AnyEngineServices services;
            Form1 form(services, folder.path());
            if (!form.Form_Load())
                return 2;
            auto* marks = form.editor()->findChild<vantrel::ScriptMarks*>();
            QSignalSpy checked(marks, &vantrel::ScriptMarks::checked);
            form.mnuPopupScripts_Click();
            if (!services.messages.isEmpty() || !form.editorText().startsWith("<script>"))
                return 3;
            // Other work has taken all but 60 MB by the time the check starts.
            // Hidden meanwhile: Qt paints large areas on helper threads and
            // waits for ever on one that could not start for want of memory.
            form.hide();
            std::optional<Reservation> hog = leaveOnly(std::size_t{60} << 20);
            if (!hog)
                return 4;
            if (!checked.wait(60000))
                return 5;
            hog.reset(); // the other work is done: the rest of the test has room
            form.show();
            if (!QTest::qWaitForWindowExposed(&form))
                return 9;
            const QString note = "Scripts not checked: not enough memory";
            if (marksDescription(form.editor()) != note)
                return 6;
            QHelpEvent tip(QEvent::ToolTip, QPoint(5, 5),
                           form.editor()->viewport()->mapToGlobal(QPoint(5, 5)));
            QApplication::sendEvent(form.editor()->viewport(), &tip);
            if (QToolTip::text() != form.editor()->toolTip() + "\n" + note)
                return 7;
            // The editor lives on with its text.
            if (!form.editorText().startsWith("<script>") ||
                !form.editorText().endsWith("</script>\r\n"))
                return 8;
            return 0;
        },
        rlim_t{768} << 20, 120);
    QCOMPARE(status, 0);
}

void TestMemoryFaults::childTakesNoLockHeldHere()
{
    // Another thread holds a lock, as a pool thread holds the event queue's
    // while it posts its result; the child takes that lock. A forked child
    // would wait for it until its alarm.
    static std::mutex lock;
    std::promise<void> release;
    std::thread holder;
    if (!isFreshChild()) {
        std::promise<void> held;
        holder = std::thread([&held, done = release.get_future()] {
            const std::lock_guard guard(lock);
            held.set_value();
            done.wait();
        });
        held.get_future().wait();
    }
    const int status = inFreshLimitedChild(
        [] {
            const std::lock_guard guard(lock);
            return 0;
        },
        rlim_t{512} << 20, 20);
    release.set_value();
    holder.join();
    QCOMPARE(status, 0);
}

void TestMemoryFaults::errorsThatEscapeAreReported_data()
{
    QTest::addColumn<int>("thrown"); // 0: none
    QTest::addColumn<QString>("report");
    QTest::newRow("runs normally") << 0 << QString();
    QTest::newRow("out of memory") << 1 << "Out of memory";
    QTest::newRow("a standard exception") << 2 << "Unexpected error\nbroken";
    QTest::newRow("anything else") << 3 << "Unexpected error";
}

void TestMemoryFaults::errorsThatEscapeAreReported()
{
    QFETCH(int, thrown);
    QFETCH(QString, report);

    FakeServices services;
    const int status = vantrel::runReportingFailures(services, [thrown] {
        switch (thrown) {
        case 1:
            throw std::bad_alloc();
        case 2:
            throw std::runtime_error("broken");
        case 3:
            throw 42;
        }
        return 7;
    });
    if (report.isEmpty()) {
        QCOMPARE(status, 7);
        QVERIFY(services.messages.isEmpty());
        return;
    }
    QCOMPARE(status, 1);
    QCOMPARE(services.messages.size(), 1);
    QCOMPARE(services.messages.first().icon, FakeServices::MessageIcon::Critical);
    QCOMPARE(services.messages.first().text, report);
}

QTEST_MAIN(TestMemoryFaults)
#include "tst_memoryfaults.moc"
