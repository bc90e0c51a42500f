/*
 * Builds the browser test page by taking the editor's text as UTF-8 and appending the red
 * reminder, the attribution and CR LF, with room reserved once beforehand.
 */
#include "core/snippets/testpage.h"

namespace vantrel {

QByteArray testPageBytes(const QString& editorText)
{
    return testPageBytes(editorText.toUtf8());
}

QByteArray testPageBytes(QByteArray page)
{
    page.reserve(page.size() + testPageReminder.size() + testPageAttribution.size() + 2);
    page.append(testPageReminder.data(), testPageReminder.size())
        .append(testPageAttribution.data(), testPageAttribution.size())
        .append("\r\n");
    return page;
}

} // namespace vantrel
