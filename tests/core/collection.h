#pragma once

#include <QDir>
#include <QFile>
#include <QStringList>

/// The shipped collection's folder, as the build copies it beside the program.
inline QString collectionFolder()
{
    return QStringLiteral(VANTREL_DATA "/collection");
}

/// Every file of the shipped collection, by name.
inline QStringList collectionFileNames()
{
    return QDir(collectionFolder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

inline QByteArray readCollectionFile(const QString& name)
{
    QFile file(collectionFolder() + QLatin1Char('/') + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
