#include "savefile.h"

#include <QSaveFile>

namespace vantrel {

QString replaceFile(const QString& path, QByteArrayView bytes)
{
    QSaveFile file(path);
    // Unbuffered, so a failed write (a full disk, say) shows here: QSaveFile
    // does not notice a write that fails while its buffer is flushed at
    // commit, and would put the truncated file in place of the old one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    if (file.write(bytes.data(), bytes.size()) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
    if (!file.commit())
        return file.errorString();
    return {};
}

} // namespace vantrel
