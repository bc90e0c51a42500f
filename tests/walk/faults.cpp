/*
 * Applies one fault or repair action to both the disk and the walker's model, so later checks
 * compare the program against a model that knows what was broken. performFault first makes the
 * program folder, and the snippet folder where it is flagged read-only, writable. It then changes
 * files, model flags or the save rename hook, and at the end re-applies read-only bits from the
 * model's flags. snippetFault runs inside that window and relies on the closing chmod for its
 * read-only case. Each kind chooses its target or variant by taking arg modulo a table's size.
 */
#include "core/files/savefile.h"
#include "tables.h"
#include "walker.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <sys/stat.h>

namespace walk {

namespace {

// Installed as vantrel::renameForSave: it sets errno to EIO and returns -1 every time, until
// repair 3 puts ::rename back.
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
    const QByteArray snippets = QFile::encodeName(m.snippetFolder);
    // The walker's own changes are made as in a writable folder.
    ::chmod(folder.constData(), 0755);
    // Done only when flagged, since the snippet folder may be missing or may be a file.
    if (m.snippetFolderReadOnly)
        ::chmod(snippets.constData(), 0755);

    const QString target = QString::fromLatin1(faultTargets[a.arg % faultTargets.size()]);
    const QString path = m.path(target);
    const auto found = m.files.find(target);
    // Only a target the model lacks or holds as a plain file is replaced; a folder, link or pipe
    // already there is left as it is.
    const bool ours = found == m.files.end() || found->second.kind == Entry::File;
    if (k == "fault-folder" || k == "fault-link" || k == "fault-fifo") {
        if (ours) {
            // Whatever stands there is removed so the new kind can take its place. The model then
            // records what the disk holds, through entryAt.
            removeEntry(path);
            if (k == "fault-folder") {
                QDir().mkdir(path);
                writeFile(path + QStringLiteral("/keep.txt"), "a user's file\n");
            } else if (k == "fault-link") {
                const QString victim = QStringLiteral("victim of ") + target;
                QFile::link(QDir(m_outside).filePath(victim), path);
                // When the model takes this mistake, its expected copy of the outside file gains a
                // byte the disk lacks, so the outside comparison should show a change.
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
        // Names shaped like the program's own files are written only when the expected sweep
        // spares user files; other names are always written, unless the name is already taken.
        const bool likeOurs = name.startsWith(QLatin1String("test.htm.")) ||
                              name.startsWith(QLatin1String("config.txt."));
        if (!m.files.count(name) && (m.expect.sweepSparesUserFiles || !likeOurs)) {
            writeFile(m.path(name), "the user's own " + name.toUtf8() + "\n");
            // With the UserFileForgotten mistake the file exists on disk but not in the model.
            if (!m.makeMistake(Mistake::UserFileForgotten))
                m.files[name] = entryAt(m.path(name));
        }
    } else if (k == "fault-nostart") {
        // Both the model and the services are set, so the expectation and the behaviour change
        // together.
        m.browsersStart = m_services.startSucceeds = false;
    } else if (k == "fault-rename") {
        m.renameFails = true;
        vantrel::renameForSave = failingRename;
    } else if (k == "fault-diskfull") {
        m.sizeLimit = diskLimits[a.arg % diskLimits.size()];
    } else if (k == "fault-snippets") {
        snippetFault(a.arg);
    } else if (k == "fault-leftover") {
        // The bits above the lowest four choose the tail. The first two tails are the program's
        // own leftovers, which the model expects to be swept.
        const quint32 tail = (a.arg >> 4) % leftoverTails.size();
        const bool oursToSweep = tail < 2;
        const QString name = QLatin1Char('.') + target + QStringLiteral(".vantrel-") +
                             QLatin1String(leftoverTails[tail]);
        if (!m.files.count(name) && (oursToSweep || m.expect.sweepSparesUserFiles)) {
            writeFile(m.path(name), "a write cut short\n");
            m.files[name] = entryAt(m.path(name));
            if (oursToSweep)
                m.leftovers.insert(name);
        }
    } else if (k == "repair") {
        // 0 and 1 clear a non-file at the target and all snippet obstacles, 2 clears both
        // read-only flags, and 3 lifts the size limit and restores starting and renaming.
        const quint32 what = a.arg % 4;
        if (what < 2 && !ours) {
            removeEntry(path);
            m.files.erase(target);
        }
        if (what < 2) {
            for (const auto& [name, entry] : m.snippetObstacles)
                removeEntry(m.snippetFolder + QLatin1Char('/') + name);
            m.snippetObstacles.clear();
            if (m.snippetFolderIsFile)
                removeEntry(m.snippetFolder);
            m.snippetFolderIsFile = false;
        } else if (what == 2) {
            m.folderReadOnly = false;
            m.snippetFolderReadOnly = false;
        } else if (what == 3) {
            m.sizeLimit = -1;
            m.browsersStart = m_services.startSucceeds = true;
            m.renameFails = false;
            vantrel::renameForSave = ::rename;
        }
    }
    // Re-applied from the flags, so a fault that set them and a repair that cleared them both take
    // effect here.
    if (m.folderReadOnly)
        ::chmod(folder.constData(), 0555);
    if (m.snippetFolderReadOnly)
        ::chmod(snippets.constData(), 0555);
}

void Walker::snippetFault(quint32 arg)
{
    Model& m = m_model;
    const QString& folder = m.snippetFolder;
    // The case is arg modulo the table's size; every value from 2 up falls to default.
    switch (arg % tables::snippetFaults.size()) {
    case 0:
        if (!m.snippetFolderIsFile) {
            QDir().mkpath(folder);
            // Only the flag is set here; performFault applies 0555 when it returns.
            m.snippetFolderReadOnly = true;
        }
        break;
    case 1: {
        // The bits from 8 up choose the title. Its file name becomes a folder holding a user's
        // file, so that snippet's name is taken on disk.
        const QString name = QString::fromUtf8(
            tables::snippetTitles[(arg >> 8) % tables::snippetTitles.size()].fileName);
        if (m.snippetFolderIsFile || m.snippetNameTaken(name))
            break;
        const QString path = folder + QLatin1Char('/') + name;
        QDir().mkpath(path);
        writeFile(path + QStringLiteral("/keep.txt"), "a user's file\n");
        m.snippetObstacles[name] = entryAt(path);
        break;
    }
    default:
        // Only an empty folder gives way, and its read-only bits with it.
        if (m.snippetFolderIsFile || !m.snippets.empty() || !m.snippetObstacles.empty())
            break;
        removeEntry(folder);
        m.snippetFolderReadOnly = false;
        // The parent is made first so the file can be written where the folder stood.
        QDir().mkpath(QFileInfo(folder).absolutePath());
        writeFile(folder, "a user's file, not a folder\n");
        m.snippetFolderIsFile = true;
        break;
    }
}

} // namespace walk
