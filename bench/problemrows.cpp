// Reaching the problems: F8 over many marks in a long text, and the problems
// list with many rows. Both against an absolute limit: no floor does the same.

#include "benchdata.h"
#include "rows.h"

#include "core/pages/pagefindings.h"
#include "ui/editor/editormarks.h"
#include "ui/editor/frmproblems.h"
#include "ui/editor/marknavigation.h"
#include "ui/editor/snippeteditor.h"

#include <QApplication>
#include <QTextBlock>
#include <QTreeWidget>
#include <QWidget>

using benchdata::MiB;
using measure::Row;

namespace bench {

namespace {

constexpr int markCount = 500;

/// A long text of script lines with marks spread evenly, every fifth a warning.
void markEvenly(vantrel::SnippetEditor& editor, qsizetype bytes)
{
    // Fifty characters a line; the mark below covers characters 4 to 9, the first "total".
    const QString line = QStringLiteral("    total = total + list[index] * factor; // step\n");
    QString text;
    // The loop may pass bytes by up to one line, hence the extra line reserved.
    text.reserve(bytes + line.size());
    while (text.size() < bytes)
        text += line;
    editor.setPlainText(text);
    QTextDocument* document = editor.document();
    QList<QTextEdit::ExtraSelection> marks;
    // Spreads the marks over the whole text: at 5 MiB the text has about 104,858 blocks, so step
    // is 209 and the marks sit on blocks 0, 209, 418 and so on; a text of fewer than 500 blocks
    // gets step 1.
    const int step = std::max(1, document->blockCount() / markCount);
    for (int i = 0; i < markCount; ++i) {
        const QTextBlock block = document->findBlockByNumber(i * step);
        QTextEdit::ExtraSelection mark;
        mark.cursor = QTextCursor(block);
        mark.cursor.setPosition(block.position() + 4);
        mark.cursor.setPosition(block.position() + 9, QTextCursor::KeepAnchor);
        mark.format.setUnderlineStyle(QTextCharFormat::DashUnderline);
        mark.format.setToolTip(QStringLiteral("ReferenceError: total is not defined"));
        // The first fact is false for i = 0, 5, 10…, the fifth marks that the comment above calls
        // warnings.
        vantrel::setMarkFacts(mark.format,
                              {i % 5 != 0, QStringLiteral("run check"),
                               QStringLiteral("ReferenceError: total is not defined")});
        marks.append(mark);
    }
    // All 500 marks are set in one call, under the "run" name.
    vantrel::setEditorMarks(&editor, QStringLiteral("run"), marks, QString());
}

} // namespace

void problemRows(const Options& options, const QString&, std::vector<Row>& rows)
{
    if (!options.wants("problems"))
        return;
    {
        // A handler's error placed on its attribute, the handler after many tags.
        Row place;
        place.name = QStringLiteral("a handler's error placed on its attribute");
        // Thousands of CRLF lines ahead of the handler, so the cost of reaching it grows with the
        // text before it.
        const int tags = 6000;
        place.size = QStringLiteral("after %1 tags").arg(tags);
        place.limit = 0.010;
        QString page;
        for (int i = 0; i < tags; ++i)
            page += QStringLiteral("<span class=\"c%1\">%1</span>\r\n").arg(i);
        page += QStringLiteral("<button\r\n  onclick=\"go()\">Go</button>\r\n");
        progress(QStringLiteral("%1, %2").arg(place.name, place.size));
        std::vector<double> samples;
        for (int i = 0; i < options.runs; ++i) {
            samples.push_back(measure::timed([&] {
                const auto found =
                    vantrel::mapHandlerPlace(page, u"onclick", vantrel::PagePlace{tags + 1, 17});
                // Adding the found line to sink keeps the call from being dropped as unused.
                sink = sink + (found ? found->place.line : 0);
            }));
        }
        place.ours = measure::median(samples);
        rows.push_back(place);
    }
    // 5 MiB at scale 1; a larger scale shrinks the text, and with it the gap between marks.
    const qsizetype bytes = 5 * MiB / options.scale;
    QWidget window;
    auto* editor = new vantrel::SnippetEditor(&window);
    editor->resize(600, 400);
    window.resize(600, 400);
    // Shown and given one round of events before any timing, so layout and the first paint are not
    // counted in the first step.
    window.show();
    markEvenly(*editor, bytes);
    QCoreApplication::processEvents();

    Row next;
    next.name = QStringLiteral("F8 to the next mark");
    next.size = QStringLiteral("%1, %2 marks").arg(benchdata::sizeText(bytes)).arg(markCount);
    next.limit = 0.016;
    progress(QStringLiteral("%1, %2").arg(next.name, next.size));
    std::vector<double> samples;
    // From the start through every mark and round again: each one a step.
    editor->moveCursor(QTextCursor::Start);
    // With the default 7 runs this is max(140, 520) = 520 steps: every mark once, then 20 more
    // past the wrap back to the top.
    for (int i = 0; i < std::max(options.runs * 20, markCount + 20); ++i) {
        samples.push_back(measure::timed([&] {
            vantrel::goToMark(editor, true);
            // Events are processed inside the timed part, so the repaint the step causes is
            // counted.
            QCoreApplication::processEvents();
        }));
    }
    next.ours = measure::median(samples);
    rows.push_back(next);

    Row list;
    list.name = QStringLiteral("problems list opened");
    list.size = QStringLiteral("%1 rows").arg(markCount);
    list.limit = 0.050;
    progress(QStringLiteral("%1, %2").arg(list.name, list.size));
    samples.clear();
    for (int i = 0; i < options.runs; ++i) {
        // A new list each run, parented to the window and deleted after, so each show builds its
        // rows afresh.
        auto* problems =
            new vantrel::frmProblems(editor, nullptr, QStringLiteral("test.htm"), &window);
        samples.push_back(measure::timed([&] {
            problems->show();
            QCoreApplication::processEvents();
        }));
        // A wrong row count marks the row as unmeasured, but the timings are still kept.
        if (problems->findChild<QTreeWidget*>()->topLevelItemCount() != markCount)
            list.error = QStringLiteral("the list did not show every mark");
        delete problems;
    }
    list.ours = measure::median(samples);
    rows.push_back(list);
}

} // namespace bench
