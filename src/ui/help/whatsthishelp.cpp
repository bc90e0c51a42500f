/*
 * Answers What's This events for watched controls through the runtime services. A control offers
 * What's This only when its helpTopic property holds a nonzero number, a click shows that topic in
 * a pop-up at the click point, and a topic: link in the pop-up opens the help viewer.
 */
#include "ui/help/whatsthishelp.h"

#include "ui/platform/runtimeservices.h"

#include <QHelpEvent>
#include <QUrl>
#include <QWhatsThis>

namespace vantrel {

namespace {

const char* const topicProperty = "helpTopic";

} // namespace

WhatsThisHelp::WhatsThisHelp(RuntimeServices& services, const QString& helpFile, QObject* parent)
    : QObject(parent), m_services(services), m_helpFile(helpFile)
{
}

int WhatsThisHelp::topicOf(const QObject* control)
{
    return control->property(topicProperty).toInt();
}

bool WhatsThisHelp::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::QueryWhatsThis:
        // Accepted only for a nonzero topic; a missing property converts to 0.
        event->setAccepted(topicOf(watched) != 0);
        return true;
    case QEvent::WhatsThis: {
        const auto* help = static_cast<QHelpEvent*>(event);
        auto* widget = static_cast<QWidget*>(watched);
        m_services.showWhatsThis(help->globalPos(), m_helpFile, topicOf(widget), widget);
        return true;
    }
    case QEvent::WhatsThisClicked: {
        const QUrl link(static_cast<QWhatsThisClickedEvent*>(event)->href());
        if (link.scheme() == QLatin1String("topic"))
            m_services.showHelp(m_helpFile, link.path().toInt());
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

} // namespace vantrel
