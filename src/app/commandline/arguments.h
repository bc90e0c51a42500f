#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <vector>

namespace vantrel {

/// @brief The command line as the system gave it: each argument's bytes and
/// its text. A file name or a title need not be valid UTF-8, and its decoded
/// text would name another file; so the bytes are looked up from the text.
class Arguments
{
public:
    Arguments() = default;
    Arguments(int argc, char* const argv[]);
    explicit Arguments(QList<QByteArray> bytes);

    const QStringList& text() const { return m_text; }
    /// @brief The bytes of the argument whose text is argument.
    QByteArray bytesOf(const QString& argument) const;
    /// @brief The bytes of an option's value, given as "--NAME VALUE" or "--NAME=VALUE".
    QByteArray valueBytes(const QString& name, const QString& value) const;

private:
    QList<QByteArray> m_bytes;
    QStringList m_text;
};

/// @brief The copy of argv the toolkit gets: it takes its own options out of
/// it. Its program name is quoted for the terminal, since Qt prints it in the
/// help of its own options (--help-all) as it is.
class ToolkitArguments
{
public:
    ToolkitArguments(int argc, char* argv[]);
    ToolkitArguments(const ToolkitArguments&) = delete;
    ToolkitArguments& operator=(const ToolkitArguments&) = delete;

    int& argc() { return m_argc; }
    char** argv() { return m_argv.data(); }
    /// @brief What the toolkit left: read after the application is made.
    Arguments left() const { return Arguments(m_argc, m_argv.data()); }

private:
    QByteArray m_program;
    std::vector<char*> m_argv;
    int m_argc = 1;
};

} // namespace vantrel
