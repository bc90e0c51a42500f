#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <vector>

namespace vantrel {

/// @brief One file a check reads, named by the system's bytes.
struct CheckTarget
{
    enum class Kind
    {
        Library,
        Page,
    };
    Kind kind = Kind::Library;
    QByteArray name;
};

/// @brief What the paths given to a check name, in their order, and why some
/// name nothing to check (a folder without pages, one that cannot be read).
struct CheckTargets
{
    std::vector<CheckTarget> targets;
    QList<QString> problems; ///< "FOLDER: ...", quoted for a terminal
};

/// @brief Whether a file name is a page's: it ends in .htm or .html, in any case.
bool isPageName(QByteArrayView name);

/// @brief Reads each path: a folder stands for every page in it, in byte
/// order of their names (its folders too where recursive, depth first), a
/// page name for a page, anything else for a library. A path that does not
/// exist is left to the check of its file, which names it.
CheckTargets checkTargets(const QList<QByteArray>& paths, bool recursive);

} // namespace vantrel
