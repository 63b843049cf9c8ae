#pragma once
// BoundLoader: a Loader for the components of a file that binds its
// components (`pragma ComponentBehavior: Bound`). Qt 6.4's Loader builds its
// item in a context of its own below the component's, which a bound
// component refuses ("Cannot instantiate bound component outside its
// creation context"), so nothing loads. This item builds the component in
// the context it was declared in, where its ids and bound properties are,
// and otherwise behaves as a Loader does for the parts our screens use:
//     BoundLoader {
//         anchors.fill: parent          // or no size: it takes the item's
//         active: sheet.visible         // built while active, destroyed after
//         sourceComponent: HelpView { onCloseRequested: root.showHelp = false }
//         onLoaded: (item as HelpView).scrollToTop()
//     }
// Sizes follow a Loader's rule: a width or height set on the BoundLoader
// (explicitly or by anchors) is given to the item; one that is not follows
// the item's own. It is a focus scope, as a Loader is.
//
// Main thread only.
#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace vellor::ui {

class BoundLoader : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(QQmlComponent* sourceComponent READ sourceComponent WRITE setSourceComponent NOTIFY
                   sourceComponentChanged)
    // What the component built while active (an Item, or a Popup or other
    // object, which is not placed or sized), else null.
    Q_PROPERTY(QObject* item READ item NOTIFY itemChanged)
public:
    explicit BoundLoader(QQuickItem* parent = nullptr);
    ~BoundLoader() override;

    bool active() const { return active_; }
    void setActive(bool active);
    QQmlComponent* sourceComponent() const { return component_; }
    void setSourceComponent(QQmlComponent* component);
    QObject* item() const { return object_; }

signals:
    void activeChanged();
    void sourceComponentChanged();
    void itemChanged();
    // The item has been built and placed.
    void loaded();

protected:
    void componentComplete() override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void reload();
    void clear();
    void build();
    // Gives the item the sizes set on this one, and takes the item's sizes
    // where none are set (`ownGeometryChanged`: this item's size moved).
    void updateSize(bool ownGeometryChanged);

    bool active_ = true;
    QPointer<QQmlComponent> component_;
    QPointer<QObject> object_;
    QPointer<QQuickItem> item_; // object_ when it is an Item
    bool updatingSize_ = false;
};

} // namespace vellor::ui
