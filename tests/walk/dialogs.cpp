/*
 * Drives the Browser Settings and About dialogs from their menus, chosen by a way number, and
 * updates the model afterwards. Each method builds a list of steps for runModal. A step returns
 * false while its window is not visible; otherwise it checks what the dialog shows and schedules a
 * click, key or close through later. The model is changed only after runModal returns:
 * chooseBrowser when Select was clicked, and revealSecret when the reward dialog was opened.
 */
#include "modalscript.h"
#include "tables.h"
#include "walker.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace walk {

void Walker::browserSettings(quint32 way)
{
    using namespace tables;
    QString chosen;
    // Ways below the table size click Command1. A way equal to the size closes the dialog with its
    // close box, and any larger way presses Esc.
    const bool chooses = way < browserChoices.size();
    if (chooses && browserChoices[way].path)
        chosen = QDir(m_outside).filePath(QString::fromUtf8(browserChoices[way].path));
    // The path is set before the menu is triggered; it stays empty when the chosen entry has no
    // path.
    m_services.chosenFile = chosen;
    QString shown =
        m_model.browser.isEmpty() ? QStringLiteral("No browser selected yet...") : m_model.browser;
    // When makeMistake answers true for DialogLabel, a trailing space is added so the expected
    // label text no longer matches.
    if (m_model.makeMistake(Mistake::DialogLabel))
        shown += QLatin1Char(' ');

    QList<std::function<bool()>> steps;
    steps.append([this, shown, chooses, way] {
        QWidget* dialog = visibleWindow(QStringLiteral("Form2"));
        if (!dialog)
            return false;
        const auto* label = dialog->findChild<QLabel*>(QStringLiteral("Label3"));
        expect(label && label->text() == shown, QStringLiteral("browser dialog"),
               QStringLiteral("Label3 shows \"%1\", not \"%2\"")
                   .arg(label ? label->text() : QString(), shown));
        // Requires plain text so that a browser path is never read as markup.
        expect(label && label->textFormat() == Qt::PlainText, QStringLiteral("plain text"),
               QStringLiteral("Label3 may show a path as rich text"));
        auto* select = dialog->findChild<QPushButton*>(QStringLiteral("Command1"));
        if (chooses)
            later(select, [select] { select->click(); });
        else if (way == browserChoices.size())
            later(dialog, [dialog] { dialog->close(); });
        else
            later(dialog, [dialog] { QTest::keyClick(dialog, Qt::Key_Escape); });
        return true;
    });
    // Only the way one past the close box adds a step that checks Esc closed the dialog; if it did
    // not, the step closes the dialog itself.
    if (way == browserChoices.size() + 1) {
        steps.append([this] {
            // Esc closes it choosing nothing, as its close box does.
            QWidget* dialog = visibleWindow(QStringLiteral("Form2"));
            expect(!dialog, QStringLiteral("browser dialog Esc"),
                   QStringLiteral("Esc left Browser Settings open"));
            if (dialog)
                later(dialog, [dialog] { dialog->close(); });
            return true;
        });
    }
    // The list ends by waiting until Form2 is no longer visible.
    steps.append([] { return !visibleWindow(QStringLiteral("Form2")); });
    runModal([this] { trigger("mnuBrowser"); }, steps, QStringLiteral("Browser Settings"));
    if (chooses)
        m_model.chooseBrowser(chosen);
}

void Walker::about(quint32 way)
{
    auto press = [](const char* window, const char* button) {
        return [=] {
            QWidget* dialog = visibleWindow(QLatin1String(window));
            if (!dialog)
                return false;
            auto* pushed = dialog->findChild<QPushButton*>(QLatin1String(button));
            later(pushed, [pushed] { pushed->click(); });
            return true;
        };
    };
    // Keys go to the dialog's focus widget, so this step also waits until the dialog has one.
    auto key = [](const char* window, Qt::Key pressed) {
        return [=] {
            QWidget* dialog = visibleWindow(QLatin1String(window));
            if (!dialog || !dialog->focusWidget())
                return false;
            QWidget* focus = dialog->focusWidget();
            later(focus, [focus, pressed] { QTest::keyClick(focus, pressed); });
            return true;
        };
    };
    auto closeBox = [](const char* window) {
        return [=] {
            QWidget* dialog = visibleWindow(QLatin1String(window));
            if (!dialog)
                return false;
            later(dialog, [dialog] { dialog->close(); });
            return true;
        };
    };
    auto gone = [](const char* window) {
        return [=] { return !visibleWindow(QLatin1String(window)); };
    };
    auto opened = [this](const char* window, const char* title) {
        return [=, this] {
            QWidget* dialog = visibleWindow(QLatin1String(window));
            if (!dialog)
                return false;
            const bool wrong = m_model.makeMistake(Mistake::Caption);
            // When makeMistake answers true for Caption, the check expects the title not to match.
            expect((dialog->windowTitle() == QLatin1String(title)) != wrong,
                   QStringLiteral("caption"),
                   QStringLiteral("%1 reads \"%2\"").arg(window, dialog->windowTitle()));
            return true;
        };
    };

    QList<std::function<bool()>> steps{opened("frmAbout", "About Vantrel!")};
    // Ways 3 and above open the reward dialog, so the secret is revealed whether that dialog is
    // left by OK, Cancel, Return or its close box.
    const bool reward = way >= 3;
    switch (way) {
    case 0:
        steps << press("frmAbout", "cmdOK");
        break;
    case 1:
        steps << closeBox("frmAbout");
        break;
    case 2:
        steps << key("frmAbout", Qt::Key_Return);
        break;
    case 3:
        steps << press("frmAbout", "Command1") << opened("Dialog", "Secret Area Reward")
              << press("Dialog", "OKButton") << gone("Dialog") << press("frmAbout", "cmdOK");
        break;
    case 4:
        steps << press("frmAbout", "Command1") << opened("Dialog", "Secret Area Reward")
              << press("Dialog", "CancelButton") << gone("Dialog") << closeBox("frmAbout");
        break;
    case 5:
        // In this way, Esc on the About window is expected to open the reward dialog.
        steps << key("frmAbout", Qt::Key_Escape) << opened("Dialog", "Secret Area Reward")
              << closeBox("Dialog") << gone("Dialog") << press("frmAbout", "cmdOK");
        break;
    default:
        steps << press("frmAbout", "Command1") << opened("Dialog", "Secret Area Reward")
              << key("Dialog", Qt::Key_Return) << gone("Dialog") << closeBox("frmAbout");
        break;
    }
    // Every way ends by waiting until the About window is gone.
    steps << gone("frmAbout");
    runModal([this] { trigger("mnuAbout"); }, steps, QStringLiteral("About"));
    if (reward)
        m_model.revealSecret();
}

} // namespace walk
