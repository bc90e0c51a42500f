/*
 * Tests parseHelpFile on its topic format: @topic lines with a number and a title, # comments
 * before the first topic, all three line-end styles, a byte-order mark only at the start, and text
 * decoding chosen per topic. It also checks the markup that helpTopicHtml turns into HTML, and
 * that every numbered link in the shipped help file names a defined topic.
 */
#include "core/library/helpfile.h"

#include <QRegularExpression>
#include <QTest>

using vantrel::HelpFile;

class TestHelpFile : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void markupBecomesHtml();
    void topicBodySplitsAtEveryLineEnd();
    void topicText_data();
    void topicText();
    void shippedHelpHasEveryTopicItLinksTo();
};

// Rows give the bytes, the expected topic numbers in file order, and the 1-based line of a
// malformed-line error, or 0 when parsing succeeds.
void TestHelpFile::parse_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<int>>("topics");
    QTest::addColumn<int>("errorLine"); // 0: parses

    QTest::newRow("empty") << QByteArray() << QList<int>{} << 0;
    // Comments and blank lines may come before the first topic, and numbers keep file order
    // instead of being sorted.
    QTest::newRow("comments then topics")
        << QByteArray("# about\n\n@topic 101 Contents\ntext\n@topic 2 Two\n") << QList<int>{101, 2}
        << 0;
    QTest::newRow("CR LF line ends") << QByteArray("@topic 3 T\r\nx\r\n") << QList<int>{3} << 0;
    QTest::newRow("lone CR line ends")
        << QByteArray("# c\r@topic 101 A\rtext\r@topic 2 B\r") << QList<int>{101, 2} << 0;
    QTest::newRow("all three line ends")
        << QByteArray("@topic 1 A\n@topic 2 B\r\n@topic 3 C\rx") << QList<int>{1, 2, 3} << 0;
    QTest::newRow("error line counts lone CRs")
        << QByteArray("@topic 1 A\rx\r\n\r@topic 1 B\n") << QList<int>{} << 4;
    // A number too large for int is a malformed line, not a wrapped value.
    QTest::newRow("number too large") << QByteArray("@topic 99999999999 A\n") << QList<int>{} << 1;
    QTest::newRow("number glued to the tag") << QByteArray("@topic1 A\n") << QList<int>{} << 1;
    // Only comments and blank lines may precede the first topic.
    QTest::newRow("text before the first topic")
        << QByteArray("# ok\nstray\n@topic 1 T\n") << QList<int>{} << 2;
    QTest::newRow("topic without a number")
        << QByteArray("@topic 1 A\n@topic Two\n") << QList<int>{} << 2;
    // A duplicate number is reported on the line of its second definition.
    QTest::newRow("topic defined twice")
        << QByteArray("@topic 1 A\n\n@topic 1 B\n") << QList<int>{} << 3;
    QTest::newRow("byte-order mark before a comment")
        << QByteArray("\xEF\xBB\xBF# c\r\n@topic 101 A\r\n") << QList<int>{101} << 0;
    QTest::newRow("byte-order mark before the first topic")
        << QByteArray("\xEF\xBB\xBF@topic 101 A\n") << QList<int>{101} << 0;
    // A byte-order mark after the first line is ordinary text, so that line fails as text before
    // any topic.
    QTest::newRow("byte-order mark counts as text further on")
        << QByteArray("# c\n\xEF\xBB\xBF@topic 1 A\n") << QList<int>{} << 2;
    // Bytes that are invalid as UTF-8 in a comment do not make parsing fail, and the line holding
    // only the byte A0 is not taken as stray text.
    QTest::newRow("Windows-1252 comment")
        << QByteArray("# caf\xE9\n\xA0\n@topic 1 A\n") << QList<int>{1} << 0;
}

void TestHelpFile::parse()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<int>, topics);
    QFETCH(int, errorLine);

    // error is optional. When it is set, its kind and line are checked and the topics are not.
    const HelpFile help = vantrel::parseHelpFile(bytes);
    if (errorLine) {
        QVERIFY(help.error);
        QCOMPARE(help.error->kind, vantrel::ErrorKind::MalformedLine);
        QCOMPARE(help.error->line, errorLine);
        return;
    }
    QVERIFY(!help.error);
    QCOMPARE(help.numbers(), topics);
}

void TestHelpFile::markupBecomesHtml()
{
    // The title is HTML-escaped into an h2, and adjoining lines join into one paragraph. A == line
    // starts an h3, a - line starts a list item that an indented line continues, and [[n|text]]
    // becomes a topic:n link.
    const HelpFile help = vantrel::parseHelpFile("@topic 7 A & B\n"
                                                 "First line\n"
                                                 "goes on <b>.\n"
                                                 "\n"
                                                 "== Heading\n"
                                                 "- one [[101|contents]]\n"
                                                 "  continued\n"
                                                 "- two\n");
    QVERIFY(!help.error);
    QCOMPARE(vantrel::helpTopicHtml(*help.topic(7)),
             QString("<h2>A &amp; B</h2>\n"
                     "<p>First line goes on &lt;b&gt;.</p>\n"
                     "<h3>Heading</h3>\n"
                     "<ul>\n"
                     "<li>one <a href=\"topic:101\">contents</a> continued</li>\n"
                     "<li>two</li>\n"
                     "</ul>\n"));
}

// Blanks and tabs around the title are trimmed. Body lines split at CR LF, CR and LF alike, keep
// the empty line, and end where the next @topic begins.
void TestHelpFile::topicBodySplitsAtEveryLineEnd()
{
    const HelpFile help = vantrel::parseHelpFile("@topic 5 \t Title \r\na\rb\nc\r\n\r\nd\r"
                                                 "@topic 6 Next\n");
    QVERIFY(!help.error);
    const auto topic = help.topic(5);
    QVERIFY(topic);
    QCOMPARE(topic->title, QString("Title"));
    QCOMPARE(topic->lines, QStringList({"a", "b", "c", "", "d"}));
    // A number that is never defined gives no topic.
    QVERIFY(!help.topic(7));
}

// Rows check the decoding topic 1 gets, through its title and its lines.
void TestHelpFile::topicText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("UTF-8") << QByteArray("@topic 1 Caf\xC3\xA9\n\xE2\x82\xAC 5\n")
                           << QStringLiteral("Caf\u00E9")
                           << QStringList{QStringLiteral("\u20AC 5")};
    // When the bytes are not valid UTF-8, the topic is decoded as Windows-1252.
    QTest::newRow("Windows-1252") << QByteArray("@topic 1 Caf\xE9\n\x80 5 \x93x\x94\n")
                                  << QStringLiteral("Caf\u00E9")
                                  << QStringList{QStringLiteral("\u20AC 5 \u201Cx\u201D")};
    QTest::newRow("after a byte-order mark") << QByteArray("\xEF\xBB\xBF@topic 1 Caf\xC3\xA9\nx\n")
                                             << QStringLiteral("Caf\u00E9") << QStringList{"x"};
    // The choice is made per topic: one invalid byte in the body makes even the valid UTF-8 title
    // decode as Windows-1252, giving two characters where UTF-8 gave one.
    QTest::newRow("one bad byte makes the whole topic Windows-1252")
        << QByteArray("@topic 1 Caf\xC3\xA9\n\xE9\n") << QStringLiteral("Caf\u00C3\u00A9")
        << QStringList{QStringLiteral("\u00E9")};
}

void TestHelpFile::topicText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, title);
    QFETCH(QStringList, lines);

    const HelpFile help = vantrel::parseHelpFile(bytes);
    // report() is called only when an error exists, and its text is shown if the check fails.
    QVERIFY2(!help.error, qPrintable(help.error ? help.error->report() : QString()));
    const auto topic = help.topic(1);
    QVERIFY(topic);
    QCOMPARE(topic->title, title);
    QCOMPARE(topic->lines, lines);
}

void TestHelpFile::shippedHelpHasEveryTopicItLinksTo()
{
    // Loads the shipped help from the data folder and requires each of these topic numbers to be
    // defined.
    const HelpFile help = vantrel::loadHelpFile(VANTREL_DATA "/QVTJS.HLP");
    QVERIFY2(!help.error, qPrintable(help.error ? help.error->report() : QString()));
    for (int topic : {101, 1, 2, 3, 4, 5, 6, 110, 111, 112})
        QVERIFY2(help.contains(topic), qPrintable(QString::number(topic)));
    // The pattern captures the digits between [[ and the bar. Each captured number must be a
    // defined topic, so any broken link fails the test.
    static const QRegularExpression link("\\[\\[(\\d+)\\|");
    for (const int number : help.numbers()) {
        const auto topic = help.topic(number);
        for (const QString& line : topic->lines) {
            for (auto it = link.globalMatch(line); it.hasNext();)
                QVERIFY(help.contains(it.next().captured(1).toInt()));
        }
    }
}

QTEST_APPLESS_MAIN(TestHelpFile)
#include "tst_helpfile.moc"
