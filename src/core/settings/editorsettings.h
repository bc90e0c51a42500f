#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace vantrel {

/// @brief How the editor looks beyond its fixed defaults; kept in a small file
/// of Vantrel's own beside config.txt, whose format holds the browser alone.
struct EditorSettings
{
    bool lineNumbers = false;

    bool operator==(const EditorSettings&) const = default;
};

/// @brief What a settings file gave: the settings, and the first problem in
/// it ("vantrel.conf:3: ..."), whose line is then left at its default.
struct EditorSettingsRead
{
    EditorSettings settings;
    QString problem;
};

/// @brief Reads "key=value" lines; blank lines and lines from "#" are
/// skipped, and keys a later Vantrel may add are ignored.
/// @param shownName how a problem names the file
EditorSettingsRead parseEditorSettings(QByteArrayView bytes, const QString& shownName);

/// @brief The file's bytes with settings in place of its values, keeping its
/// comments and other keys.
QByteArray editorSettingsBytes(const EditorSettings& settings, QByteArrayView old);

/// @brief The settings at path; a missing file gives the defaults and no problem.
EditorSettingsRead readEditorSettings(const QString& path);

} // namespace vantrel
