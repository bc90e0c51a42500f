/*
 * Implements the runtime services directly on Qt: a blocking message box, a detached process
 * start, the static open-file dialog, and one help viewer made on first use and placed beside the
 * visible main window.
 */
#include "qtruntimeservices.h"

#include "helpviewer.h"

#include <QApplication>
#include <QFileDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QProcess>
#include <QWhatsThis>

namespace vantrel {

QtRuntimeServices::QtRuntimeServices() = default;

QtRuntimeServices::~QtRuntimeServices()
{
    // QPointer does not own the viewer; it is null, and deleting it does nothing, once the viewer
    // is already gone.
    delete m_helpViewer.data();
}

void QtRuntimeServices::showMessage(QWidget* parent, MessageIcon icon, const QString& title,
                                    const QString& text)
{
    // Any icon other than Warning gives Critical.
    QMessageBox box(icon == MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::Critical,
                    title, text, QMessageBox::Ok, parent);
    // Messages quote paths, files' text and system errors: never markup.
    box.setTextFormat(Qt::PlainText);
    // Blocks until the box is closed.
    box.exec();
}

bool QtRuntimeServices::startDetached(const QString& program, const QStringList& arguments)
{
    return QProcess::startDetached(program, arguments);
}

QString QtRuntimeServices::getOpenFileName(QWidget* parent, const QString& nameFilter)
{
    // Empty on Cancel.
    return QFileDialog::getOpenFileName(parent, QString(), QString(), nameFilter);
}

void QtRuntimeServices::showHelp(const QString& helpFile, int topic)
{
    // A viewer that has been destroyed is made anew here.
    if (!m_helpViewer) {
        m_helpViewer = new HelpViewer;
        // Placed only when made; later calls leave its place alone. With no main window visible,
        // it gets null.
        m_helpViewer->placeBeside(mainWindow());
    }
    m_helpViewer->showTopic(helpFile, topic);
    // Shown before it is raised and activated, so a hidden viewer comes to the front too.
    m_helpViewer->show();
    m_helpViewer->raise();
    m_helpViewer->activateWindow();
}

QWidget* QtRuntimeServices::mainWindow()
{
    // The first visible main window among the top-level widgets.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow*>(window) && window->isVisible())
            return window;
    }
    return nullptr;
}

void QtRuntimeServices::showWhatsThis(const QPoint& globalPos, const QString& helpFile, int topic,
                                      QWidget* widget)
{
    // The topic's HTML from the help file, shown as a pop-up at the given position.
    QWhatsThis::showText(globalPos, HelpViewer::topicHtml(helpFile, topic), widget);
}

} // namespace vantrel
