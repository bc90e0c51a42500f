#pragma once

#include <QList>
#include <QWidget>

class QTextBrowser;

namespace vantrel {

/// @brief A window of its own that shows one topic of a help file at a time and
/// follows the links between topics. It runs beside the main window. Alt+Left
/// and Backspace (outside a field that takes typing) go back to the topics
/// shown before.
class HelpViewer : public QWidget
{
    Q_OBJECT
public:
    explicit HelpViewer(QWidget* parent = nullptr);

    /// @brief Reads helpFile afresh and shows topic; a missing file or topic is
    /// explained in the window itself.
    void showTopic(const QString& helpFile, int topic);
    /// @brief The same, for a topic number as a link writes it.
    void showTopic(const QString& helpFile, const QString& topic);

    /// @brief Shows the topic shown before the current one again; false
    /// when there is none.
    bool goBack();

    QString helpFile() const { return m_helpFile; }
    int currentTopic() const { return m_topic; }
    QTextBrowser* browser() const { return m_browser; }

    /// @brief Places the viewer, not yet shown, beside mainWindow and wholly on
    /// its screen, narrower where the screen is short of room and never over
    /// its picture buttons; centred on the primary screen without one.
    void placeBeside(const QWidget* mainWindow);

    /// @brief The HTML for a topic of a help file, or the explanation why there is none.
    static QString topicHtml(const QString& helpFile, int topic, QString* title = nullptr);
    static QString topicHtml(const QString& helpFile, const QString& topic,
                             QString* title = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Shown
    {
        QString helpFile;
        QString topic; ///< as the link wrote it
    };

    void display(const QString& helpFile, const QString& topic);

    QTextBrowser* m_browser;
    QString m_helpFile;
    QString m_topicText;
    int m_topic = 0;
    QList<Shown> m_back; ///< the topics shown before, the latest last
};

} // namespace vantrel
