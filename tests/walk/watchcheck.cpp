/*
 * Stands in for Chromium's Test and Watch window in the walk, and holds the walker steps that
 * drive it and compare it with the model. A fake either fails from the event loop, or loads the
 * page, keeps the tokens whose handler place Chromium can tell apart, and hands them to an
 * EngineTalk; tell and log then emit what the walker asks for. The static counters made, opened,
 * open and loads are shared by every fake of the walk, and checkWatch compares them with the
 * model's counts. testWatch sets m_watchEngine before the user's action, because makePageWatch
 * reads it when the program asks for its window; the other steps find the fake through the
 * editor's RunMarks and skip where there is none.
 */
#include "watchcheck.h"

#include "model.h"
#include "tables.h"
#include "ui/editor/runmarks.h"
#include "walker.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

namespace walk {

FakePageWatch::FakePageWatch(bool starts)
    : vantrel::PageWatch(QStringLiteral("/walk/chromium")), m_starts(starts)
{
    // Counted for every fake, the failing ones too, as the model's watchesMade counts both
    // Chromium and Failing.
    ++made;
}

// Only a window still watching lowers open, so one already ended or closed is not taken off twice.
FakePageWatch::~FakePageWatch()
{
    // The window goes with the program.
    if (m_watching)
        --open;
}

void FakePageWatch::watch(const QString& path, const QString& text)
{
    // A failing fake never sets m_watching and counts no load, so opened, open and loads stay as
    // they were; ended comes from a zero-delay timer, after watch has returned.
    if (!m_starts) {
        // Said from the event loop, as the engine says it.
        QTimer::singleShot(0, this,
                           [this] { emit ended(QString::fromUtf16(tables::watchFailure)); });
        return;
    }
    // The page as the engine loads it: the file's bytes, CR LF and all.
    QFile file(path);
    // Where the file cannot be read, the given text's UTF-8 is used instead.
    m_page = QString::fromUtf8(file.open(QIODevice::ReadOnly) ? file.readAll() : text.toUtf8());
    const PageLines lines(m_page);
    m_handlers = inlineHandlers(m_page);
    m_finds.clear();
    // Finds with no handler are always kept.
    for (const Found& found : findTokens(m_page, lines, m_handlers)) {
        // Where Chromium's place of a handler's find fits another handler too,
        // the program cannot tell which: such finds are left out.
        if (!found.handler || toldApart(Engine::Chromium, m_page, lines, m_handlers, found))
            m_finds.push_back(found);
    }
    // A new talk drops the last load's findings, so m_next and m_told, which index into them,
    // start again at 0.
    m_talk.emplace(Engine::Chromium, path, text, m_page, maxFindings);
    m_next = m_told = 0;
    // A reload into a window already open counts a load but not another opened window.
    if (!m_watching) {
        m_watching = true;
        ++opened;
        ++open;
    }
    ++loads;
    beginLoad();
}

void FakePageWatch::end()
{
    finish(QStringLiteral("the watch was ended"));
}

void FakePageWatch::close()
{
    finish(QStringLiteral("the window was closed"));
}

void FakePageWatch::finish(const QString& why)
{
    // Ending twice, or closing a window that never opened, emits nothing, and open cannot go below
    // its count.
    if (!m_watching)
        return;
    m_watching = false;
    --open;
    emit ended(why);
}

int FakePageWatch::tell(int count)
{
    int told = 0;
    // With 3 finds and m_next at 4, the find told is finds[1]; told counts the findings emitted,
    // so a tell that adds none to the talk adds nothing.
    for (int i = 0; m_talk && !m_finds.empty() && i < count; ++i) {
        m_talk->tell(m_finds[m_next++ % m_finds.size()]);
        const std::vector<vantrel::PageFinding>& findings = m_talk->findings();
        for (; m_told < findings.size(); ++told)
            emit found(findings[m_told++]);
    }
    return told;
}

QString FakePageWatch::log(int n)
{
    // A closed window's page logs nothing more.
    if (!m_talk || !m_watching)
        return {};
    const PageLines lines(m_page);
    const std::optional<vantrel::PageFinding> line =
        m_talk->logLine(QStringLiteral("walk log %1").arg(n), {n % lines.count(), 0});
    if (!line)
        return {};
    // The line is kept even where no line is marked for it.
    keepConsoleLine(*line);
    return vantrel::findingText(*line);
}

} // namespace walk

// The walker's side: Test and Watch, what the window tells, and its close.

namespace walk {

namespace {

// Null where the editor has no RunMarks, or its watch is the plain PageWatch or none at all.
FakePageWatch* fakeWatch(const vantrel::Form1& form)
{
    const auto* marks = form.editor()->findChild<vantrel::RunMarks*>();
    return marks ? dynamic_cast<FakePageWatch*>(marks->watch()) : nullptr;
}

Model::WatchKind watchKind(quint32 engine)
{
    switch (engine) {
    case 5:
        return Model::WatchKind::NoEngine;
    case 6:
        return Model::WatchKind::NotMade;
    case 7:
        return Model::WatchKind::Failing;
    default:
        return Model::WatchKind::Chromium;
    }
}

} // namespace

// NoEngine gives a real PageWatch with an empty path, so fakeWatch finds no fake there.
vantrel::PageWatch* Walker::makePageWatch()
{
    switch (watchKind(m_watchEngine)) {
    case Model::WatchKind::NoEngine:
        return new vantrel::PageWatch(QString());
    case Model::WatchKind::NotMade:
        return nullptr;
    case Model::WatchKind::Failing:
        return new FakePageWatch(false);
    case Model::WatchKind::Chromium:
        break;
    }
    return new FakePageWatch(true);
}

void Walker::testWatch(quint32 arg)
{
    // What the services make, should the program ask for its window now.
    m_watchEngine = (arg >> 1) % tables::watchEngines.size();
    if (arg % tables::watchWays.size() == 0) {
        if (!ensureActive())
            return;
        QTest::keyClick(m_form->editor(), Qt::Key_F5, Qt::ShiftModifier);
    } else if (!contextMenuEntry(QStringLiteral("test and watch"))) {
        fail(QStringLiteral("context menu"),
             QStringLiteral("the editor's menu has no Test and Watch, or it is greyed"));
        return;
    }
    // The model is told only once the key or menu entry went through.
    m_model.testWatch(watchKind(m_watchEngine));
}

void Walker::watchFinding(quint32 arg)
{
    FakePageWatch* watch = fakeWatch(*m_form);
    if (!watch) {
        m_skipped = true;
        return;
    }
    // One to three findings a step.
    const int count = int(arg % 3) + 1;
    const int told = watch->tell(count);
    const int expected = m_model.watchFindings(count);
    expect(told == expected, QStringLiteral("watched findings"),
           QStringLiteral("the watched window told of %1 findings, the model says %2")
               .arg(told)
               .arg(expected));
    if (told == 0) {
        m_skipped = true;
        return;
    }
    // Findings told after the close still reach the model, which counts them without placing them.
    if (!m_model.watchOpen)
        m_reached.insert(QStringLiteral("watched finding after the window closed"));
    // They are marked a burst at a time; the check after the step tells of
    // what never came.
    static_cast<void>(QTest::qWaitFor(
        [this] { return marksDifference().isEmpty() && descriptionDifference().isEmpty(); }, 5000));
}

void Walker::watchConsole(quint32 arg)
{
    FakePageWatch* watch = fakeWatch(*m_form);
    // n runs from 0 to 999; told is false where there is no fake.
    const int n = int(arg % 1000);
    const bool told = watch && !watch->log(n).isEmpty();
    const bool expected = m_model.watchLogged(n);
    expect(told == expected, QStringLiteral("watched console"),
           QStringLiteral("the watched page logged %1, the model says %2").arg(told).arg(expected));
    if (!told)
        m_skipped = true;
    // Kept apart, never marked: the check after the step sees the marks as they were.
}

void Walker::watchClose()
{
    FakePageWatch* watch = fakeWatch(*m_form);
    if (!watch || !watch->isWatching()) {
        m_skipped = true;
        return;
    }
    watch->close();
    // Settled first, so the program has handled ended before the model's state is changed.
    settle();
    m_model.watchClosed();
}

void Walker::checkWatch()
{
    const Model& m = m_model;
    expect(FakePageWatch::made == m.watchesMade, QStringLiteral("watches made"),
           QStringLiteral("%1 watched windows were asked for, the model says %2")
               .arg(FakePageWatch::made)
               .arg(m.watchesMade));
    // The model holds one window at most, so open is compared with 0 or 1.
    expect(FakePageWatch::opened == m.windowsOpened && FakePageWatch::open == (m.watchOpen ? 1 : 0),
           QStringLiteral("watched windows"),
           QStringLiteral("%1 watched windows opened, %2 open now; the model says %3, %4")
               .arg(FakePageWatch::opened)
               .arg(FakePageWatch::open)
               .arg(m.windowsOpened)
               .arg(m.watchOpen ? 1 : 0));
    expect(FakePageWatch::loads == m.watchLoads, QStringLiteral("watched loads"),
           QStringLiteral("%1 pages loaded in the watched window, the model says %2")
               .arg(FakePageWatch::loads)
               .arg(m.watchLoads));
}

} // namespace walk
