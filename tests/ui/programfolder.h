/*
 * Makes a temporary directory holding a program folder whose name may span several levels, and
 * writes and reads files in it by name. The whole tree is removed when the object is destroyed.
 * numberedLibrary builds library text in which every slot's content names its own number, so a
 * test can tell which slot it reads.
 */
#pragma once

#include "core/library/library.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

/// A throwaway program folder holding just the files a case needs.
class ProgramFolder
{
public:
    explicit ProgramFolder(const QString& name = QStringLiteral("my programs/vantrel"))
    {
        // mkpath creates every level of a nested name such as "my programs/vantrel".
        QDir(m_dir.path()).mkpath(name);
        m_path = m_dir.filePath(name);
    }

    QString path() const { return m_path; }
    QString file(const QString& name) const { return m_path + QLatin1Char('/') + name; }

    void write(const QString& name, const QByteArray& bytes) const
    {
        QFile file(this->file(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }
    QByteArray read(const QString& name) const
    {
        QFile file(this->file(name));
        // A missing or unreadable file reads as empty bytes, the same as an empty file.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    /// A library whose slot n holds "slot n" (one line), for slots 1 to 12.
    static QByteArray numberedLibrary()
    {
        QByteArray out = "Test library\r\n";
        for (int n = 1; n <= 12; ++n) {
            // Each slot is written as a title line, a number line, the start marker, the content
            // "slot n" and the end marker, all with CRLF endings; for n = 3 the content is "slot
            // 3".
            out += "Title " + QByteArray::number(n) + "\r\n" + QByteArray::number(n) + "\r\n" +
                   vantrel::libraryStartMarker.toByteArray() + "\r\nslot " + QByteArray::number(n) +
                   "\r\n" + vantrel::libraryEndMarker.toByteArray() + "\r\n";
        }
        return out;
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
};
