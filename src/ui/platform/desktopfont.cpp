#include "ui/platform/desktopfont.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>

namespace vantrel {

namespace {

// Below this a text is too small to read; a text that does not fit then is cut.
constexpr qreal smallestPointSize = 7.0;

bool textsFit(const QWidget* window)
{
    for (const QLabel* label : window->findChildren<QLabel*>()) {
        if (label->text().isEmpty())
            continue;
        if (label->wordWrap() ? label->heightForWidth(label->width()) > label->height()
                              : label->sizeHint().width() > label->width())
            return false;
    }
    for (const QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        // A few pixels of the button's own frame on either side.
        const int room = button->width() - 8;
        if (button->fontMetrics().horizontalAdvance(button->text()) > room)
            return false;
    }
    return true;
}

void applyFont(QWidget* window, const QFont& font)
{
    // Set on every control, since a control with a style sheet keeps the
    // font it had when the sheet was applied instead of following its window.
    window->setFont(font);
    for (QWidget* control : window->findChildren<QWidget*>())
        control->setFont(font);
}

} // namespace

void useDesktopFont(QWidget* window)
{
    QFont font = QApplication::font(window);
    applyFont(window, font);
    if (font.pointSizeF() <= 0)
        return; // sized in pixels by the desktop: keep it as it is
    while (!textsFit(window) && font.pointSizeF() - 0.5 >= smallestPointSize) {
        font.setPointSizeF(font.pointSizeF() - 0.5);
        applyFont(window, font);
    }
}

} // namespace vantrel
