#include "runcheck.h"

#include "tables.h"
#include "ui/editor/runmarks.h"
#include "walker.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QTextBlock>

namespace walk {

FakePageRunner::FakePageRunner() : vantrel::PageRunner(QStringLiteral("/walk/headless engine")) {}

FakePageRunner::~FakePageRunner()
{
    cancel();
}

void FakePageRunner::run(const QString&, const QString& text)
{
    cancel();
    vantrel::PageRunResult result;
    const QList<QStringView> lines = QStringView(text).split(u'\n');
    for (qsizetype line = 0; line < lines.size(); ++line) {
        for (const tables::RunToken& token : tables::runTokens) {
            const QString needle = QString::fromUtf16(token.token);
            const qsizetype at = lines[line].indexOf(needle);
            if (at < 0)
                continue;
            if (result.findings.size() == std::size_t(maxFindings)) {
                result.capped = true;
                continue;
            }
            vantrel::PageFinding finding;
            finding.kind = token.error ? vantrel::PageFinding::Kind::Error
                                       : vantrel::PageFinding::Kind::Warning;
            finding.line = int(line) + 1;
            finding.column = int(at) + 1;
            finding.length = int(needle.size());
            finding.message = QString::fromUtf16(token.message);
            result.findings.push_back(finding);
        }
    }
    m_pending = std::move(result);
}

void FakePageRunner::cancel()
{
    if (m_pending)
        ++ended;
    m_pending.reset();
}

void FakePageRunner::finish()
{
    if (!m_pending)
        return;
    const vantrel::PageRunResult result = std::move(*m_pending);
    m_pending.reset();
    emit finished(result);
}

} // namespace walk

// The walker's side: the run's end, and the marks checked at every step.

namespace walk {

namespace {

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
    expect(runner && runner->isRunning() == m.pendingRun.has_value(), QStringLiteral("run going"),
           QStringLiteral("a run is going: %1, the model says %2")
               .arg(runner && runner->isRunning())
               .arg(m.pendingRun.has_value()));
    expect(FakePageRunner::ended == m.runsEnded, QStringLiteral("runs ended"),
           QStringLiteral("%1 runs ended before their findings came, the model says %2")
               .arg(FakePageRunner::ended)
               .arg(m.runsEnded));
    const auto* marks = m_form->editor()->findChild<vantrel::RunMarks*>();
    if (!marks)
        return;
    const QList<vantrel::RunMarks::Mark>& shown = marks->marks();
    QString difference;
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
    expect(difference.isEmpty(), QStringLiteral("run marks"), difference);

    // The run's part of the description comes first, the script check's after it.
    const QString description = m_form->editor()->accessibleDescription();
    const QString wanted = m.runDescription();
    const bool held =
        wanted.isEmpty()
            ? !description.contains(QLatin1String("Run check:"))
            : description == wanted ||
                  (description.startsWith(wanted + QStringLiteral("; ")) &&
                   !description.mid(wanted.size() + 2).startsWith(QLatin1String("first: ")));
    expect(held, QStringLiteral("run check description"),
           QStringLiteral("the editor's description is \"%1\", the model says \"%2\"")
               .arg(quoted(description), quoted(wanted)));
}

} // namespace walk
