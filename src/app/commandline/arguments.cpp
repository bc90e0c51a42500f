/*
 * Keeps each command-line argument twice: as its bytes, and as text decoded from the local 8-bit
 * encoding. The two lists have equal length, so an index in one is the same argument in the other,
 * and a lookup by text returns the bytes at the matching index. ToolkitArguments holds a writable
 * copy of argv whose first entry points at its own terminal-quoted program name and which ends
 * with a null pointer.
 */
#include "app/commandline/arguments.h"

#include "core/text/terminaltext.h"

#include <algorithm>

namespace vantrel {

Arguments::Arguments(int argc, char* const argv[])
{
    for (int i = 0; i < argc && argv[i]; ++i)
        m_bytes += QByteArray(argv[i]);
    // As the toolkit decodes them for QCoreApplication::arguments().
    for (const QByteArray& bytes : std::as_const(m_bytes))
        m_text += QString::fromLocal8Bit(bytes);
}

Arguments::Arguments(QList<QByteArray> bytes) : m_bytes(std::move(bytes))
{
    for (const QByteArray& one : std::as_const(m_bytes))
        m_text += QString::fromLocal8Bit(one);
}

QByteArray Arguments::bytesOf(const QString& argument) const
{
    // Starts at 1, so the program name at index 0 is never matched; the first matching argument
    // wins, and an unmatched text is encoded again.
    for (qsizetype i = 1; i < m_text.size(); ++i) {
        if (m_text[i] == argument)
            return m_bytes[i];
    }
    return argument.toLocal8Bit();
}

QByteArray Arguments::valueBytes(const QString& name, const QString& value) const
{
    const QString dashed = QStringLiteral("--") + name;
    for (qsizetype i = 1; i < m_text.size(); ++i) {
        // With "--NAME VALUE" the value's bytes are the whole next argument. With "--NAME=VALUE"
        // they are the bytes after the '=' in the same argument.
        if (m_text[i] == dashed && i + 1 < m_text.size() && m_text[i + 1] == value)
            return m_bytes[i + 1];
        if (m_text[i] == dashed + QLatin1Char('=') + value)
            return m_bytes[i].mid(dashed.size() + 1);
    }
    return value.toUtf8();
}

ToolkitArguments::ToolkitArguments(int argc, char* argv[])
    : m_program(argc > 0 && argv[0] ? terminalText(QByteArrayView(argv[0])).toUtf8()
                                    : QByteArray("vantrel")),
      m_argv(argv, argv + std::max(argc, 0)), m_argc(std::max(argc, 1))
{
    // With argc 0 the copy would be empty, so one slot is made for the program name; m_argc is at
    // least 1 to match.
    if (m_argv.empty())
        m_argv.push_back(nullptr);
    m_argv[0] = m_program.data();
    // The terminating null comes after the argc entries, as argv has one.
    m_argv.push_back(nullptr);
}

} // namespace vantrel
