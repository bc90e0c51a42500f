#pragma once

#include "engines/chromium/pagerunner.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QProcess;

namespace vantrel {

class BidiFindings;
class PageProfile;
class WebSocketClient;

/// @brief Runs pages in a headless Firefox over WebDriver BiDi and collects
/// what goes wrong, as PageRunner does in Chromium: uncaught exceptions and
/// unhandled rejections (errors), console.error and console.warn and failed
/// loads (warnings), each placed on the page's line where Firefox says.
///
/// One browser serves page after page (it is slow to start): it stays until
/// close(), the destructor, a page that does not finish loading, or the hard
/// time limit of a run. It starts in its own process group with a fresh
/// profile and a cleaned environment, dies with this process, and listens on
/// 127.0.0.1 in a network of its own (PrivateNetwork), which only this
/// program's user can enter: no other local user can reach its port, and it
/// reaches no network. Where the system allows no such network, Firefox is
/// not used, and each run says why. Dialogs
/// are dismissed; navigating away ends a page's run.
class FirefoxRunner : public QObject
{
    Q_OBJECT
public:
    /// How long the engine may take to start and answer: it is slow to start.
    static constexpr int startLimitMs = 60000;
    /// Past this a page's run kills the engine's whole process group, whatever it does.
    static constexpr int hardLimitMs =
        PageRunner::loadLimitMs + PageRunner::settleMs + 2 * PageRunner::closeLimitMs + 5000;

    /// @param program the engine; empty where there is none
    explicit FirefoxRunner(QString program, QObject* parent = nullptr);
    ~FirefoxRunner() override;

    /// @brief How long a page runs after its load event (PageRunner::settleMs).
    void setSettleMs(int milliseconds) { m_settleMs = milliseconds; }
    /// @brief Runs the page at path, text the page as written, starting the
    /// engine first where it is not running, and waits for the result.
    PageRunResult runNow(const QString& path, const QString& text);
    /// @brief Closes the engine, and kills what is left of it.
    void close();
    /// @brief Kills the engine at once: a page's run going ends as if the
    /// engine had ended, and its folder is removed once the run returns.
    void abandon() { killEngine(); }
    bool isRunning() const { return m_process != nullptr; }
    /// @brief The process id of the engine; 0 without one.
    qint64 enginePid() const;
    /// @brief The port the engine listens on, in its own network; 0 without one.
    quint16 enginePort() const { return m_process ? m_port : 0; }

private:
    QString start();
    int send(const QString& method, const QJsonObject& params);
    /// Sends and waits for the answer; nothing when none came within the limit.
    std::optional<QJsonObject> request(const QString& method, const QJsonObject& params,
                                       int limitMs);
    bool waitUntil(const std::function<bool()>& done, int limitMs);
    void received(const QString& text);
    void handleEvent(const QString& method, const QJsonObject& params);
    bool isOurs(const QJsonObject& params) const;
    void readErrors();
    void killEngine();
    void stop();

    QString m_program;
    int m_settleMs = PageRunner::settleMs;
    std::unique_ptr<PageProfile> m_profile;
    QProcess* m_process = nullptr;
    WebSocketClient* m_socket = nullptr;
    QByteArray m_errors; ///< the start of the engine's standard error, until it names its port
    quint16 m_port = 0;
    QString m_refused; ///< why Firefox cannot be used on this system at all
    bool m_ended = false;
    int m_lastId = 0;
    QHash<int, QJsonObject> m_replies;
    QString m_context;
    QSet<QString> m_frames;  ///< the page's own frames
    QSet<QString> m_foreign; ///< those of its frames that show a file outside its folder
    QString m_pagePath;
    std::unique_ptr<BidiFindings> m_collecting;
    bool m_leftPage = false;
    QTimer m_hardLimit;
};

} // namespace vantrel
