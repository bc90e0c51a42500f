#include "core/library/slotnumber.h"

#include <cstdint>

namespace vantrel {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

IntConversion textToInt32(QByteArrayView text)
{
    using Status = IntConversion::Status;
    const char* p = text.data();
    const char* end = p + text.size();

    while (p < end && isBlank(*p))
        ++p;
    while (end > p && isBlank(end[-1]))
        --end;

    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }

    // Anything above this is out of range whatever the sign; capping keeps the
    // arithmetic safe for digit strings of any length.
    constexpr std::uint64_t cap = std::uint64_t{1} << 33;
    std::uint64_t magnitude = 0;
    qsizetype digits = 0;
    for (; p < end && isDigit(*p); ++p, ++digits) {
        if (magnitude < cap)
            magnitude = magnitude * 10 + std::uint64_t(*p - '0');
    }

    // Rounding of the fraction: 0 below a half, 1 exactly a half, 2 above.
    int fractionClass = 0;
    if (p < end && *p == '.') {
        ++p;
        bool first = true;
        for (; p < end && isDigit(*p); ++p, ++digits) {
            if (first) {
                fractionClass = *p < '5' ? 0 : (*p == '5' ? 1 : 2);
                first = false;
            } else if (fractionClass == 1 && *p != '0') {
                fractionClass = 2;
            }
        }
    }

    if (digits == 0 || p != end)
        return {Status::TypeMismatch, 0};

    if (fractionClass == 2 || (fractionClass == 1 && (magnitude & 1)))
        ++magnitude;

    const std::uint64_t limit = negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
    if (magnitude > limit)
        return {Status::Overflow, 0};
    const auto value = negative ? -std::int64_t(magnitude) : std::int64_t(magnitude);
    return {Status::Ok, qint32(value)};
}

} // namespace vantrel
