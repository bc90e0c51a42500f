#pragma once

#include "ui/platform/runtimeservices.h"

#include <QStringList>

/// Answers every outside service at once, so nothing modal opens, and keeps
/// what it was asked, so a measurement can check that it took the path it meant to.
class BenchServices : public vantrel::RuntimeServices
{
public:
    QStringList messages;
    int starts = 0;

    void showMessage(QWidget*, MessageIcon, const QString& title, const QString& text) override
    {
        messages.append(title + QStringLiteral(": ") + text);
    }
    bool startDetached(const QString&, const QStringList&) override
    {
        ++starts;
        return true;
    }
    QString getOpenFileName(QWidget*, const QString&) override { return {}; }
    std::optional<QString> askText(QWidget*, const QString&, const QString&,
                                   const QString&) override
    {
        return std::nullopt;
    }
    void showHelp(const QString&, int) override {}
    void showWhatsThis(const QPoint&, const QString&, int, QWidget*) override {}
};
