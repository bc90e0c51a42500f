#include "savefile.h"
#include "tables.h"
#include "walker.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <sys/stat.h>

namespace walk {

namespace {

int failingRename(const char*, const char*)
{
    errno = EIO;
    return -1;
}

} // namespace

void Walker::performFault(const Action& a)
{
    using namespace tables;
    Model& m = m_model;
    const QString k = a.kind;
    const QByteArray folder = QFile::encodeName(m.programFolder);
    // The walker's own changes are made as in a writable folder.
    ::chmod(folder.constData(), 0755);

    const QString target = QString::fromLatin1(faultTargets[a.arg % faultTargets.size()]);
    const QString path = m.path(target);
    const auto found = m.files.find(target);
    const bool ours = found == m.files.end() || found->second.kind == Entry::File;
    if (k == "fault-folder" || k == "fault-link" || k == "fault-fifo") {
        if (ours) {
            removeEntry(path);
            if (k == "fault-folder") {
                QDir().mkdir(path);
                writeFile(path + QStringLiteral("/keep.txt"), "a user's file\n");
            } else if (k == "fault-link") {
                const QString victim = QStringLiteral("victim of ") + target;
                QFile::link(QDir(m_outside).filePath(victim), path);
                if (m.makeMistake(Mistake::OutsideChanged))
                    m_outsideBefore[victim].bytes += '!';
            } else {
                ::mkfifo(QFile::encodeName(path).constData(), 0644);
            }
            m.files[target] = entryAt(path);
        }
    } else if (k == "fault-readonly") {
        m.folderReadOnly = true;
    } else if (k == "fault-userfile") {
        const QString name = QString::fromLatin1(userFiles[a.arg % userFiles.size()]);
        const bool likeOurs = name.startsWith(QLatin1String("test.htm.")) ||
                              name.startsWith(QLatin1String("config.txt."));
        if (!m.files.count(name) && (m.expect.sweepSparesUserFiles || !likeOurs)) {
            writeFile(m.path(name), "the user's own " + name.toUtf8() + "\n");
            if (!m.makeMistake(Mistake::UserFileForgotten))
                m.files[name] = entryAt(m.path(name));
        }
    } else if (k == "fault-nostart") {
        m.browsersStart = m_services.startSucceeds = false;
    } else if (k == "fault-rename") {
        m.renameFails = true;
        vantrel::renameForSave = failingRename;
    } else if (k == "fault-diskfull") {
        m.sizeLimit = diskLimits[a.arg % diskLimits.size()];
    } else if (k == "repair") {
        const quint32 what = a.arg % 4;
        if (what < 2 && !ours) {
            removeEntry(path);
            m.files.erase(target);
        } else if (what == 2) {
            m.folderReadOnly = false;
        } else if (what == 3) {
            m.sizeLimit = -1;
            m.browsersStart = m_services.startSucceeds = true;
            m.renameFails = false;
            vantrel::renameForSave = ::rename;
        }
    }
    if (m.folderReadOnly)
        ::chmod(folder.constData(), 0555);
}

} // namespace walk
