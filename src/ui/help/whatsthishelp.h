#pragma once

#include <QObject>
#include <QWidget>

namespace vantrel {

class RuntimeServices;

/// @brief What's This help for controls that carry a help topic number in
/// their "helpTopic" property: a click in What's This mode shows the topic
/// from the help file in a pop-up, and a link in the pop-up opens the viewer.
class WhatsThisHelp : public QObject
{
    Q_OBJECT
public:
    /// @param helpFile read at each request, so it may be set later
    WhatsThisHelp(RuntimeServices& services, const QString& helpFile, QObject* parent);

    /// @brief Answers control's What's This clicks.
    void watch(QWidget* control) { control->installEventFilter(this); }

    /// @brief The topic a control carries, or 0.
    static int topicOf(const QObject* control);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    RuntimeServices& m_services;
    const QString& m_helpFile;
};

} // namespace vantrel
