#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

class QFile;

namespace vantrel {

/// @brief LineReader's lines, read from a file a chunk at a time, so memory is
/// bounded by the longest line rather than the file. A line is valid until
/// the next call.
class ChunkedLineReader
{
public:
    explicit ChunkedLineReader(QFile& file) : m_file(file) {}

    bool atEnd() { return !fill(1); }
    qsizetype lineNumber() const { return m_line; }
    /// The file offset of the next line's first byte.
    qint64 position() const { return m_dropped + m_pos; }
    /// The system's reason when a read failed; the lines then end there.
    const QString& error() const { return m_error; }

    /// Reads the next line; returns false at the end of the file. Throws
    /// std::bad_alloc when a line does not fit in the memory there is.
    bool next(QByteArrayView& line);

private:
    /// Makes at least wanted unread bytes available where the file has them;
    /// false when none are left. Read bytes before the current line are dropped.
    bool fill(qsizetype wanted);

    QFile& m_file;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    qint64 m_dropped = 0; ///< bytes of the file before the buffer
    qsizetype m_line = 0;
    bool m_eof = false;
    QString m_error;
};

} // namespace vantrel
