#pragma once

#include <QByteArray>
#include <QString>

/// The walk's own library and help texts, written from the file format's rules
/// rather than read through the program, so a fault in its loader shows.
namespace walk::library {

/// @brief The library the walker places: lone CRs and lone LFs, an empty
/// body, look-alike markers, a repeated slot, a slot no menu shows.
QByteArray fileBytes();

/// @brief What slot n (1 to 50) must hold once fileBytes is loaded.
QString slotText(int n);

/// @brief The title line of the record that fills slot n; null where none does.
QString slotTitle(int n);

/// @brief The slot that holds one script with a syntax error, and where in the
/// editor's text the mark of that error begins.
inline constexpr int markedSlot = 4;
inline constexpr int markedPosition = 13;

/// @brief The editor's text after every start.
QString welcomeText();

/// @brief What follows the editor's text on the test page.
QByteArray testPageTrailer();

} // namespace walk::library
