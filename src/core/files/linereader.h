#pragma once

#include <QByteArrayView>

#include <cstring>

namespace vantrel {

/// @brief Walks a library file line by line without copying; a line is a view
/// into the bytes. Lines end at CR LF or a lone CR; a lone LF stays in its line.
class LineReader
{
public:
    explicit LineReader(QByteArrayView bytes) : m_bytes(bytes) {}

    bool atEnd() const { return m_pos >= m_bytes.size(); }
    qsizetype lineNumber() const { return m_line; }
    qsizetype position() const { return m_pos; }
    /// How many lines so far ended in a lone CR rather than CR LF.
    qsizetype loneCrCount() const { return m_loneCrs; }

    /// Reads the next line; returns false at the end of the file.
    bool next(QByteArrayView& line)
    {
        if (atEnd())
            return false;
        const char* base = m_bytes.data();
        const auto rest = size_t(m_bytes.size() - m_pos);
        const void* cr = std::memchr(base + m_pos, '\r', rest);
        const qsizetype stop = cr ? static_cast<const char*>(cr) - base : m_bytes.size();
        line = m_bytes.sliced(m_pos, stop - m_pos);
        m_pos = stop;
        if (m_pos < m_bytes.size()) {
            ++m_pos;
            if (m_pos < m_bytes.size() && base[m_pos] == '\n')
                ++m_pos;
            else
                ++m_loneCrs;
        }
        ++m_line;
        return true;
    }

    /// Counts the lines the whole file holds, for reporting where it ended.
    qsizetype totalLines()
    {
        while (!atEnd()) {
            QByteArrayView ignored;
            next(ignored);
        }
        return m_line;
    }

private:
    QByteArrayView m_bytes;
    qsizetype m_pos = 0;
    qsizetype m_line = 0;
    qsizetype m_loneCrs = 0;
};

} // namespace vantrel
