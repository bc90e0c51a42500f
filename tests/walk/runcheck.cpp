/*
 * A fake page runner stands in for the run check's engine: run reads the page, finds tokens and
 * handler findings, lets EngineTalk phrase them as one engine would, and holds the result until
 * finish emits it, while cancel and a new run count abandoned runs in a shared static counter. The
 * walker's side finds that runner behind the editor's run marks, ends a pending run on request and
 * checks that doing so changes nothing in the document, clipboard or page file, then compares the
 * shown marks and accessible description with the model.
 */
#include "runcheck.h"

#include "enginetalk.h"
#include "handlers.h"
#include "tables.h"
#include "ui/editor/runmarks.h"
#include "walker.h"

#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QTextBlock>

#include <algorithm>
#include <optional>
#include <vector>

namespace walk {

FakePageRunner::FakePageRunner() : vantrel::PageRunner(QStringLiteral("/walk/headless engine")) {}

// A run still pending when its window goes counts as ended.
FakePageRunner::~FakePageRunner()
{
    cancel();
}

void FakePageRunner::run(const QString& path, const QString& text)
{
    // A new run cancels the old one first, so a pending one is counted as ended.
    cancel();
    // The page as the engine loads it: the file's bytes, CR LF and all.
    QFile file(path);
    // Falls back to the editor's text as UTF-8 when the file can't be opened.
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : text.toUtf8();
    const QString page = QString::fromUtf8(bytes);
    const PageLines lines(page);
    const std::vector<InlineHandler> handlers = inlineHandlers(page);
    const std::vector<Found> finds = findTokens(page, lines, handlers);
    // The engine by the page's length, unless what it says of a handler could
    // be taken for another's and the other engine's could not.
    const auto apart = [&](Engine engine) {
        return std::all_of(finds.cbegin(), finds.cend(), [&](const Found& found) {
            return !found.handler || toldApart(engine, page, lines, handlers, found);
        });
    };
    // Even byte counts start with Chromium, odd with Firefox, so a 1000-byte page starts as
    // Chromium; the other engine is taken only when the first cannot tell some handler's finding
    // apart and the other can.
    Engine engine = bytes.size() % 2 == 0 ? Engine::Chromium : Engine::Firefox;
    const Engine other = engine == Engine::Chromium ? Engine::Firefox : Engine::Chromium;
    if (!apart(engine) && apart(other))
        engine = other;
    EngineTalk engines(engine, path, text, page, maxFindings);
    for (const Found& found : finds)
        engines.tell(found);
    // The result stays pending, and isRunning true, until finish or cancel.
    m_pending = engines.result();
}

void FakePageRunner::cancel()
{
    // Counts only a run that was pending; cancelling with none leaves the count alone.
    if (m_pending)
        ++ended;
    m_pending.reset();
}

void FakePageRunner::finish()
{
    if (!m_pending)
        return;
    // Pending is cleared before the signal, so isRunning is false in any slot reacting to
    // finished, and a run that slot starts is not wiped afterwards.
    const vantrel::PageRunResult result = std::move(*m_pending);
    m_pending.reset();
    emit finished(result);
}

} // namespace walk

// The walker's side: the run's end, and the marks checked at every step.

namespace walk {

namespace {

// Null when the editor has no run marks or their runner is not the fake.
FakePageRunner* fakeRunner(const vantrel::Form1& form)
{
    const auto* marks = form.editor()->findChild<vantrel::RunMarks*>();
    return marks ? dynamic_cast<FakePageRunner*>(marks->runner()) : nullptr;
}

/// What the marks must never change: they are not in the document.
struct Untouched
{
    bool modified;
    int undo;
    int redo;
    QString text;
    QString clipboard;
    // What entryAt gives for the page's path; the defaulted equality compares every field.
    Entry page;

    bool operator==(const Untouched&) const = default;
};

Untouched untouched(const vantrel::Form1& form, const QString& page)
{
    const QTextDocument* document = form.editor()->document();
    return {document->isModified(),
            document->availableUndoSteps(),
            document->availableRedoSteps(),
            document->toRawText(),
            QGuiApplication::clipboard()->text(),
            entryAt(page)};
}

} // namespace

// Skips when there is no fake runner or no run pending; otherwise snapshots, ends the run, lets
// the program settle so the marks land, advances the model, and names each part of the snapshot
// that moved.
void Walker::runEnds()
{
    FakePageRunner* runner = fakeRunner(*m_form);
    if (!runner || !runner->isRunning()) {
        m_skipped = true;
        return;
    }
    const QString page = m_model.path(QStringLiteral("test.htm"));
    const Untouched before = untouched(*m_form, page);
    runner->finish();
    settle();
    m_model.runFinished();
    const Untouched after = untouched(*m_form, page);
    QStringList changed;
    if (after.modified != before.modified)
        changed << QStringLiteral("the modified flag");
    if (after.undo != before.undo || after.redo != before.redo)
        changed << QStringLiteral("undo %1, redo %2 steps, were %3, %4")
                       .arg(after.undo)
                       .arg(after.redo)
                       .arg(before.undo)
                       .arg(before.redo);
    if (after.text != before.text)
        changed << QStringLiteral("the text");
    if (after.clipboard != before.clipboard)
        changed << QStringLiteral("the clipboard");
    if (!(after.page == before.page))
        changed << QStringLiteral("test.htm");
    expect(changed.isEmpty(), QStringLiteral("run marks in the document"),
           QStringLiteral("the run's marks changed ") + changed.join(QStringLiteral(", ")));
}

void Walker::checkRunMarks()
{
    const Model& m = m_model;
    const FakePageRunner* runner = fakeRunner(*m_form);
    // A missing runner fails this check whatever the model says.
    expect(runner && runner->isRunning() == m.pendingRun.has_value(), QStringLiteral("run going"),
           QStringLiteral("a run is going: %1, the model says %2")
               .arg(runner && runner->isRunning())
               .arg(m.pendingRun.has_value()));
    expect(FakePageRunner::ended == m.runsEnded, QStringLiteral("runs ended"),
           QStringLiteral("%1 runs ended before their findings came, the model says %2")
               .arg(FakePageRunner::ended)
               .arg(m.runsEnded));
    // Marks and description are compared only when run marks exist.
    if (!m_form->editor()->findChild<vantrel::RunMarks*>())
        return;
    const QString marks = marksDifference();
    expect(marks.isEmpty(), QStringLiteral("run marks"), marks);
    const QString description = descriptionDifference();
    expect(description.isEmpty(), QStringLiteral("run check description"), description);
}

QString Walker::marksDifference() const
{
    const Model& m = m_model;
    const auto* marks = m_form->editor()->findChild<vantrel::RunMarks*>();
    if (!marks)
        return {};
    const QList<vantrel::RunMarks::Mark>& shown = marks->marks();
    QString difference;
    // Compared pairwise until the first difference; a count difference is reported only when every
    // shared mark matched, and block numbers are shown 1-based.
    for (qsizetype i = 0; difference.isEmpty() && i < std::min(shown.size(), m.runMarks.size());
         ++i) {
        const vantrel::RunMarks::Mark& mark = shown[i];
        const Model::RunMark& wanted = m.runMarks[i];
        const int line = mark.cursor.block().blockNumber();
        if (line != wanted.line || mark.error != wanted.error || mark.text != wanted.text ||
            mark.cursor.selectedText() != wanted.token)
            difference = QStringLiteral("mark %1 is on line %2 (%3, \"%4\" on \"%5\"), the model "
                                        "says line %6 (%7, \"%8\" on \"%9\")")
                             .arg(i + 1)
                             .arg(line + 1)
                             .arg(mark.error ? "error" : "warning", quoted(mark.text),
                                  quoted(mark.cursor.selectedText()))
                             .arg(wanted.line + 1)
                             .arg(wanted.error ? "error" : "warning", quoted(wanted.text),
                                  quoted(wanted.token));
    }
    if (difference.isEmpty() && shown.size() != m.runMarks.size())
        difference = QStringLiteral("%1 marks (last on line %2), the model says %3 (last on line "
                                    "%4)")
                         .arg(shown.size())
                         .arg(shown.isEmpty() ? 0 : shown.last().cursor.block().blockNumber() + 1)
                         .arg(m.runMarks.size())
                         .arg(m.runMarks.isEmpty() ? 0 : m.runMarks.last().line + 1);
    return difference;
}

QString Walker::descriptionDifference() const
{
    const Model& m = m_model;
    // What F8 told comes first until the cursor moves; the run's part comes
    // next, the script check's after it.
    QString description = m_form->editor()->accessibleDescription();
    const QString& told = m.markTold;
    // Strips what F8 told: the told text alone leaves nothing, the told text then "; rest" leaves
    // "rest".
    if (!told.isEmpty() && description == told)
        description.clear();
    else if (!told.isEmpty() && description.startsWith(told + QStringLiteral("; ")))
        description.remove(0, told.size() + 2);
    const QString wanted = m.runDescription();
    // With no run part wanted, the rest must not mention "Run check:"; otherwise it must equal the
    // wanted part, or go on after "; " with anything not starting "first: ".
    const bool held =
        wanted.isEmpty()
            ? !description.contains(QLatin1String("Run check:"))
            : description == wanted ||
                  (description.startsWith(wanted + QStringLiteral("; ")) &&
                   !description.mid(wanted.size() + 2).startsWith(QLatin1String("first: ")));
    if (held)
        return {};
    return QStringLiteral("the editor's description is \"%1\", the model says \"%2\"")
        .arg(quoted(description), quoted(wanted));
}

} // namespace walk
