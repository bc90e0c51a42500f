// Editor commands on Form1, against the same work on a bare QPlainTextEdit.

#include "benchdata.h"
#include "benchservices.h"
#include "paintwatch.h"
#include "rows.h"

#include "core/library/library.h"
#include "core/snippets/testpage.h"
#include "ui/windows/form1.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <stdexcept>

using benchdata::MiB;
using measure::Row;

namespace bench {

namespace {

void processEvents()
{
    QCoreApplication::processEvents();
}

/// The floor editor shown at Text1's size, with its wrapping and scroll bars,
/// so both lay out and paint the same area.
void showLike(QPlainTextEdit& floorEdit, const QPlainTextEdit& text1)
{
    floorEdit.setLineWrapMode(text1.lineWrapMode());
    floorEdit.setVerticalScrollBarPolicy(text1.verticalScrollBarPolicy());
    floorEdit.setHorizontalScrollBarPolicy(text1.horizontalScrollBarPolicy());
    floorEdit.resize(text1.size());
    floorEdit.show();
    // Lets the show and first layout finish before any timing begins.
    processEvents();
}

/// Library > Popup Scripts into an emptied Text1, against setPlainText of the
/// same text into the emptied floor editor, both painted.
measure::Samples snippetCommandSamples(int runs, vantrel::Form1& form, QPlainTextEdit& floorEdit,
                                       const QString& slotText)
{
    // Each round empties its editor outside the timed part, so only loading the slot text and the
    // events it queues are measured.
    return measure::interleaved(
        runs,
        [&] {
            form.setEditorText(QString());
            processEvents();
            return measure::timed([&] {
                form.mnuPopupScripts_Click();
                processEvents();
            });
        },
        [&] {
            floorEdit.setPlainText(QString());
            processEvents();
            return measure::timed([&] {
                floorEdit.setPlainText(slotText);
                processEvents();
            });
        });
}

void selectAll(QPlainTextEdit* editor)
{
    QTextCursor cursor = editor->textCursor();
    cursor.select(QTextCursor::Document);
    editor->setTextCursor(cursor);
}

/// Scrolls as dragging the thumb to the bottom does, on a freshly shown text,
/// and waits for the paint.
double scrollToEndSeconds(QPlainTextEdit* editor)
{
    // The watch exists before the pending events are drained, so paints left from loading the text
    // are counted before the baseline is taken.
    PaintWatch watch(editor->viewport());
    processEvents();
    const int before = watch.count();
    return measure::timed([&] {
        editor->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
        // The exception leaves measure::timed and is caught in scrollToEnd, which turns it into
        // the row's error.
        if (!watch.waitBeyond(before))
            throw std::runtime_error("scrolling never painted");
    });
}

// The row comes in by value with its name and size set, and goes back with the figures or an
// error.
Row scrollToEnd(const Options& options, vantrel::Form1& form, QPlainTextEdit& floorEdit, Row row)
{
    progress(QStringLiteral("%1, %2: %3 runs").arg(row.name, row.size).arg(options.runs));
    const QString slotText = form.session().scriptSlots().text(vantrel::ScriptSlots::first);
    try {
        const measure::Samples samples = measure::interleaved(
            options.runs,
            [&] {
                // The snippet command reloads slot 1 each round, so every scroll starts from a
                // freshly shown text.
                form.mnuPopupScripts_Click();
                return scrollToEndSeconds(form.editor());
            },
            [&] {
                floorEdit.setPlainText(slotText);
                return scrollToEndSeconds(&floorEdit);
            });
        row.ours = measure::median(samples.ours);
        row.floor = measure::median(samples.floor);
    } catch (const std::exception& error) {
        row.error = QString::fromUtf8(error.what());
    }
    return row;
}

} // namespace

void editorRows(const Options& options, const QString& workDir, std::vector<Row>& rows)
{
    const bool snippet = options.wants("snippet");
    const bool test = options.wants("test");
    const bool copy = options.wants("copy");
    const bool scroll = options.wants("scroll");
    // When none of the four rows is wanted, the library is never built or loaded.
    if (!snippet && !test && !copy && !scroll)
        return;

    // Example: scale 1 gives a 5 MiB slot and 10 MiB of editor text; scale 10 gives 512 KiB and 1
    // MiB.
    const qsizetype slotBytes = 5 * MiB / options.scale;
    const qsizetype editorBytes = 10 * MiB / options.scale;

    Row snippetRow;
    snippetRow.name = QStringLiteral("snippet command (slot 1 into Text1)");
    snippetRow.size = benchdata::sizeText(slotBytes);
    snippetRow.target = 1.2;
    Row testRow;
    testRow.name = QStringLiteral("Test (write test.htm, start browser)");
    testRow.size = benchdata::sizeText(editorBytes);
    testRow.target = 1.3;
    Row scrollRow;
    scrollRow.name = QStringLiteral("scroll to the end, painted");
    scrollRow.size = benchdata::sizeText(slotBytes);
    scrollRow.limit = 0.1;
    Row copyRow;
    copyRow.name = QStringLiteral("Copy then Paste (whole text selected)");
    copyRow.size = benchdata::sizeText(editorBytes);
    copyRow.target = 1.1;
    // Pushes only the wanted rows, in a fixed order, on the error paths as well as at the end.
    auto finish = [&] {
        if (snippet)
            rows.push_back(snippetRow);
        if (scroll)
            rows.push_back(scrollRow);
        if (test)
            rows.push_back(testRow);
        if (copy)
            rows.push_back(copyRow);
    };

    // A program folder whose library holds one big snippet in slot 1.
    const QString folder = workDir + QStringLiteral("/editor");
    QDir().mkpath(folder);
    if (!benchdata::writeFile(folder + QStringLiteral("/qvtmain.hlp"),
                              benchdata::bigBodyLibrary(slotBytes, 0))) {
        // Setup failed, so all four rows get the same error.
        snippetRow.error = testRow.error = copyRow.error = scrollRow.error =
            QStringLiteral("could not write the library in %1").arg(folder);
        finish();
        return;
    }

    BenchServices services;
    vantrel::Form1 form(services, folder);
    if (!form.Form_Load()) {
        snippetRow.error = testRow.error = copyRow.error = scrollRow.error =
            QStringLiteral("Form_Load failed: %1").arg(services.messages.join(QLatin1Char('\n')));
        finish();
        return;
    }

    QPlainTextEdit floorEdit;
    const QPlainTextEdit* text1 = form.editor();
    showLike(floorEdit, *text1);

    if (snippet) {
        progress(QStringLiteral("%1, %2: %3 runs")
                     .arg(snippetRow.name, snippetRow.size)
                     .arg(options.runs));
        const QString slotText = form.session().scriptSlots().text(vantrel::ScriptSlots::first);
        const measure::Samples samples =
            snippetCommandSamples(options.runs, form, floorEdit, slotText);
        snippetRow.ours = measure::median(samples.ours);
        snippetRow.floor = measure::median(samples.floor);
        // A slot shorter than slotBytes means the library's body did not load whole. Different
        // block counts mean the two editors hold different texts.
        if (slotText.size() < slotBytes ||
            text1->document()->blockCount() != floorEdit.document()->blockCount())
            snippetRow.error = QStringLiteral("the two editors ended with different texts");
    }

    if (scroll)
        scrollRow = scrollToEnd(options, form, floorEdit, scrollRow);

    // Generated once and used by both the Test and the Copy rows.
    const QString editorText = QString::fromUtf8(benchdata::scriptText(editorBytes));

    if (test) {
        progress(
            QStringLiteral("%1, %2: %3 runs").arg(testRow.name, testRow.size).arg(options.runs));
        // Both editors hold the same text before Test, so they write the same amount.
        form.setEditorText(editorText);
        floorEdit.setPlainText(editorText);
        // Any existing regular file passes for the browser; the services start nothing.
        form.session().setDefaultBrowserLocationString(QCoreApplication::applicationFilePath());
        processEvents();
        // The floor appends as many bytes as these two texts plus two, filled with 'x', matching
        // the length the real page adds.
        const qsizetype trailer =
            vantrel::testPageReminder.size() + vantrel::testPageAttribution.size() + 2;
        const QString floorPage = folder + QStringLiteral("/floor.htm");
        // Each Test click should start the browser exactly once, so the count is checked against
        // the runs.
        const int startsBefore = services.starts;
        const measure::Samples samples = measure::interleaved(
            options.runs, [&] { return measure::timed([&] { form.Image3_Click(); }); },
            [&] {
                return measure::timed([&] {
                    QByteArray bytes = floorEdit.toPlainText().toUtf8();
                    bytes.append(trailer, 'x');
                    QSaveFile file(floorPage);
                    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size())
                        file.commit();
                });
            });
        testRow.ours = measure::median(samples.ours);
        testRow.floor = measure::median(samples.floor);
        if (!services.messages.isEmpty())
            testRow.error = services.messages.join(QLatin1Char('\n'));
        else if (services.starts - startsBefore != options.runs ||
                 QFileInfo(folder + QStringLiteral("/test.htm")).size() < editorBytes ||
                 QFileInfo(floorPage).size() < editorBytes * 9 / 10) // LF, not CR LF
            testRow.error = QStringLiteral("a page was not written or the browser not started");
    }

    if (copy) {
        progress(
            QStringLiteral("%1, %2: %3 runs").arg(copyRow.name, copyRow.size).arg(options.runs));
        // Each round starts from a fresh document and an empty clipboard, so
        // neither the undo history nor the last round's copy carries over.
        auto prepare = [&](QPlainTextEdit* editor) {
            QGuiApplication::clipboard()->clear();
            editor->setPlainText(editorText);
            selectAll(editor);
            processEvents();
        };
        QPlainTextEdit* ours = form.editor();
        const measure::Samples samples = measure::interleaved(
            options.runs,
            [&] {
                prepare(ours);
                return measure::timed([&] {
                    form.mnuEditCopy_Click();
                    form.mnuEditPaste_Click();
                    processEvents();
                });
            },
            [&] {
                prepare(&floorEdit);
                // Plain text only, the least a copy and a paste can do.
                return measure::timed([&] {
                    QTextCursor cursor = floorEdit.textCursor();
                    // selectedText separates blocks with U+2029, which is turned back into LF as a
                    // plain-text copy would hold.
                    QString text = cursor.selectedText();
                    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
                    QGuiApplication::clipboard()->setText(text);
                    // Inserting over the selection replaces the whole text with the pasted copy.
                    cursor.insertText(QGuiApplication::clipboard()->text());
                    floorEdit.setTextCursor(cursor);
                    processEvents();
                });
            });
        copyRow.ours = measure::median(samples.ours);
        copyRow.floor = measure::median(samples.floor);
        // Both documents must end the same length, and ours must still hold several blocks, which
        // shows the paste put the text back.
        if (ours->document()->characterCount() != floorEdit.document()->characterCount() ||
            ours->document()->blockCount() < 2)
            copyRow.error = QStringLiteral("the two editors ended with different texts");
        // Cleared so the last copy of the editor text is not kept on the clipboard after the row.
        QGuiApplication::clipboard()->clear();
    }
    finish();
}

void oneLineRow(const Options& options, const QString& workDir, std::vector<Row>& rows)
{
    if (!options.wants("oneline"))
        return;
    Row row;
    row.name = QStringLiteral("snippet command, one-line text");
    const qsizetype bytes = 5 * MiB / options.scale;
    row.size = benchdata::sizeText(bytes);
    row.target = 1.2;
    const QString folder = workDir + QStringLiteral("/oneline");
    QDir().mkpath(folder);
    BenchServices services;
    vantrel::Form1 form(services, folder);
    // The form is built before the file exists; Form_Load is only called after a successful write,
    // so it reads the one-line library.
    if (!benchdata::writeFile(folder + QStringLiteral("/qvtmain.hlp"),
                              benchdata::bigBodyLibrary(bytes, 0, true)) ||
        !form.Form_Load()) {
        row.error = QStringLiteral("could not set up the library in %1").arg(folder);
        rows.push_back(row);
        return;
    }
    QPlainTextEdit floorEdit;
    const QPlainTextEdit* text1 = form.editor();
    showLike(floorEdit, *text1);

    // Seconds each for now: a few rounds tell the story.
    const int runs = qMin(options.runs, 3);
    progress(QStringLiteral("%1, %2: %3 runs").arg(row.name, row.size).arg(runs));
    const QString slotText = form.session().scriptSlots().text(vantrel::ScriptSlots::first);
    const measure::Samples samples = snippetCommandSamples(runs, form, floorEdit, slotText);
    row.ours = measure::median(samples.ours);
    row.floor = measure::median(samples.floor);
    // The first block at least bytes long shows the whole snippet stayed one line in Text1.
    if (slotText.size() < bytes || text1->document()->firstBlock().length() < bytes)
        row.error = QStringLiteral("the snippet was not one line of the expected size");
    rows.push_back(row);
}

} // namespace bench
