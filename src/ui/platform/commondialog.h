#pragma once

#include <QString>

class QWidget;

namespace vantrel {

class RuntimeServices;

/// @brief The open-file dialog and the help display, set up by properties and
/// then run, as the windows of this program expect to use them.
class CommonDialog
{
public:
    CommonDialog(RuntimeServices& services, QWidget* parent);

    QString Filter;   ///< "description | pattern" pairs, separated by bars
    QString FileName; ///< after ShowOpen: the chosen file, or empty on Cancel
    int HelpContext = 0;
    int HelpCommand = 0; ///< 1: show the topic numbered HelpContext
    QString HelpFile;

    /// @brief Runs the modal open-file dialog with Filter and sets FileName.
    void ShowOpen();
    /// @brief Opens HelpFile in the help viewer at HelpContext, not waiting for it.
    void ShowHelp();

    /// @brief Filter as the native dialog takes it.
    ///
    /// Where programs carry no ".exe" ending, a "*.exe" pattern would hide every
    /// program, so there it matches every file instead.
    static QString nativeFilter(const QString& filter);

private:
    RuntimeServices& m_services;
    QWidget* m_parent;
};

} // namespace vantrel
