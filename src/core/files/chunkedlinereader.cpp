#include "core/files/chunkedlinereader.h"

#include "core/files/filebytes.h"

#include <QFile>

#include <algorithm>
#include <new>

namespace vantrel {

namespace {

constexpr qsizetype chunkSize = qsizetype{1} << 20;

} // namespace

bool ChunkedLineReader::next(QByteArrayView& line)
{
    if (!fill(1))
        return false;
    qsizetype stop = -1;
    for (qsizetype from = m_pos;;) {
        stop = m_buffer.indexOf('\r', from);
        // The byte after a CR decides whether it ends the line with an LF.
        if ((stop >= 0 && stop + 1 < m_buffer.size()) || m_eof)
            break;
        from = std::max(m_pos, m_buffer.size() - 1);
        const qsizetype start = m_pos;
        if (!fill(m_buffer.size() - m_pos + 1))
            break;
        from -= start - m_pos;
    }
    const qsizetype end = stop >= 0 ? stop : m_buffer.size();
    line = QByteArrayView(m_buffer).sliced(m_pos, end - m_pos);
    m_pos = end;
    if (m_pos < m_buffer.size()) {
        ++m_pos;
        if (m_pos < m_buffer.size() && m_buffer[m_pos] == '\n')
            ++m_pos;
    }
    ++m_line;
    return true;
}

bool ChunkedLineReader::fill(qsizetype wanted)
{
    if (m_buffer.size() - m_pos >= wanted || m_eof)
        return m_buffer.size() > m_pos;
    m_buffer.remove(0, m_pos);
    m_dropped += m_pos;
    m_pos = 0;
    while (m_buffer.size() < wanted && !m_eof) {
        const qsizetype had = m_buffer.size();
        const qsizetype size = had + std::max(chunkSize, wanted - had);
        // Only a line longer than a chunk grows the buffer. Whether it
        // fits is asked of the system first: some allocators end the
        // process on a failed allocation instead of reporting it.
        if (size > m_buffer.capacity() && size > 2 * chunkSize &&
            !addressSpaceFor(size + m_buffer.capacity()))
            throw std::bad_alloc();
        m_buffer.resize(size);
        const qint64 got = m_file.read(m_buffer.data() + had, m_buffer.size() - had);
        m_buffer.resize(had + std::max<qint64>(got, 0));
        if (got < 0)
            m_error = m_file.errorString();
        if (got <= 0)
            m_eof = true;
    }
    return m_buffer.size() > m_pos;
}

} // namespace vantrel
