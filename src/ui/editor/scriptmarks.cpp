#include "ui/editor/scriptmarks.h"

#include "engines/node/scriptcheck.h"
#include "engines/node/scriptengine.h"
#include "ui/editor/editormarks.h"
#include "ui/editor/editortext.h"

#include <QCoreApplication>
#include <QHelpEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextBlock>
#include <QThreadPool>
#include <QToolTip>

#include <memory>
#include <new>

namespace vantrel {

namespace {

/// The mark for an error at offset: the token it names, or where the
/// engine ran out of text (a line's end), the character before.
QTextCursor markCursor(QTextDocument* document, qsizetype offset, qsizetype length)
{
    const QTextBlock block = document->findBlock(int(offset));
    const int lineEnd = block.position() + block.length() - 1;
    QTextCursor cursor(document);
    if (length > 0 && offset < lineEnd) {
        // The length is the checker's, up to INT_MAX: added in 64 bits, then clamped.
        cursor.setPosition(int(offset));
        cursor.setPosition(int(std::min(offset + length, qsizetype(lineEnd))),
                           QTextCursor::KeepAnchor);
    } else if (offset > block.position()) {
        cursor.setPosition(int(offset) - 1);
        cursor.setPosition(int(offset), QTextCursor::KeepAnchor);
    } else {
        cursor.setPosition(int(offset));
        cursor.setPosition(std::min(int(offset) + 1, lineEnd), QTextCursor::KeepAnchor);
    }
    return cursor;
}

} // namespace

ScriptMarks::ScriptMarks(QPlainTextEdit* editor, ScriptEngine* engine)
    : QObject(editor), m_editor(editor), m_engine(engine),
      m_description(editor->accessibleDescription())
{
    m_delay.setSingleShot(true);
    m_delay.setInterval(delayMs);
    connect(&m_delay, &QTimer::timeout, this, [this] {
        try {
            startCheck();
        } catch (const std::bad_alloc&) {
            skipForMemory();
        }
    });
    // Only the timer's restart happens as a key is typed.
    connect(editor->document(), &QTextDocument::contentsChange, this, [this] {
        ++m_revision;
        m_delay.start();
    });
    editor->viewport()->installEventFilter(this);
}

namespace {

struct FoundScripts
{
    std::shared_ptr<const std::vector<ScriptPiece>> pieces; ///< none when out of memory
    QByteArray encoded;
};

/// Never throws: it runs on a worker too, where an exception would end the program.
FoundScripts findAndEncode(const QString& text)
{
    try {
        auto pieces = std::make_shared<const std::vector<ScriptPiece>>(findScripts(text));
        return {pieces, pieces->empty() ? QByteArray() : ScriptEngine::encodePieces(*pieces)};
    } catch (const std::bad_alloc&) {
        return {};
    }
}

} // namespace

void ScriptMarks::startCheck()
{
    // Without the engine there are no marks: the help says how to get them.
    if (!m_engine->unavailableReason().isEmpty()) {
        setMarks({});
        return;
    }
    const quint64 revision = m_revision;
    // The text as the page gets it (toPlainText() would turn a U+2028 in a
    // string into a line end), with positions the document's own.
    const QString text = documentText(m_editor->document());
    if (text.size() <= inlineLength) {
        const FoundScripts found = findAndEncode(text);
        send(revision, found.pieces, found.encoded);
        return;
    }
    // Finding and encoding the scripts of a large text takes a while: away
    // from the window's thread, which only hands the result to the engine.
    QThreadPool::globalInstance()->start([self = QPointer(this), revision, text] {
        const FoundScripts found = findAndEncode(text);
        try {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, revision, found] {
                    if (self)
                        self->send(revision, found.pieces, found.encoded);
                },
                Qt::QueuedConnection);
        } catch (const std::bad_alloc&) {
            // Not even the hand-over could be had: the marks stay as they were.
        }
    });
}

void ScriptMarks::send(quint64 revision,
                       const std::shared_ptr<const std::vector<ScriptPiece>>& pieces,
                       const QByteArray& encoded)
{
    if (revision != m_revision)
        return; // a later change has its own check coming
    if (!pieces) {
        skipForMemory();
        return;
    }
    if (pieces->empty()) {
        setMarks({});
        return;
    }
    try {
        m_engine->check(encoded,
                        [self = QPointer(this), revision, pieces](const ScriptCheckReply& reply) {
                            if (self)
                                self->apply(revision, *pieces, reply);
                        });
    } catch (const std::bad_alloc&) {
        skipForMemory();
    }
}

void ScriptMarks::skipForMemory()
{
    // The text stays as it is; only its marks are given up.
    setMarks({}, QStringLiteral("Scripts not checked: not enough memory"));
}

void ScriptMarks::apply(quint64 revision, const std::vector<ScriptPiece>& pieces,
                        const ScriptCheckReply& reply)
{
    // An abandoned check leaves the marks as they were.
    if (revision != m_revision || !reply.results || reply.results->size() != pieces.size())
        return;
    QTextDocument* document = m_editor->document();
    QList<Mark> found;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::optional<ScriptError>& error = (*reply.results)[i];
        if (!error)
            continue;
        const qsizetype offset = std::clamp<qsizetype>(pageOffsetOf(pieces[i], *error), 0,
                                                       document->characterCount() - 1);
        const QTextBlock block = document->findBlock(int(offset));
        if (error->column < 0) {
            // Only the line is known: the line is marked, from where the
            // script's part of it begins.
            const qsizetype lineEnd = block.position() + block.length() - 1;
            found.append(
                {markCursor(document, offset, lineEnd - offset),
                 error->message + QStringLiteral(" (line %1)").arg(block.blockNumber() + 1),
                 error->message});
            continue;
        }
        const QString where = QStringLiteral(" (line %1, column %2)")
                                  .arg(block.blockNumber() + 1)
                                  .arg(offset - block.position() + 1);
        found.append(
            {markCursor(document, offset, error->length), error->message + where, error->message});
    }
    setMarks(std::move(found));
}

void ScriptMarks::setMarks(QList<Mark> marks, const QString& notChecked)
{
    m_marks = std::move(marks);
    m_notChecked = notChecked;
    QList<QTextEdit::ExtraSelection> selections;
    for (const Mark& mark : std::as_const(m_marks)) {
        QTextEdit::ExtraSelection selection;
        selection.cursor = mark.cursor;
        selection.format.setUnderlineStyle(QTextCharFormat::WaveUnderline);
        selection.format.setUnderlineColor(markColour(m_editor, MarkColour::SyntaxError));
        selection.format.setToolTip(mark.text);
        setMarkFacts(selection.format, {true, QStringLiteral("script check"), mark.message});
        selections.append(selection);
    }
    setEditorMarks(m_editor, QStringLiteral("syntax"), selections,
                   m_marks.isEmpty() ? m_notChecked : m_marks.first().text);
    emit checked();
}

bool ScriptMarks::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ToolTip && !m_notChecked.isEmpty()) {
        // The editor's own tip, and why its scripts have no marks.
        const auto* help = static_cast<QHelpEvent*>(event);
        QToolTip::showText(help->globalPos(),
                           m_editor->toolTip() + QLatin1Char('\n') + m_notChecked,
                           m_editor->viewport());
        return true;
    }
    if (event->type() != QEvent::ToolTip || m_marks.isEmpty())
        return QObject::eventFilter(watched, event);
    const auto* help = static_cast<QHelpEvent*>(event);
    for (const Mark& mark : std::as_const(m_marks)) {
        if (markContains(m_editor, mark.cursor, help->pos())) {
            // The engine's message quotes the snippet, so it is escaped; kept on
            // one line rather than wrapped into a narrow box.
            QToolTip::showText(help->globalPos(),
                               QStringLiteral("<p style=\"white-space:pre\">") +
                                   mark.text.toHtmlEscaped() + QStringLiteral("</p>"),
                               m_editor->viewport());
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace vantrel
