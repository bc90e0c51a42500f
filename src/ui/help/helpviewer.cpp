/*
 * Shows help topics in a window of its own, with a history for going back. showTopic pushes the
 * current file and topic onto m_back before display loads the new one; goBack pops the latest
 * entry and displays it without pushing. The event filter on the browser turns Alt+Left, the Back
 * key and a bare Backspace outside typing fields into goBack. topicHtml reads the help file on
 * each call and returns either the topic's HTML or an error page, filling in the title.
 * placeBeside hands FramePlacement a function that puts the window beside the main window and
 * clear of its picture buttons.
 */
#include "ui/help/helpviewer.h"

#include "core/library/helpfile.h"
#include "core/library/slotnumber.h"
#include "core/screen/placement.h"
#include "ui/pictures/picturebox.h"
#include "ui/windows/frameplacement.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace vantrel {

namespace {

/// Where the main window's picture buttons are on the screen.
QList<QRect> pictureButtons(const QWidget* mainWindow)
{
    QList<QRect> places;
    for (const PictureBox* picture : mainWindow->findChildren<PictureBox*>()) {
        // Only visible boxes flagged with the pictureButton property count, placed in screen
        // coordinates by mapping their top-left corner.
        if (picture->property("pictureButton").toBool() && picture->isVisible())
            places.append(QRect(picture->mapToGlobal(QPoint(0, 0)), picture->size()));
    }
    return places;
}

/// How many topics Back goes through.
constexpr qsizetype backLimit = 100;

/// Whether widget takes typing, where Backspace deletes rather than goes back.
bool takesTyping(const QWidget* widget)
{
    // Read-only fields count as not taking typing, so Backspace in the read-only help browser
    // still goes back.
    if (const auto* line = qobject_cast<const QLineEdit*>(widget))
        return !line->isReadOnly();
    if (const auto* text = qobject_cast<const QTextEdit*>(widget))
        return !text->isReadOnly();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget))
        return !plain->isReadOnly();
    return false;
}

} // namespace

HelpViewer::HelpViewer(QWidget* parent) : QWidget(parent, Qt::Window), m_browser(new QTextBrowser)
{
    setObjectName(QStringLiteral("helpViewer"));
    setAttribute(Qt::WA_DeleteOnClose);
    // Closing the main window ends the program even while help is open.
    setAttribute(Qt::WA_QuitOnClose, false);
    m_browser->setObjectName(QStringLiteral("helpBrowser"));
    // The browser follows no link itself; anchorClicked below decides, so topic links stay in this
    // window's history.
    m_browser->setOpenLinks(false);
    m_browser->setAccessibleName(QStringLiteral("Help topic"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser);
    resize(560, 520);
    // Ahead of the browser, whose own Alt+Left knows nothing of our topics.
    m_browser->installEventFilter(this);

    connect(m_browser, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        // A topic: link's path is the topic number in the current help file, as in topic:42; any
        // other scheme goes to the desktop's handler.
        if (url.scheme() == QLatin1String("topic"))
            showTopic(m_helpFile, url.path());
        else
            QDesktopServices::openUrl(url);
    });
}

QString HelpViewer::topicHtml(const QString& helpFile, int topic, QString* title)
{
    return topicHtml(helpFile, QString::number(topic), title);
}

QString HelpViewer::topicHtml(const QString& helpFile, const QString& topic, QString* title)
{
    const HelpFile help = loadHelpFile(helpFile);
    if (help.error) {
        if (title)
            *title = QStringLiteral("Help not available");
        return QStringLiteral("<h2>Help not available</h2><p>%1</p>")
            .arg(help.error->report().toHtmlEscaped().replace(QLatin1Char('\n'),
                                                              QStringLiteral("<br>")));
    }
    // Text that does not convert with an Ok status gives no topic and so falls to the not-found
    // page.
    const IntConversion number = textToInt32(topic.toUtf8());
    const std::optional<HelpTopic> found =
        number.status == IntConversion::Status::Ok ? help.topic(number.value) : std::nullopt;
    if (!found) {
        if (title)
            *title = QStringLiteral("Topic not found");
        // The number as the link wrote it: one too large for any topic stays itself.
        return QStringLiteral("<h2>Topic not found</h2><p>The help file %1 has no topic %2.</p>")
            .arg(helpFile.toHtmlEscaped(), topic.toHtmlEscaped());
    }
    if (title)
        *title = found->title;
    return helpTopicHtml(*found);
}

void HelpViewer::showTopic(const QString& helpFile, int topic)
{
    showTopic(helpFile, QString::number(topic));
}

void HelpViewer::showTopic(const QString& helpFile, const QString& topic)
{
    // Nothing is pushed for the first topic (no file yet) or when the same file and topic are
    // shown again, so reloading adds no history.
    if (!m_helpFile.isEmpty() && (helpFile != m_helpFile || topic != m_topicText)) {
        m_back.append({m_helpFile, m_topicText});
        // With backLimit at 100, the 101st push drops the oldest entry.
        if (m_back.size() > backLimit)
            m_back.removeFirst();
    }
    display(helpFile, topic);
}

bool HelpViewer::goBack()
{
    if (m_back.isEmpty())
        return false;
    // display is called directly rather than showTopic, so the topic being left is not pushed and
    // repeated Back walks further back.
    const Shown previous = m_back.takeLast();
    display(previous.helpFile, previous.topic);
    return true;
}

void HelpViewer::display(const QString& helpFile, const QString& topic)
{
    m_helpFile = helpFile;
    m_topicText = topic;
    // toInt gives 0 for text that is not a number, so currentTopic reads 0 while m_topicText keeps
    // the link's own text.
    m_topic = topic.toInt();
    QString title;
    m_browser->setHtml(topicHtml(helpFile, topic, &title));
    setWindowTitle(QStringLiteral("Vantrel Help - ") + title);
}

bool HelpViewer::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad flag is masked out so Alt with the number pad's Left arrow counts as well.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        const bool back = (key->key() == Qt::Key_Left && modifiers == Qt::AltModifier) ||
                          key->key() == Qt::Key_Back ||
                          (key->key() == Qt::Key_Backspace && modifiers == Qt::NoModifier &&
                           !takesTyping(qobject_cast<QWidget*>(watched)));
        // The key is consumed even when there is no history, so it does not reach the browser's
        // own handling.
        if (back) {
            goBack();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void HelpViewer::placeBeside(const QWidget* mainWindow)
{
    const QSize client = size();
    // A guarded pointer, so the placement function sees null once the main window is destroyed and
    // centres on the primary screen.
    const QPointer<const QWidget> beside(mainWindow);
    // The main window's frame is the best guess at the viewer's until it has its own.
    const QMargins expected = mainWindow ? FramePlacement::frameMargins(mainWindow) : QMargins();
    FramePlacement::apply(
        this,
        [client, beside](QMargins frame) {
            const QScreen* screen = beside ? beside->screen() : QGuiApplication::primaryScreen();
            if (!screen)
                return QRect(QPoint(), client);
            const QRect available = screen->availableGeometry();
            if (!beside)
                return centredByFrame(client, frame, available);
            // The client size is grown by the frame to place the whole window, and the frame is
            // taken off again to give the client rectangle.
            return besideFrame(beside->frameGeometry(), client.grownBy(frame), available,
                               pictureButtons(beside))
                .marginsRemoved(frame);
        },
        expected);
}

} // namespace vantrel
