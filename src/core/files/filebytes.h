#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <vector>

class QFile;

namespace vantrel {

/// @brief Whether size bytes are more than the machine's memory: never there
/// to be had, whatever the overcommit setting promises; reading them would end
/// in the kernel's kill.
bool largerThanMemory(qint64 size);

/// @brief Whether bytes of address space could be had now: asked before a
/// large allocation, since some allocators end the process on a failed one
/// instead of reporting it.
bool addressSpaceFor(qsizetype bytes);

/// @brief A whole file's bytes, read in one go.
///
/// A large file goes into memory asked for in huge pages where the system
/// offers them: filling a fresh buffer of many megabytes page by page costs
/// more than the read itself.
class FileBytes
{
public:
    /// @brief Reads all of an open file; error() is empty when that worked.
    explicit FileBytes(QFile& file);
    ~FileBytes();
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    QByteArrayView bytes() const { return m_bytes; }
    const QString& error() const { return m_error; }
    /// @brief True when the bytes lie in pages of their own that can be given back.
    bool releasable() const { return m_mapping != nullptr; }
    /// @brief Gives the system back the whole pages outside spans, views into bytes().
    ///
    /// Only the bytes inside spans stay readable as they were; the rest of bytes()
    /// must not be read again.
    void keepOnly(std::vector<QByteArrayView> spans);
    /// @brief True when the file is larger than the memory that could be had for it.
    bool outOfMemory() const { return m_outOfMemory; }

private:
    QByteArrayView m_bytes;
    QByteArray m_small;
    void* m_mapping = nullptr;
    std::size_t m_mappingSize = 0;
    QString m_error;
    bool m_outOfMemory = false;
};

} // namespace vantrel
