#pragma once

#include <QByteArray>
#include <QLatin1StringView>
#include <QString>

namespace vantrel {

/// @brief The red reminder that follows the snippet on the test page.
inline constexpr QLatin1StringView testPageReminder{
    "<br><hr><font face=arial size=2 color=red><b>Be sure to close this browser window after "
    "testing!</b></font><br>"};

/// @brief The publisher's attribution that ends the test page.
inline constexpr QLatin1StringView testPageAttribution{
    "<font size=1>Script provided by <a "
    "href=http://www.vantrel.example>http://www.vantrel.example</a></font>"};

/// @brief The test page: the editor's text as it stands, the trailer and CR LF.
QByteArray testPageBytes(const QString& editorText);
/// @brief The same, from the editor's text already in UTF-8; reuses its buffer.
QByteArray testPageBytes(QByteArray editorTextUtf8);

} // namespace vantrel
