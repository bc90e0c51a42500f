// Help file: topic numbers are unique, an error points at an existing line, and
// every topic renders to HTML whose tags pair up.
#include "core/library/helpfile.h"
#include "fuzzcheck.h"

#include <QSet>

#include <cstddef>
#include <cstdint>

namespace {

void checkHtml(const vantrel::HelpTopic& topic)
{
    const QString html = vantrel::helpTopicHtml(topic);
    FUZZ_CHECK(html.startsWith(QLatin1String("<h2>")), html.left(80));
    // The topic's own text is escaped, so every tag here is one the renderer made.
    const char* pairs[][2] = {
        {"<p>", "</p>"}, {"<ul>", "</ul>"}, {"<li>", "</li>"}, {"<h3>", "</h3>"}, {"<a ", "</a>"}};
    for (const auto& pair : pairs) {
        const QLatin1String open(pair[0]);
        const QLatin1String close(pair[1]);
        FUZZ_CHECK(html.count(open) == html.count(close), QStringLiteral("topic %1: %2 x%3, %4 x%5")
                                                              .arg(topic.number)
                                                              .arg(open)
                                                              .arg(html.count(open))
                                                              .arg(close)
                                                              .arg(html.count(close)));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto* bytes = reinterpret_cast<const char*>(data);
    const QByteArrayView input(bytes, qsizetype(size));
    const vantrel::HelpFile help = vantrel::parseHelpFile(input);

    if (help.error) {
        // LF, CR LF and a lone CR each end a line.
        const qsizetype lines =
            input.count('\n') + input.count('\r') - input.count(QByteArrayView("\r\n")) + 1;
        FUZZ_CHECK(help.error->kind == vantrel::ErrorKind::MalformedLine,
                   QStringLiteral("unexpected kind %1").arg(int(help.error->kind)));
        FUZZ_CHECK(help.error->line >= 1 && help.error->line <= lines,
                   QStringLiteral("line %1 of %2").arg(help.error->line).arg(lines));
        FUZZ_CHECK(!help.error->cause.isEmpty(), QStringLiteral("no cause"));
    }

    QSet<int> numbers;
    for (const int number : help.numbers()) {
        FUZZ_CHECK(!numbers.contains(number), QStringLiteral("topic %1 appears twice").arg(number));
        numbers.insert(number);
        const std::optional<vantrel::HelpTopic> topic = help.topic(number);
        FUZZ_CHECK(topic && topic->number == number, QString::number(number));
        checkHtml(*topic);
    }
    return 0;
}
