#pragma once

#include <QRegularExpression>
#include <QWidget>

/// The editor's accessible description without the cursor's place, which
/// ends it ("; Line 3, column 5").
inline QString marksDescription(const QWidget* editor)
{
    static const QRegularExpression place(QStringLiteral("(^|; )Line \\d+, column \\d+$"));
    return editor->accessibleDescription().remove(place);
}
