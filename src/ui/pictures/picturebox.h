#pragma once

#include <QPixmap>
#include <QWidget>

namespace vantrel {

/// @brief A focusless picture, drawn unscaled from its top-left corner, that
/// answers a left click. Without a picture it is a transparent hotspot.
class PictureBox : public QWidget
{
    Q_OBJECT
public:
    explicit PictureBox(QWidget* parent = nullptr);

    /// @brief Shows picture; the box keeps its size, so a larger picture is cut off.
    void setPicture(const QPixmap& picture);
    const QPixmap& picture() const { return m_picture; }

signals:
    /// @brief A left button pressed and released over the box.
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QPixmap m_picture;
    bool m_pressed = false;
};

} // namespace vantrel
