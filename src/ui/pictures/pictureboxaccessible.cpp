#include "ui/pictures/pictureboxaccessible.h"

#include "ui/pictures/picturebox.h"

#include <QAccessibleWidget>

namespace vantrel {

namespace {

/// A picture box, seen through the accessibility interface.
class PictureBoxAccessible : public QAccessibleWidget
{
public:
    explicit PictureBoxAccessible(PictureBox* box) : QAccessibleWidget(box) {}

    QAccessible::Role role() const override
    {
        if (widget()->property("pictureButton").toBool())
            return QAccessible::Button;
        // The window's background holds the other controls; an empty hotspot
        // or a bare picture is read as a graphic.
        if (!widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).isEmpty())
            return QAccessible::Client;
        return QAccessible::Graphic;
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (isButton())
            names.prepend(QAccessibleActionInterface::pressAction());
        return names;
    }

    void doAction(const QString& actionName) override
    {
        if (isButton() && actionName == QAccessibleActionInterface::pressAction()) {
            // A press from assistive technology is the same command as a left click.
            if (widget()->isEnabled())
                emit static_cast<PictureBox*>(widget())->clicked();
            return;
        }
        QAccessibleWidget::doAction(actionName);
    }

private:
    bool isButton() const { return role() == QAccessible::Button; }
};

QAccessibleInterface* pictureBoxFactory(const QString& className, QObject* object)
{
    if (className != QLatin1String(PictureBox::staticMetaObject.className()))
        return nullptr;
    if (auto* box = qobject_cast<PictureBox*>(object))
        return new PictureBoxAccessible(box);
    return nullptr;
}

} // namespace

void installPictureBoxAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(pictureBoxFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace vantrel
