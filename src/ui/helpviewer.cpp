/*
 * Shows one help topic at a time in a window of its own. showTopic records the file and topic
 * number, then fills the browser from topicHtml, which reads the help file afresh on each call and
 * returns either the topic's HTML or an error page, also giving the window title. Links are
 * handled here: topic: links call showTopic on the same file, others go to the desktop's handler.
 * placeBeside hands FramePlacement a function that puts the window beside the main window, clear
 * of its picture buttons.
 */
#include "helpviewer.h"

#include "frameplacement.h"
#include "helpfile.h"
#include "numbertext.h"
#include "picturebox.h"
#include "placement.h"

#include <QDesktopServices>
#include <QGuiApplication>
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
        if (picture->property("pictureButton").toBool() && picture->isVisible())
            places.append(QRect(picture->mapToGlobal(QPoint(0, 0)), picture->size()));
    }
    return places;
}

} // namespace

HelpViewer::HelpViewer(QWidget* parent) : QWidget(parent, Qt::Window), m_browser(new QTextBrowser)
{
    setObjectName(QStringLiteral("helpViewer"));
    setAttribute(Qt::WA_DeleteOnClose);
    // Closing the main window ends the program even while help is open.
    setAttribute(Qt::WA_QuitOnClose, false);
    m_browser->setObjectName(QStringLiteral("helpBrowser"));
    // The browser follows no link itself, so anchorClicked below decides where each goes.
    m_browser->setOpenLinks(false);
    m_browser->setAccessibleName(QStringLiteral("Help topic"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser);
    resize(560, 520);

    connect(m_browser, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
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
    // Text that does not convert with an Ok status gives no topic and falls to the not-found page.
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
    m_helpFile = helpFile;
    // toInt gives 0 for text that is not a number, so currentTopic then reads 0.
    m_topic = topic.toInt();
    QString title;
    m_browser->setHtml(topicHtml(helpFile, topic, &title));
    setWindowTitle(QStringLiteral("Vantrel Help - ") + title);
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
