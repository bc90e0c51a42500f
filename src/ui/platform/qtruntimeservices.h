#pragma once

#include "ui/platform/runtimeservices.h"

#include <QList>
#include <QPointer>

#include <memory>

class QMessageBox;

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
    bool startWatched(const QString& program, const QStringList& arguments,
                      std::function<void(const EarlyExit&)> onEarlyExit) override;
    void showNotice(QWidget* parent, MessageIcon icon, const QString& title,
                    const QString& text) override;
    bool askQuestion(QWidget* parent, const QString& title, const QString& text) override;
    QString getOpenFileName(QWidget* parent, const QString& nameFilter) override;
    std::optional<QString> askText(QWidget* parent, const QString& title, const QString& label,
                                   const QString& text) override;
    void showHelp(const QString& helpFile, int topic) override;
    void showWhatsThis(const QPoint& globalPos, const QString& helpFile, int topic,
                       QWidget* widget) override;

    /// @brief How long startWatched listens for an early end, in milliseconds.
    void setWatchTime(int milliseconds) { m_watchTime = milliseconds; }
    /// @brief How many started programs are still listened to.
    int watchedCount() const { return *m_watched; }

private:
    /// The program's main window, which help opens beside; none while it is hidden.
    static QWidget* mainWindow();

    QPointer<HelpViewer> m_helpViewer;
    QList<QPointer<QMessageBox>> m_notices; ///< open notices, which close themselves
    int m_watchTime = 5000;
    /// Shared with the watches, which may end after this object.
    std::shared_ptr<int> m_watched = std::make_shared<int>(0);
};

} // namespace vantrel
