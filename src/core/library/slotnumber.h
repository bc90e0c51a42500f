#pragma once

#include <QByteArrayView>
#include <QtGlobal>

namespace vantrel {

/// @brief The outcome of turning a slot-number line into a 32-bit integer.
struct IntConversion
{
    enum class Status
    {
        Ok,
        TypeMismatch, ///< not a number at all (the empty text included)
        Overflow,     ///< a number, but outside the signed 32-bit range
    };
    Status status = Status::TypeMismatch;
    qint32 value = 0;
};

/// @brief Reads a whole number with optional blanks around it and an optional sign.
///
/// A fraction is accepted and rounded to the nearest whole number, a half to the
/// even neighbour ("2.5" gives 2, "3.5" gives 4), so hand-edited files that write
/// "7.0" still work. Anything else is a type mismatch.
IntConversion textToInt32(QByteArrayView text);

} // namespace vantrel
