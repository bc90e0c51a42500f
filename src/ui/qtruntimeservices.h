#pragma once

#include "runtimeservices.h"

#include <QPointer>

namespace vantrel {

class HelpViewer;

/// @brief The real services, on Qt's message box, QProcess and QFileDialog.
class QtRuntimeServices : public RuntimeServices
{
public:
    QtRuntimeServices();
    ~QtRuntimeServices() override;

    void showMessage(QWidget* parent, MessageIcon icon, const QString& title,
                     const QString& text) override;
    bool startDetached(const QString& program, const QStringList& arguments) override;
    QString getOpenFileName(QWidget* parent, const QString& nameFilter) override;
    void showHelp(const QString& helpFile, int topic) override;
    void showWhatsThis(const QPoint& globalPos, const QString& helpFile, int topic,
                       QWidget* widget) override;

private:
    /// The program's main window, which help opens beside; none while it is hidden.
    static QWidget* mainWindow();

    QPointer<HelpViewer> m_helpViewer;
};

} // namespace vantrel
