#include "ui/platform/qtruntimeservices.h"

#include "core/text/processoutput.h"
#include "ui/help/helpviewer.h"
#include "ui/platform/toolkitsettings.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>
#include <QWhatsThis>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {

QtRuntimeServices::QtRuntimeServices() = default;

QtRuntimeServices::~QtRuntimeServices()
{
    delete m_helpViewer.data();
}

void QtRuntimeServices::showMessage(QWidget* parent, MessageIcon icon, const QString& title,
                                    const QString& text)
{
    // Above the dialog that asks, if one does, and modal to the program's
    // windows only, as the dialogs are: the help viewer can still be read.
    QWidget* asking = QApplication::activeModalWidget();
    QMessageBox box(icon == MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::Critical,
                    title, text, QMessageBox::Ok, asking ? asking : parent);
    // Messages quote paths, files' text and system errors: never markup.
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::WindowModal);
    box.exec();
}

void QtRuntimeServices::showNotice(QWidget* parent, MessageIcon icon, const QString& title,
                                   const QString& text)
{
    // The same news again (a browser that keeps failing) raises the notice
    // that tells it already, rather than stacking another.
    m_notices.removeAll(nullptr);
    for (QMessageBox* open : std::as_const(m_notices)) {
        if (open->isVisible() && open->windowTitle() == title && open->text() == text) {
            open->raise();
            return;
        }
    }
    auto* box =
        new QMessageBox(icon == MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::Critical,
                        title, text, QMessageBox::Ok, parent);
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::NonModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
    m_notices.append(box);
}

bool QtRuntimeServices::askQuestion(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

std::optional<QString> QtRuntimeServices::askText(QWidget* parent, const QString& title,
                                                  const QString& label, const QString& text)
{
    QInputDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setTextValue(text);
    dialog.setAccessibleName(title);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

bool QtRuntimeServices::startDetached(const QString& program, const QStringList& arguments)
{
    return QProcess::startDetached(program, arguments);
}

namespace {

/// An unnamed file for a program's error output: nothing is left behind
/// whenever or however either side ends. Reads go by offset, so the
/// program's writes and ours never share a position.
int openErrorOutputFile()
{
    const QByteArray folder = QFile::encodeName(QDir::tempPath());
    int fd = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd >= 0)
        return fd;
    // A file system without unnamed files: a name no user would choose, gone at once.
    QByteArray name = folder + "/.vantrel-browser-errors-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0)
        ::unlink(name.constData());
    return fd;
}

QByteArray readTail(int fd, qsizetype size)
{
    struct stat info = {};
    if (::fstat(fd, &info) != 0)
        return {};
    const off_t from = std::max<off_t>(0, info.st_size - size);
    QByteArray tail(qsizetype(info.st_size - from), Qt::Uninitialized);
    const ssize_t got = ::pread(fd, tail.data(), size_t(tail.size()), from);
    tail.truncate(got > 0 ? qsizetype(got) : 0);
    return tail;
}

} // namespace

bool QtRuntimeServices::startWatched(const QString& program, const QStringList& arguments,
                                     std::function<void(const EarlyExit&)> onEarlyExit)
{
    const int errors = onEarlyExit ? openErrorOutputFile() : -1;
    if (errors < 0)
        return startDetached(program, arguments);

    // A child of ours only so that its end can be heard; it is never waited
    // for, stopped or killed. It gets a session of its own, as a detached
    // program would, so a terminal's Ctrl+C or hang-up does not reach it.
    auto* process = new QProcess;
    process->setProgram(program);
    process->setArguments(arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setChildProcessModifier([errors] {
        ::setsid();
        ::dup2(errors, STDERR_FILENO);
    });
    process->start();
    if (!process->waitForStarted()) {
        ::close(errors);
        delete process;
        return false;
    }

    // Shared by the two ways the watch ends; whichever comes first closes it.
    struct Watch
    {
        int errors;
        std::function<void(const EarlyExit&)> onEarlyExit;
        bool over = false;
    };
    auto watch = std::make_shared<Watch>(Watch{errors, std::move(onEarlyExit)});
    ++*m_watched;
    const auto endWatch = [watched = m_watched, watch] {
        if (watch->over)
            return false;
        watch->over = true;
        --*watched;
        return true;
    };
    QTimer::singleShot(m_watchTime, process, [watch, endWatch] {
        if (endWatch())
            ::close(watch->errors);
    });
    QObject::connect(
        process, &QProcess::finished, process,
        [process, watch, endWatch](int exitCode, QProcess::ExitStatus status) {
            if (endWatch()) {
                const QByteArray tail = readTail(watch->errors, 4096);
                ::close(watch->errors);
                watch->onEarlyExit({exitCode, status == QProcess::CrashExit, lastOutputLine(tail)});
            }
            // Only now, once it has ended: deleting a running
            // QProcess would kill the browser.
            process->deleteLater();
        });
    return true;
}

QString QtRuntimeServices::getOpenFileName(QWidget* parent, const QString& nameFilter)
{
    // Its history of folders is kept for this run only, wherever Vantrel
    // lives: Vantrel writes no file but its own.
    keepToolkitSettingsInMemory();
    // Above the dialog that asks and modal to its windows only, so the help
    // viewer can still be read while a file is chosen.
    QWidget* asking = QApplication::activeModalWidget();
    QFileDialog dialog(asking ? asking : parent, QString(), QString(), nameFilter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setWindowModality(Qt::WindowModal);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles().value(0);
}

void QtRuntimeServices::showHelp(const QString& helpFile, int topic)
{
    if (!m_helpViewer) {
        m_helpViewer = new HelpViewer;
        m_helpViewer->placeBeside(mainWindow());
    }
    m_helpViewer->showTopic(helpFile, topic);
    m_helpViewer->show();
    m_helpViewer->raise();
    m_helpViewer->activateWindow();
}

QWidget* QtRuntimeServices::mainWindow()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow*>(window) && window->isVisible())
            return window;
    }
    return nullptr;
}

void QtRuntimeServices::showWhatsThis(const QPoint& globalPos, const QString& helpFile, int topic,
                                      QWidget* widget)
{
    QWhatsThis::showText(globalPos, HelpViewer::topicHtml(helpFile, topic), widget);
}

} // namespace vantrel
