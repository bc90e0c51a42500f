#pragma once

#include "engines/chromium/pageprofile.h"
#include "engines/chromium/pagerunner.h"
#include "engines/chromium/pagewatch.h"
#include "engines/node/scriptengine.h"

#include <QString>

#include <QStringList>
#include <optional>

#include <functional>

class QPoint;
class QWidget;

namespace vantrel {

/// @brief The outside services the windows call: message boxes, process start,
/// the open-file dialog and the help display. Tests replace them with a fake
/// that records each call, so nothing modal blocks a test.
class RuntimeServices
{
public:
    enum class MessageIcon
    {
        Warning,
        Critical,
    };

    /// @brief How a started program ended, when it ended by itself soon after it started.
    struct EarlyExit
    {
        int exitCode = 0;
        bool crashed = false;
        QString lastErrorLine; ///< the last line it wrote to its error output, if any
    };

    virtual ~RuntimeServices() = default;

    /// @brief A modal message box with an OK button; returns when it is closed.
    virtual void showMessage(QWidget* parent, MessageIcon icon, const QString& title,
                             const QString& text) = 0;

    /// @brief Starts program with arguments, not waiting for it; false if it cannot start.
    virtual bool startDetached(const QString& program, const QStringList& arguments) = 0;

    /// @brief As startDetached; when the program then ends by itself within a
    /// few seconds, onEarlyExit hears how, later, from the event loop.
    virtual bool startWatched(const QString& program, const QStringList& arguments,
                              std::function<void(const EarlyExit&)> onEarlyExit)
    {
        Q_UNUSED(onEarlyExit);
        return startDetached(program, arguments);
    }

    /// @brief A message box with an OK button that returns at once and blocks no window.
    virtual void showNotice(QWidget* parent, MessageIcon icon, const QString& title,
                            const QString& text)
    {
        showMessage(parent, icon, title, text);
    }

    /// @brief A modal question with Yes and No buttons, No the default; true for Yes.
    /// Without a way to ask, the answer is No: nothing is replaced or deleted.
    virtual bool askQuestion(QWidget* parent, const QString& title, const QString& text)
    {
        Q_UNUSED(parent);
        Q_UNUSED(title);
        Q_UNUSED(text);
        return false;
    }

    /// @brief A modal open-file dialog; the chosen file's full path, or empty on Cancel.
    virtual QString getOpenFileName(QWidget* parent, const QString& nameFilter) = 0;

    /// @brief A modal prompt for one line of text, given text to start with;
    /// nothing where the user cancels.
    virtual std::optional<QString> askText(QWidget* parent, const QString& title,
                                           const QString& label, const QString& text) = 0;

    /// @brief Shows the help file at a topic beside the program, not waiting for it.
    virtual void showHelp(const QString& helpFile, int topic) = 0;

    /// @brief Shows a topic's text in a small pop-up at a screen position.
    virtual void showWhatsThis(const QPoint& globalPos, const QString& helpFile, int topic,
                               QWidget* widget) = 0;

    /// @brief The engine that checks the editor's scripts (node); empty where there is none.
    virtual QString scriptEngineProgram() { return ScriptEngine::findProgram(); }

    /// @brief The runner of the editor's run check, which the caller owns: a
    /// headless engine where one is found and the user has not turned the
    /// check off, else one without an engine, which runs nothing.
    virtual PageRunner* makePageRunner()
    {
        return new PageRunner(runCheckTurnedOff() ? QString() : findPageEngine());
    }

    /// @brief The watched window of Test and Watch, which the caller owns:
    /// Chromium's where one is found, else one without an engine.
    virtual PageWatch* makePageWatch() { return new PageWatch(findPageEngine()); }
};

} // namespace vantrel
