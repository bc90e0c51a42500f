#pragma once

#include "core/pages/pagefindings.h"
#include "engines/chromium/cdpfindings.h"
#include "engines/chromium/chromiumengine.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace vantrel {

/// @brief Shows a page in a Chromium window of its own and tells of what goes
/// wrong in it for as long as the window is open: at its load, and at
/// everything the user then does there (a click, a key, a timer a minute
/// later). Each uncaught exception, unhandled rejection, console.error and
/// console.warn and failed load is told as it comes, placed on the page's
/// line; console.log, info and debug lines are kept apart.
///
/// The window is the user's trial of the page, as Test's browser is: it is
/// on the network. Its engine is spoken to over a private socket, has a fresh
/// profile folder and its own process group, and ends with the watch, with
/// this object and with this process; nothing of it is left. The page reads
/// no file outside its own folder. Watching again reloads the same window.
class PageWatch : public QObject
{
    Q_OBJECT
public:
    /// The console lines kept, the latest.
    static constexpr int maxConsoleLines = 500;
    /// The findings kept for a load; past them the window goes on unwatched.
    static constexpr int maxFindings = 500;

    /// @param program the engine; empty where there is none
    explicit PageWatch(QString program, QObject* parent = nullptr);
    ~PageWatch() override;

    const QString& program() const { return m_engine->program(); }

    // Virtual so that a test can stand in for the engine.

    /// @brief Opens the page at path in the watched window, or loads it again
    /// in the window already open; text is the page as written, to place the
    /// findings. The findings of the last load go.
    virtual void watch(const QString& path, const QString& text);
    /// @brief Closes the window and ends the watch.
    virtual void end();
    /// @brief Whether a window is open or opening.
    virtual bool isWatching() const { return m_watching; }
    /// @brief The findings of the latest load so far.
    const std::vector<PageFinding>& findings() const;
    /// @brief Its console.log, info and debug lines, oldest first.
    const QStringList& consoleLines() const { return m_console; }
    /// @brief The same lines with their places.
    const QList<PageFinding>& consoleFindings() const { return m_consoleFindings; }
    /// @brief The engine, for tests that look into the window.
    ChromiumEngine* engine() const { return m_engine.get(); }
    /// @brief The watched page's protocol session; empty until it is open.
    const QString& session() const { return m_session; }

signals:
    /// A load of the page began: findings from here on are of it.
    void loaded();
    void found(const vantrel::PageFinding& finding);
    void consoleLine(const QString& line);
    /// The watch ended: the window was closed, the page went elsewhere, or
    /// the engine could not start or went.
    void ended(const QString& why);

protected:
    /// @brief A load of the page begins: the last load's console lines go,
    /// and loaded is told.
    void beginLoad();
    /// @brief Keeps a console line, the oldest going past the cap, and tells of it.
    void keepConsoleLine(const PageFinding& line);

private:
    void open();
    void attach(const QString& target);
    void enableNext();
    void navigate();
    void handleEvent(const QString& session, const QString& method, const QJsonObject& params);
    void request(const QString& method, const QJsonObject& params,
                 std::function<void(const QJsonObject& result)> reply = {}, bool toBrowser = false);
    void tell();
    void finish(const QString& why);

    std::unique_ptr<ChromiumEngine> m_engine;
    bool m_watching = false;
    bool m_ready = false; ///< the page's session is open and listened to
    quint64 m_watch = 0;  ///< counts watches, so that a late reply finds its own
    int m_enableStep = 0;
    QString m_path;
    QString m_text;
    QString m_target;
    QString m_session;
    std::optional<CdpFindings> m_findings;
    std::size_t m_told = 0;
    QStringList m_console;
    QList<PageFinding> m_consoleFindings;
};

} // namespace vantrel
