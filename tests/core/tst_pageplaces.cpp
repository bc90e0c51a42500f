/*
 * Checks PagePlaces, which turns a character offset in a page into a line and column, against a
 * slow reference that walks the text one character at a time. Every offset of each sample page is
 * tried, from 0 through its end. CR LF, lone CR and LF each end one line, and U+2028 does not. A
 * second test maps a click handler's place on a page of 6000 lines.
 */
#include "core/pages/pagefindings.h"

#include <QTest>

using vantrel::PagePlace;

namespace {

/// Line and column of offset, counted one character at a time.
PagePlace counted(QStringView page, qsizetype offset)
{
    PagePlace place;
    for (qsizetype i = 0; i < offset; ++i) {
        // An offset between the CR and LF of a pair takes the else-if branch, so it already counts
        // as the next line at column 0: in "a\r\nb", offsets 2 and 3 give the same place.
        const bool crlf = page[i] == u'\r' && i + 1 < page.size() && page[i + 1] == u'\n';
        if (crlf && i + 1 < offset) {
            ++i;
            place = {place.line + 1, 0};
        } else if (page[i] == u'\r' || page[i] == u'\n') {
            place = {place.line + 1, 0};
        } else {
            ++place.column;
        }
    }
    return place;
}

} // namespace

class TestPagePlaces : public QObject
{
    Q_OBJECT

private slots:
    void everyOffset_data();
    void everyOffset();
    void handlerAfterManyTags();
};

void TestPagePlaces::everyOffset_data()
{
    QTest::addColumn<QString>("page");
    QTest::newRow("empty") << QString();
    QTest::newRow("one line") << QStringLiteral("<p>text</p>");
    QTest::newRow("LF") << QStringLiteral("a\nbc\n\nd\n");
    QTest::newRow("CR LF") << QStringLiteral("a\r\nbc\r\n\r\nd");
    QTest::newRow("lone CR") << QStringLiteral("a\rb\r\rc");
    QTest::newRow("mixed") << QStringLiteral("\r\n\n\r\r\nx\n\r");
    QTest::newRow("a line separator is not a break")
        << QStringLiteral("a") + QChar(0x2028) + QStringLiteral("b\nc");
}

void TestPagePlaces::everyOffset()
{
    QFETCH(QString, page);
    const vantrel::PagePlaces places(page);
    // The loop includes page.size(), the place just past the last character, so the empty page
    // checks only offset 0.
    for (qsizetype offset = 0; offset <= page.size(); ++offset) {
        const PagePlace got = places.at(offset);
        const PagePlace expected = counted(page, offset);
        QVERIFY2(got.line == expected.line && got.column == expected.column,
                 qPrintable(QStringLiteral("offset %1: %2:%3, counted %4:%5")
                                .arg(offset)
                                .arg(got.line)
                                .arg(got.column)
                                .arg(expected.line)
                                .arg(expected.column)));
    }
}

void TestPagePlaces::handlerAfterManyTags()
{
    // The handler's error is placed on its own attribute however many tags
    // come before it.
    QString page;
    for (int i = 0; i < 6000; ++i)
        page += QStringLiteral("<span class=\"c%1\">%1</span>\r\n").arg(i);
    page += QStringLiteral("<button\r\n  onclick=\"go()\">Go</button>\r\n");
    // The engine counts the handler's first line from the end of its tag.
    const auto place = vantrel::mapHandlerPlace(page, u"onclick", PagePlace{6001, 17});
    QVERIFY(place);
    QCOMPARE(place->attributeLine, 6001);
    QCOMPARE(place->place.line, 6001);
    QCOMPARE(place->place.column, 11); // "go"
    QCOMPARE(place->event, QStringLiteral("click"));
}

QTEST_MAIN(TestPagePlaces)
#include "tst_pageplaces.moc"
