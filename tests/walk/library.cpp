/*
 * Builds the walk's library file byte by byte and states, slot by slot, what loading it must give.
 * fileBytes writes records of a title line, a slot number line and a body between the start and
 * end marker lines. slotText and slotTitle give each slot's expected body and title, so a change
 * to a record in fileBytes needs the matching change in both. longBody is shared by slot 9's
 * record and its expected text.
 */
#include "library.h"

#include <iterator>

namespace walk::library {

namespace {

const QByteArray start = "[--------------------- Vornal-Tiskel Start -------------------]";
const QByteArray end = "[----------------------- Vornal-Tiskel End -------------------]";

QByteArray longBody()
{
    QByteArray body;
    for (int i = 1; i <= 400; ++i)
        body += "document.write(\"row " + QByteArray::number(i) + "\");\r\n";
    return body;
}

} // namespace

QByteArray fileBytes()
{
    QByteArray b = "Walk library, not for users\r\n";
    // A lone CR ends every line of this record, a lone LF stays inside one.
    b += "Line ends\r1\rskipped\r" + start + "\rone\rtwo\r\nthree\nstill three\r" + end + "\r";
    // Slot 2 has an empty body and no case in slotText, so it must load as an empty text.
    b += "Empty body\r\n2\r\n" + start + "\r\n" + end + "\r\n";
    // Lines that only look like markers: skipped before the start, text after it.
    b += "Look-alikes\r\n 3 \r\n" + end + "\r\n" + start + " \r\n" + start + "\r\n" + start +
         "\r\n" + end + " \r\n" + end.toLower() + "\r\n" + end + "\r\n";
    b += "Replaced\r\n4\r\n" + start + "\r\nold text\r\n" + end + "\r\n";
    b += "Beyond ASCII\r\n5\r\n" + start +
         "\r\ncaf\xc3\xa9 \xf0\x9f\x98\x80 \"x\xe2\x80\xa8y\"\r\n" + end + "\r\n";
    b += "Blanks\r\n6\r\n" + start + "\r\n\tindented  \r\n\r\n  \r\n" + end + "\r\n";
    // The two CRs are two line breaks, so slotText(7) has an empty line between a and b.
    b += "Two CRs\r\n7\r\n" + start + "\r\na\r\rb\r\n" + end + "\r\n";
    b += "Secret one\r\n8\r\n" + start + "\r\nsecret one\r\n" + end + "\r\n";
    b += "Long\r\n9\r\n" + start + "\r\n" + longBody() + end + "\r\n";
    b += "Lone LFs\r\n10\r\n" + start + "\r\nx\n\ny\n\r\n" + end + "\r\n";
    b += "Secret two\r\n11\r\n" + start + "\r\nsecret two\r\n" + end + "\r\n";
    b += "No menu\r\n13\r\n" + start + "\r\nnever shown\r\n" + end + "\r\n";
    // Slot 4 again: the last record wins. No record for slot 12.
    b += "Replacing\r\n4\r\n" + start + "\r\n<script>\r\nvar = 1;\r\n</script>\r\n" + end;
    return b;
}

QString slotText(int n)
{
    switch (n) {
    case 1:
        return QStringLiteral("one\r\ntwo\r\nthree\nstill three\r\n");
    case 3:
        return QString::fromLatin1(start + "\r\n" + end + " \r\n" + end.toLower() + "\r\n");
    case 4:
        return QStringLiteral("<script>\r\nvar = 1;\r\n</script>\r\n");
    case 5:
        // The UTF-8 bytes of the slot 5 record read back as these characters, with U+2028 kept
        // inside the line.
        return QStringLiteral(u"caf\u00e9 \U0001F600 \"x\u2028y\"\r\n");
    case 6:
        return QStringLiteral("\tindented  \r\n\r\n  \r\n");
    case 7:
        return QStringLiteral("a\r\n\r\nb\r\n");
    case 8:
        return QStringLiteral("secret one\r\n");
    case 9:
        return QString::fromLatin1(longBody());
    case 10:
        return QStringLiteral("x\n\ny\n\r\n");
    case 11:
        return QStringLiteral("secret two\r\n");
    case 13:
        return QStringLiteral("never shown\r\n");
    // Slot 2 (empty body), slot 12 and slots past 13 give a null string.
    default:
        return {};
    }
}

QString slotTitle(int n)
{
    // Slot 4's second record wins, title and all; no record fills 12.
    static const char* const titles[] = {"Line ends",    "Empty body", "Look-alikes", "Replacing",
                                         "Beyond ASCII", "Blanks",     "Two CRs",     "Secret one",
                                         "Long",         "Lone LFs",   "Secret two",  nullptr,
                                         "No menu"};
    // titles[n - 1] holds slot n. Slot 12 and n outside 1 to 13 give a null QString, which
    // listed() takes as a slot to skip.
    if (n < 1 || n > int(std::size(titles)) || !titles[n - 1])
        return {};
    return QString::fromLatin1(titles[n - 1]);
}

QString welcomeText()
{
    return QStringLiteral("To start using this software, click on the 'Library'\r\n"
                          "menu above, and then choose one of the scripts. \r\n"
                          "Once you have chosen a script, either click on \r\n"
                          "the 'Test' button to test it in your browser, \r\n"
                          "or make some changes first and then test it.");
}

QByteArray testPageTrailer()
{
    return "<br><hr><font face=arial size=2 color=red><b>Be sure to close this browser window "
           "after testing!</b></font><br>"
           "<font size=1>Script provided by <a "
           "href=http://www.vantrel.example>http://www.vantrel.example</a></font>\r\n";
}

} // namespace walk::library
