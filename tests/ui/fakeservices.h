#pragma once

#include "ui/platform/runtimeservices.h"

#include <QList>
#include <QPoint>
#include <QProcess>
#include <QWidget>

#include <functional>

/// Records every outside service the windows ask for; nothing modal ever opens.
class FakeServices : public vantrel::RuntimeServices
{
public:
    struct Message
    {
        MessageIcon icon;
        QString title;
        QString text;
        // True only when a parent was passed and was visible at the time of the call; a null
        // parent gives false.
        bool parentVisible;
    };
    struct Start
    {
        QString program;
        QStringList arguments;
        std::function<void(const EarlyExit&)> onEarlyExit; ///< set by startWatched
    };
    struct Help
    {
        QString file;
        int topic;
    };

    FakeServices() = default;
    // Lets StartedForm pass a runner factory through; the default constructor leaves pageRunner
    // unset, so the real runner is made.
    explicit FakeServices(std::function<vantrel::PageRunner*()> runner)
        : pageRunner(std::move(runner))
    {
    }

    QList<Message> messages;
    QList<Message> notices; ///< the ones that block nothing
    QList<Start> starts;
    // Only the return value of startDetached; the start is recorded whether or not it succeeds.
    bool startSucceeds = true;
    QStringList fileFilters;
    QString chosenFile; ///< what the open-file dialog returns
    QList<Help> helps;
    QList<Help> whatsThis;
    std::function<void()> whileMessageShown;
    std::function<void()> whileFileDialogShown;
    // Recorded with the Warning icon, since askQuestion and askText are given no icon of their
    // own.
    QList<Message> questions;
    bool answerYes = false; ///< what every question is answered
    /// Makes the run check's runner; unset, the real headless engine's.
    std::function<vantrel::PageRunner*()> pageRunner;
    /// What a prompt for text gets typed into it; nothing: cancelled.
    std::optional<QString> typed;
    QList<Message> prompts;
    /// Makes Test and Watch's window; unset, the real engine's.
    std::function<vantrel::PageWatch*()> pageWatch;

    void showMessage(QWidget* parent, MessageIcon icon, const QString& title,
                     const QString& text) override
    {
        messages.append({icon, title, text, parent && parent->isVisible()});
        // Runs while the message would be open, so a test can act in the middle of the call.
        if (whileMessageShown)
            whileMessageShown();
    }
    bool startDetached(const QString& program, const QStringList& arguments) override
    {
        starts.append({program, arguments, {}});
        return startSucceeds;
    }
    bool startWatched(const QString& program, const QStringList& arguments,
                      std::function<void(const EarlyExit&)> onEarlyExit) override
    {
        // startDetached is virtual, so under LaunchingServices a watched start is also launched
        // for real; either way exactly one record is appended.
        const bool started = startDetached(program, arguments);
        // The record just appended by startDetached is the last one, so the callback lands on this
        // start's own record.
        starts.last().onEarlyExit = std::move(onEarlyExit);
        return started;
    }
    void showNotice(QWidget* parent, MessageIcon icon, const QString& title,
                    const QString& text) override
    {
        notices.append({icon, title, text, parent && parent->isVisible()});
    }
    bool askQuestion(QWidget* parent, const QString& title, const QString& text) override
    {
        questions.append({MessageIcon::Warning, title, text, parent && parent->isVisible()});
        return answerYes;
    }
    std::optional<QString> askText(QWidget* parent, const QString& title, const QString& label,
                                   const QString&) override
    {
        prompts.append({MessageIcon::Warning, title, label, parent && parent->isVisible()});
        return typed;
    }
    QString getOpenFileName(QWidget*, const QString& nameFilter) override
    {
        fileFilters.append(nameFilter);
        // Runs while the dialog would be open, before chosenFile is returned.
        if (whileFileDialogShown)
            whileFileDialogShown();
        return chosenFile;
    }
    void showHelp(const QString& helpFile, int topic) override { helps.append({helpFile, topic}); }
    void showWhatsThis(const QPoint&, const QString& helpFile, int topic, QWidget*) override
    {
        whatsThis.append({helpFile, topic});
    }
    vantrel::PageRunner* makePageRunner() override
    {
        // Without a factory, falls back to the base class's own runner.
        return pageRunner ? pageRunner() : RuntimeServices::makePageRunner();
    }
    vantrel::PageWatch* makePageWatch() override
    {
        return pageWatch ? pageWatch() : RuntimeServices::makePageWatch();
    }
};

/// Starts processes for real; every other service is recorded.
class LaunchingServices : public FakeServices
{
public:
    bool startDetached(const QString& program, const QStringList& arguments) override
    {
        FakeServices::startDetached(program, arguments);
        // The recorded start stays, but the answer is the real launch's result; startSucceeds is
        // ignored here.
        return QProcess::startDetached(program, arguments);
    }
};
