// Loading the library file, against the least work that gets the same bytes
// into memory and finds their lines.

#include "benchdata.h"
#include "rows.h"

#include "core/library/library.h"

#include <QFile>

#include <algorithm>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using benchdata::MiB;
using measure::Row;

namespace bench {

namespace {

// Counts '\n' bytes in [at, end) using memchr. A last line without a newline is not counted:
// "a\nb" gives 1, and an empty range gives 0.
qsizetype countLines(const char* at, const char* end)
{
    qsizetype lines = 0;
    while (at < end) {
        const auto* newline = static_cast<const char*>(std::memchr(at, '\n', size_t(end - at)));
        if (!newline)
            break;
        ++lines;
        at = newline + 1;
    }
    return lines;
}

// 2 << 20 = 2,097,152 bytes, that is 2 MiB, the alignment used for the buffer.
constexpr std::size_t hugePage = std::size_t{2} << 20;

/// read() into memory asked for in huge pages, the way the loader reads.
qsizetype readHugeAndCount(int fd, std::size_t size)
{
    // One extra huge page of room, so that a start rounded up to 2 MiB still has size bytes after
    // it.
    const std::size_t mappingSize = size + hugePage;
    void* mapping =
        mmap(nullptr, mappingSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED)
        return -1;
    const auto base = reinterpret_cast<std::uintptr_t>(mapping);
    // Rounds the base up to the next multiple of 2 MiB; for example, base 0x7f0000100000 becomes
    // 0x7f0000200000.
    auto* data = reinterpret_cast<char*>((base + hugePage - 1) & ~(hugePage - 1));
    // The result of the advice is not checked; the read goes ahead either way.
    madvise(data, size, MADV_HUGEPAGE);
    std::size_t done = 0;
    while (done < size) {
        // pread may return fewer bytes than asked, so the loop continues from offset done. It
        // stops at end of file (0) or on an error, and only the bytes read are counted.
        const ssize_t got = pread(fd, data + done, size - done, off_t(done));
        if (got <= 0)
            break;
        done += std::size_t(got);
    }
    const qsizetype lines = countLines(data, data + done);
    munmap(mapping, mappingSize);
    return lines;
}

/// The page cache's own pages mapped in one call, no copy at all.
qsizetype mapAndCount(int fd, std::size_t size)
{
    // MAP_POPULATE faults the pages in during mmap, so the count that follows runs over memory
    // that is already mapped.
    void* mapping = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (mapping == MAP_FAILED)
        return -1;
    const auto* data = static_cast<const char*>(mapping);
    const qsizetype lines = countLines(data, data + size);
    munmap(mapping, size);
    return lines;
}

/// The floor: the faster of the two ways, timed afresh on every call.
double floorSeconds(const QByteArray& path)
{
    const int fd = open(path.constData(), O_RDONLY | O_CLOEXEC);
    struct stat info
    {
    };
    // Returns 0 on any failure, which libraryRows tests as row.floor <= 0.
    if (fd < 0 || fstat(fd, &info) != 0) {
        if (fd >= 0)
            close(fd);
        return 0;
    }
    const auto size = std::size_t(info.st_size);
    // Adding each count to the volatile sink keeps the compiler from removing the work being
    // timed.
    const double read = measure::timed([&] { sink = sink + readHugeAndCount(fd, size); });
    const double mapped = measure::timed([&] { sink = sink + mapAndCount(fd, size); });
    close(fd);
    return std::min(read, mapped);
}

} // namespace

void libraryRows(const Options& options, const QString& workDir, std::vector<Row>& rows)
{
    struct Input
    {
        QString name;
        qsizetype bytes;
        qsizetype bigBody; ///< 0: many small records only
    };
    const Input inputs[] = {
        {QStringLiteral("library load (many records)"), 1 * MiB, 0},
        {QStringLiteral("library load (many records)"), 10 * MiB, 0},
        {QStringLiteral("library load (many records)"), 100 * MiB, 0},
        {QStringLiteral("library load (one 50 MB body)"), 100 * MiB, 50 * MiB},
    };
    const QString path = workDir + QStringLiteral("/qvtmain.hlp");
    const QByteArray pathBytes = QFile::encodeName(path);

    for (const Input& input : inputs) {
        // With --small (scale 10), 100 MiB becomes 10 MiB.
        const qsizetype bytes = input.bytes / options.scale;
        const qsizetype bigBody = input.bigBody / options.scale;
        Row row;
        row.name = input.name;
        row.size = benchdata::sizeText(bytes);
        if (bigBody)
            row.size += QStringLiteral(", %1 body").arg(benchdata::sizeText(bigBody));
        // Row::met fails the row when ratio() is above 2.
        row.target = 2;
        progress(QStringLiteral("%1, %2: %3 runs").arg(row.name, row.size).arg(options.runs));

        if (!benchdata::writeFile(path, bigBody ? benchdata::bigBodyLibrary(bigBody, bytes)
                                                : benchdata::manyRecordsLibrary(bytes))) {
            row.error = QStringLiteral("could not write %1").arg(path);
            rows.push_back(row);
            continue;
        }

        // A parse error is stored on the row, but the timing still completes.
        auto ours = [&] {
            return measure::timed([&] {
                const vantrel::LibraryParse loaded = vantrel::loadLibraryFile(path);
                if (loaded.error)
                    row.error = loaded.error->report();
                sink = sink + loaded.slotTable.view(vantrel::ScriptSlots::first).size();
            });
        };
        auto floor = [&] { return floorSeconds(pathBytes); };
        // Warm cache: one untimed pass of each first.
        ours();
        floor();
        const measure::Samples samples = measure::interleaved(options.runs, ours, floor);
        row.ours = measure::median(samples.ours);
        row.floor = measure::median(samples.floor);
        // A floor of 0 can only come from a failed floorSeconds, so a row that looks measured is
        // marked as failed.
        if (row.floor <= 0 && row.measured())
            row.error = QStringLiteral("could not read %1 for the floor").arg(path);
        rows.push_back(row);
    }
    QFile::remove(path);

    // Parsing should grow with the text, not faster: the parse alone, on bytes
    // already in memory, so the cost of copying from the page cache (which
    // fits the processor's cache at 10 MB and not at 100) does not decide it.
    Row scaling;
    scaling.name = QStringLiteral("library parse scaling 100MB/10MB");
    scaling.size = QStringLiteral("%1 / %2").arg(benchdata::sizeText(100 * MiB / options.scale),
                                                 benchdata::sizeText(10 * MiB / options.scale));
    // In this row ours holds the 100 MB parse and floor the 10 MB parse, and met() compares
    // ratio() with 10.5.
    scaling.target = 10.5;
    progress(QStringLiteral("%1: %2 runs").arg(scaling.name).arg(options.runs));
    const QByteArray large = benchdata::manyRecordsLibrary(100 * MiB / options.scale);
    const QByteArray small = benchdata::manyRecordsLibrary(10 * MiB / options.scale);
    auto parse = [&](const QByteArray& bytes) {
        return measure::timed([&] {
            const vantrel::LibraryParse parsed = vantrel::parseLibrary(bytes);
            if (parsed.error)
                scaling.error = parsed.error->report();
            sink = sink + parsed.slotTable.view(vantrel::ScriptSlots::first).size();
        });
    };
    // Untimed warm-up parses of both inputs.
    parse(large);
    parse(small);
    const measure::Samples samples = measure::interleaved(
        options.runs, [&] { return parse(large); }, [&] { return parse(small); });
    scaling.ours = measure::median(samples.ours);
    scaling.floor = measure::median(samples.floor);
    rows.push_back(scaling);
}

} // namespace bench
