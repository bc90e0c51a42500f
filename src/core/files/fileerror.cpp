/*
 * Turns error kinds into the text a user sees and builds FileError values for common failures.
 * report() joins the description, the path and, where present, the line and the cause, one item
 * per line; openFailure looks at the path itself to tell a missing file from one that is there but
 * cannot be opened.
 */
#include "core/files/fileerror.h"

#include <QFileInfo>

namespace vantrel {

QString errorDescription(ErrorKind kind)
{
    switch (kind) {
    case ErrorKind::FileNotFound:
        return QStringLiteral("File not found");
    case ErrorKind::InputPastEndOfFile:
        return QStringLiteral("Input past end of file");
    case ErrorKind::TypeMismatch:
        return QStringLiteral("Type mismatch");
    case ErrorKind::Overflow:
        return QStringLiteral("Overflow");
    case ErrorKind::SubscriptOutOfRange:
        return QStringLiteral("Subscript out of range");
    case ErrorKind::OpenFailed:
        return QStringLiteral("File could not be opened");
    case ErrorKind::MalformedLine:
        return QStringLiteral("Malformed line");
    case ErrorKind::OutOfMemory:
        return QStringLiteral("Out of memory");
    }
    // Reached only for a value outside the listed kinds, which then gets an empty description.
    return {};
}

QString FileError::report() const
{
    QString text = errorDescription(kind) + QLatin1Char('\n') + QStringLiteral("File: ") + path;
    if (line > 0)
        text += QStringLiteral("\nLine: ") + QString::number(line);
    if (!cause.isEmpty())
        text += QLatin1Char('\n') + cause;
    return text;
}

FileError openFailure(const QString& path, const QString& reason)
{
    // A link that leads nowhere is there, just unusable: say why.
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return {ErrorKind::FileNotFound, path, 0, {}};
    return {ErrorKind::OpenFailed, path, 0, reason};
}

FileError notRegularFile(const QString& path)
{
    return {ErrorKind::OpenFailed, path, 0,
            QStringLiteral("It is not a regular file (a folder, a device or a pipe).")};
}

FileError outOfMemory(const QString& path, qsizetype line)
{
    return {ErrorKind::OutOfMemory, path, line,
            QStringLiteral("The file is too large for the memory available.")};
}

} // namespace vantrel
