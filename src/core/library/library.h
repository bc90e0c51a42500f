#pragma once

#include "core/files/fileerror.h"
#include "core/text/textdecoding.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <memory>
#include <optional>

namespace vantrel {

/// @brief The 50 snippet slots, numbered from 1, each an empty text until loaded.
///
/// Slots keep the file's bytes (line breaks already CR LF); the text is
/// decoded only when a snippet is shown, so loading a large file costs little
/// more than reading it. A slot that is not valid UTF-8 is read as Windows-1252.
/// A large body is not copied: its slot looks into the file's buffer, which the
/// table (and every copy of it) keeps alive.
class ScriptSlots
{
public:
    static constexpr int first = 1;
    static constexpr int count = 50;

    /// @brief The slot's text; n must lie in 1..50.
    QString text(int n) const { return decodeFileText(view(n)); }
    /// @brief The slot's bytes, valid while this table (or a copy of it) lives.
    QByteArrayView view(int n) const { return m_views[index(n)]; }
    /// @brief The slot's bytes as an array of their own, free to outlive the table.
    QByteArray bytes(int n) const;
    /// @brief Makes slot n hold bytes of its own.
    void set(int n, QByteArray bytes);
    /// @brief Makes slot n show bytes that lie in buffer; the table keeps buffer alive.
    void share(int n, std::shared_ptr<const void> buffer, QByteArrayView bytes);

    /// @brief Whether a record of the file named slot n.
    bool filled(int n) const { return m_filled[index(n)]; }
    /// @brief The title line of the record that filled slot n, as text; the
    /// snippet commands never show it, the finder does.
    QString title(int n) const { return decodeFileText(m_titles[index(n)]); }
    /// @brief Keeps the title line of the record that fills slot n.
    void setTitle(int n, QByteArray title);

    /// @brief The longest title line kept, in bytes; the rest is cut off.
    static constexpr qsizetype titleLimit = 1024;

private:
    static std::size_t index(int n) { return std::size_t(n - first); }
    // A view looks either into its slot's own array (shared, not moved, when
    // the table is copied or moved) or into m_buffer.
    std::array<QByteArray, count> m_owned;
    std::array<QByteArrayView, count> m_views;
    std::shared_ptr<const void> m_buffer;
    // Titles sit beside the slots, so a slot's text stays exactly the body.
    std::array<QByteArray, count> m_titles;
    std::array<bool, count> m_filled{};
};

/// @brief The marker lines that open and close a snippet's body.
inline constexpr QByteArrayView libraryStartMarker =
    "[--------------------- Vornal-Tiskel Start -------------------]";
inline constexpr QByteArrayView libraryEndMarker =
    "[----------------------- Vornal-Tiskel End -------------------]";

/// @brief What reading the library gave: the slots, or the error that stopped it.
struct LibraryParse
{
    ScriptSlots slotTable;          ///< all empty when there is an error
    std::optional<FileError> error; ///< its path is left empty by parseLibrary
};

struct IntConversion;

/// @brief The error a bad slot-number line gives, quoting the line as written;
/// the loader and the library check report it in the same words.
FileError badSlotNumberError(const IntConversion& slot, QByteArrayView text, qsizetype line);

/// @brief Parses the bytes of a library file into slots.
///
/// Lines end at CR LF or a lone CR; a lone LF stays in its line. The file holds
/// a header line, then records: a title line, a slot-number line, skipped lines,
/// the start marker, body lines and the end marker.
[[nodiscard]] LibraryParse parseLibrary(QByteArrayView bytes);

/// @brief Reads the file at path in one go and parses it; errors carry the path.
[[nodiscard]] LibraryParse loadLibraryFile(const QString& path);

} // namespace vantrel
