#pragma once

#include "core/snippets/snippetfilter.h"
#include "core/snippets/snippets.h"

#include <QDialog>

#include <memory>
#include <optional>
#include <vector>

namespace Ui {
class frmFinder;
}

namespace vantrel {

class RuntimeServices;
class ScriptSlots;
class Session;
class SnippetRows;

/// @brief The finder: a search field over every snippet of the library, the
/// shipped collection and the user's own folder, a list of the matches and a
/// preview. Enter chooses (replace), Shift+Enter chooses to insert; F2 and
/// Del rename and delete the user's own snippets.
class frmFinder : public QDialog
{
    Q_OBJECT
public:
    enum class Use
    {
        Replace, ///< the editor's whole text
        Insert,  ///< at the cursor, over the selection
    };

    /// @param session gives the library's slots, which outlive the finder, the
    /// collection's and the user's folders, and whether the Secret menu's
    /// slots are listed: not while it is hidden
    frmFinder(QWidget* parent, RuntimeServices& services, const Session& session);
    ~frmFinder() override;

    /// @brief The snippet chosen, once the finder was accepted.
    const std::optional<Snippet>& chosen() const { return m_chosen; }
    Use use() const { return m_use; }

public slots:
    void txtSearch_Change();
    void choose(vantrel::frmFinder::Use use);
    void renameSelected();
    void deleteSelected();
    /// @brief Import Snippets... in the list's right-click menu: reads a code
    /// editor's snippet file and saves its entries as the user's own,
    /// asking once before replacing any of theirs.
    void importSnippets();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// Reads all sources again: after a change, and so outside edits show.
    void load();
    void showPreview();
    const Snippet* current() const;
    /// True for the user's own snippet; else says that its source is read only.
    bool changeable(const Snippet& snippet, const QString& what);

    std::unique_ptr<Ui::frmFinder> ui;
    RuntimeServices& m_services;
    const ScriptSlots& m_slotTable;
    QString m_collectionFolder;
    QString m_ownFolder;
    bool m_withSecret = true;
    std::vector<Snippet> m_snippets;
    std::unique_ptr<SnippetIndex> m_index;
    QStringList m_problems;
    SnippetRows* m_rows = nullptr;
    std::optional<Snippet> m_chosen;
    Use m_use = Use::Replace;
};

} // namespace vantrel
