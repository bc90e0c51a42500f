#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QTimer>

#include <memory>

class QPlainTextEdit;

namespace Ui {
class frmProblems;
}

namespace vantrel {

class RunMarks;

/// @brief The problems list: every mark in the editor (script check, run
/// check, watched window), the run's findings that have no line, and the
/// watched page's console lines, in one list beside the main window. It
/// follows the marks as they come and go and the lines as they move; Enter
/// or a double-click goes to a row's place, and Ctrl+C copies the chosen
/// rows as lines of the form "test.htm:12:5: error: MESSAGE".
class frmProblems : public QDialog
{
    Q_OBJECT
public:
    struct Problem
    {
        QString kind;   ///< "error", "warning" or "console"
        QString source; ///< "script check", "run check", "watched window"
        int line = 0;   ///< 1-based; 0 where it has no place in the text
        int column = 0;
        QString message;
        int start = -1; ///< the marked text in the editor; -1 for none
        int end = -1;
    };

    /// @param pageName the test page's file name, which copied rows start with
    frmProblems(QPlainTextEdit* editor, RunMarks* runMarks, const QString& pageName,
                QWidget* parent);
    ~frmProblems() override;

    const QList<Problem>& problems() const { return m_problems; }
    /// @brief The chosen rows, one line each, as Ctrl+C copies them.
    QString selectedText() const;
    /// @brief A row as a line of the compilers' form, which editors and terminals link.
    static QString copyLine(const Problem& problem, const QString& pageName);

public slots:
    /// @brief Reads the marks and lines again now.
    void refresh();
    /// @brief Moves the editor's cursor to the current row's place, selecting its mark.
    void goToCurrent();
    void copySelected();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refreshSoon();

    std::unique_ptr<Ui::frmProblems> ui;
    QPlainTextEdit* m_editor;
    RunMarks* m_runMarks;
    QString m_pageName;
    QList<Problem> m_problems;
    QTimer m_refresh;
};

} // namespace vantrel
