#include "helpfile.h"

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
    void shippedHelpHasEveryTopicItLinksTo();
};

void TestHelpFile::parse_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<int>>("topics");
    QTest::addColumn<int>("errorLine"); // 0: parses

    QTest::newRow("empty") << QByteArray() << QList<int>{} << 0;
    QTest::newRow("comments then topics")
        << QByteArray("# about\n\n@topic 101 Contents\ntext\n@topic 2 Two\n") << QList<int>{101, 2}
        << 0;
    QTest::newRow("CR LF line ends") << QByteArray("@topic 3 T\r\nx\r\n") << QList<int>{3} << 0;
    QTest::newRow("text before the first topic")
        << QByteArray("# ok\nstray\n@topic 1 T\n") << QList<int>{} << 2;
    QTest::newRow("topic without a number")
        << QByteArray("@topic 1 A\n@topic Two\n") << QList<int>{} << 2;
    QTest::newRow("topic defined twice")
        << QByteArray("@topic 1 A\n\n@topic 1 B\n") << QList<int>{} << 3;
}

void TestHelpFile::parse()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<int>, topics);
    QFETCH(int, errorLine);

    const HelpFile help = vantrel::parseHelpFile(bytes);
    if (errorLine) {
        QVERIFY(help.error);
        QCOMPARE(help.error->kind, vantrel::ErrorKind::MalformedLine);
        QCOMPARE(help.error->line, errorLine);
        return;
    }
    QVERIFY(!help.error);
    QList<int> numbers;
    for (const auto& topic : help.topics)
        numbers << topic.number;
    QCOMPARE(numbers, topics);
}

void TestHelpFile::markupBecomesHtml()
{
    const HelpFile help = vantrel::parseHelpFile("@topic 7 A & B\n"
                                                 "First line\n"
                                                 "goes on <b>.\n"
                                                 "\n"
                                                 "== Heading\n"
                                                 "- one [[101|contents]]\n"
                                                 "  continued\n"
                                                 "- two\n");
    QVERIFY(!help.error);
    QCOMPARE(vantrel::helpTopicHtml(help.topics.first()),
             QString("<h2>A &amp; B</h2>\n"
                     "<p>First line goes on &lt;b&gt;.</p>\n"
                     "<h3>Heading</h3>\n"
                     "<ul>\n"
                     "<li>one <a href=\"topic:101\">contents</a> continued</li>\n"
                     "<li>two</li>\n"
                     "</ul>\n"));
}

void TestHelpFile::shippedHelpHasEveryTopicItLinksTo()
{
    const HelpFile help = vantrel::loadHelpFile(VANTREL_DATA "/QVTJS.HLP");
    QVERIFY2(!help.error, qPrintable(help.error ? help.error->report() : QString()));
    for (int topic : {101, 1, 2, 3, 4, 5, 6})
        QVERIFY2(help.find(topic), qPrintable(QString::number(topic)));
    static const QRegularExpression link("\\[\\[(\\d+)\\|");
    for (const auto& topic : help.topics) {
        for (const QString& line : topic.lines) {
            for (auto it = link.globalMatch(line); it.hasNext();)
                QVERIFY(help.find(it.next().captured(1).toInt()));
        }
    }
}

QTEST_APPLESS_MAIN(TestHelpFile)
#include "tst_helpfile.moc"
