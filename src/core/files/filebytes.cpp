/*
 * Reads a whole file into memory without risking an allocation that ends the process.
 * largerThanMemory and addressSpaceFor ask the system before a big allocation. On Linux, FileBytes
 * reads a large seekable file into an anonymous mapping aligned for huge pages, and otherwise into
 * a QByteArray. It records out-of-memory or a read error rather than throwing. keepOnly returns
 * mapped pages outside given spans, and the destructor unmaps.
 */
#include "core/files/filebytes.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace vantrel {

namespace {

constexpr qint64 largeFile = qint64{8} << 20;
constexpr std::size_t hugePage = std::size_t{2} << 20;

} // namespace

bool largerThanMemory(qint64 size)
{
#ifdef Q_OS_LINUX
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // Where the page count or size cannot be learned, no size is called too large.
    if (pages > 0 && pageSize > 0)
        return quint64(size) > quint64(pages) * quint64(pageSize);
#endif
    return false;
}

bool addressSpaceFor(qsizetype bytes)
{
    if (bytes <= 0)
        return true;
#ifdef Q_OS_LINUX
    // A PROT_NONE, MAP_NORESERVE mapping reserves address space without committing memory, so it
    // only tests that the range fits and is freed at once.
    void* trial = ::mmap(nullptr, std::size_t(bytes), PROT_NONE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (trial == MAP_FAILED)
        return false;
    ::munmap(trial, std::size_t(bytes));
#endif
    return true;
}

FileBytes::FileBytes(QFile& file)
{
    const qint64 size = file.size();
    if (largerThanMemory(size)) {
        m_outOfMemory = true;
        return;
    }
#ifdef Q_OS_LINUX
    if (size >= largeFile && !file.isSequential()) {
        // e.g. a 10 MiB file maps 12 MiB, so rounding the start up to the next 2 MiB boundary
        // still leaves room for all 10 MiB.
        m_mappingSize = std::size_t(size) + hugePage;
        void* mapping = mmap(nullptr, m_mappingSize, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping != MAP_FAILED) {
            m_mapping = mapping;
            // Huge pages need an aligned start; the extra page leaves room for it.
            const auto base = reinterpret_cast<std::uintptr_t>(mapping);
            auto* data = reinterpret_cast<char*>((base + hugePage - 1) & ~(hugePage - 1));
            madvise(data, std::size_t(size), MADV_HUGEPAGE);
            // A short read leaves m_bytes covering only the bytes that came.
            const qint64 read = file.read(data, size);
            if (read < 0)
                m_error = file.errorString();
            else
                m_bytes = QByteArrayView(data, read);
            return;
        }
        m_mappingSize = 0;
        // Only a mapping refused for lack of memory is final; any other failure falls back to
        // readAll.
        if (errno == ENOMEM) {
            m_outOfMemory = true;
            return;
        }
    }
#endif
    try {
        m_small = file.readAll();
    } catch (const std::bad_alloc&) {
        m_outOfMemory = true;
        return;
    }
    if (file.error() != QFileDevice::NoError)
        m_error = file.errorString();
    m_bytes = m_small;
}

void FileBytes::keepOnly(std::vector<QByteArrayView> spans)
{
#ifdef Q_OS_LINUX
    if (!m_mapping)
        return;
    const auto pageSize = std::uintptr_t(sysconf(_SC_PAGESIZE));
    std::sort(spans.begin(), spans.end(),
              [](QByteArrayView a, QByteArrayView b) { return a.data() < b.data(); });
    auto release = [&](const char* from, const char* to) {
        // Whole pages only: a page shared with a kept span stays.
        const std::uintptr_t start =
            (reinterpret_cast<std::uintptr_t>(from) + pageSize - 1) & ~(pageSize - 1);
        // Start rounds up and end rounds down, e.g. with 4096-byte pages a gap from offset 100 to
        // 9000 releases only 4096 to 8192.
        const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(to) & ~(pageSize - 1);
        if (start < end)
            madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
    };
    const char* from = m_bytes.data();
    for (const QByteArrayView span : spans) {
        release(from, span.data());
        // max keeps from from moving back when spans overlap or one lies inside another.
        from = std::max(from, span.data() + span.size());
    }
    release(from, m_bytes.data() + m_bytes.size());
#else
    Q_UNUSED(spans);
#endif
}

FileBytes::~FileBytes()
{
#ifdef Q_OS_LINUX
    if (m_mapping)
        munmap(m_mapping, m_mappingSize);
#endif
}

} // namespace vantrel
