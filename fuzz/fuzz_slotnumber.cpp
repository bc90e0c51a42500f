// Slot-number conversion against a plain string-based reference, plus a round
// trip through QByteArray::number for every accepted value.
#include "core/library/slotnumber.h"
#include "fuzzcheck.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

namespace {

using Status = vantrel::IntConversion::Status;

struct Expected
{
    Status status;
    qint32 value;
};

bool allDigits(std::string_view text)
{
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

/// Works on the text as pieces (sign, whole part, fraction) rather than digit by
/// digit, so it shares no loop with the code under test.
Expected reference(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);

    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }

    const std::size_t point = text.find('.');
    std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    if (!allDigits(whole) || !allDigits(fraction) || whole.size() + fraction.size() == 0)
        return {Status::TypeMismatch, 0};

    while (!whole.empty() && whole.front() == '0')
        whole.remove_prefix(1);
    if (whole.size() > 12) // at least 10^12: out of range even after rounding
        return {Status::Overflow, 0};
    std::int64_t magnitude = 0;
    for (char c : whole)
        magnitude = magnitude * 10 + (c - '0');

    // Compare the fraction with one half: "5" followed only by zeros is exactly half.
    int againstHalf = -1;
    if (!fraction.empty() && fraction.front() > '5')
        againstHalf = 1;
    else if (!fraction.empty() && fraction.front() == '5')
        againstHalf = fraction.find_first_not_of('0', 1) == std::string_view::npos ? 0 : 1;
    if (againstHalf > 0 || (againstHalf == 0 && magnitude % 2 == 1))
        ++magnitude;

    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        return {Status::Overflow, 0};
    return {Status::Ok, qint32(value)};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto* bytes = reinterpret_cast<const char*>(data);
    const vantrel::IntConversion got = vantrel::textToInt32(QByteArrayView(bytes, size));
    const Expected want = reference(std::string_view(bytes, size));

    FUZZ_CHECK(got.status == want.status && got.value == want.value,
               QStringLiteral("\"%1\": got status %2 value %3, expected status %4 value %5")
                   .arg(QString::fromLatin1(bytes, qsizetype(size)))
                   .arg(int(got.status))
                   .arg(got.value)
                   .arg(int(want.status))
                   .arg(want.value));

    if (got.status == Status::Ok) {
        const QByteArray printed = QByteArray::number(got.value);
        const vantrel::IntConversion again = vantrel::textToInt32(printed);
        FUZZ_CHECK(again.status == Status::Ok && again.value == got.value,
                   QString::fromLatin1(printed));
    }
    return 0;
}
