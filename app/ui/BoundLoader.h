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
// `asynchronous: true` builds the item a little at a time between frames
// (the engine's incubation), for a screen too big to build in one go while
// the window must keep answering: the item shown so far stays until its
// successor is complete, and the new one is built hidden and then put in
// its place whole. The choice is read when the component or `active`
// changes, after `sourceComponent`'s change is told, so it may follow the
// component (`asynchronous: sourceComponent === bigScreen`).
//
// Main thread only.
#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <memory>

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
    Q_PROPERTY(bool asynchronous READ asynchronous WRITE setAsynchronous NOTIFY asynchronousChanged)
public:
    explicit BoundLoader(QQuickItem* parent = nullptr);
    ~BoundLoader() override;

    bool active() const { return active_; }
    void setActive(bool active);
    QQmlComponent* sourceComponent() const { return component_; }
    void setSourceComponent(QQmlComponent* component);
    QObject* item() const { return object_; }
    bool asynchronous() const { return asynchronous_; }
    void setAsynchronous(bool asynchronous);

signals:
    void activeChanged();
    void sourceComponentChanged();
    void itemChanged();
    void asynchronousChanged();
    // The item has been built and placed.
    void loaded();

protected:
    void componentComplete() override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void reload();
    void clear();
    void build();
    // The asynchronous build: started, its object given its place (hidden
    // until it is complete), and put in the place of the item shown.
    class Incubator;
    void incubate();
    void placeHidden(QObject* object);
    void incubated();
    // The item built (either way) takes its place and follows this one's size.
    void adopt(QObject* object);
    // Gives the item the sizes set on this one, and takes the item's sizes
    // where none are set (`ownGeometryChanged`: this item's size moved).
    void updateSize(bool ownGeometryChanged);

    bool active_ = true;
    bool asynchronous_ = false;
    std::unique_ptr<Incubator> incubator_; // kept and reused, as the engine may still refer to it
    // Holds an item being built asynchronously, out of sight.
    QQuickItem* hidden_ = nullptr;
    QPointer<QQmlComponent> component_;
    QPointer<QObject> object_;
    QPointer<QQuickItem> item_; // object_ when it is an Item
    bool updatingSize_ = false;
};

} // namespace vellor::ui
