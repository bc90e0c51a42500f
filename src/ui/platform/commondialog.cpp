/*
 * Wraps the open-file dialog and the help display behind RuntimeServices: callers set the public
 * fields, then call ShowOpen or ShowHelp, and nativeFilter turns the bar-separated filter into the
 * native ";;" form.
 */
#include "ui/platform/commondialog.h"

#include "ui/platform/runtimeservices.h"

#include <QRegularExpression>
#include <QStringList>

namespace vantrel {

CommonDialog::CommonDialog(RuntimeServices& services, QWidget* parent)
    : m_services(services), m_parent(parent)
{
}

void CommonDialog::ShowOpen()
{
    // FileName is overwritten each time, so it is empty after a Cancel.
    FileName = m_services.getOpenFileName(m_parent, nativeFilter(Filter));
}

void CommonDialog::ShowHelp()
{
    // Any HelpCommand other than 1 shows nothing.
    if (HelpCommand == 1)
        m_services.showHelp(HelpFile, HelpContext);
}

QString CommonDialog::nativeFilter(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList entries;
    // Goes by pairs; a last description with no pattern after it is dropped. For example, "Pages
    // (*.htm;*.html)|*.htm;*.html|Programs|*.exe" gives "Pages (*.htm *.html);;Programs (*)" off
    // Windows.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i].trimmed();
        // The description often repeats its pattern in brackets; the native
        // dialog would read those as the patterns, so they go.
        static const QRegularExpression bracketed(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
        description.remove(bracketed);
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& pattern : patterns) {
            pattern = pattern.trimmed();
#ifndef Q_OS_WIN
            if (pattern.compare(QLatin1String("*.exe"), Qt::CaseInsensitive) == 0)
                pattern = QStringLiteral("*");
#endif
        }
        // Off Windows, "*.exe;*.EXE" both become "*", and only one is kept.
        patterns.removeDuplicates();
        entries.append(description + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                       QLatin1Char(')'));
    }
    return entries.join(QStringLiteral(";;"));
}

} // namespace vantrel
