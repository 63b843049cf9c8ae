#include "app/ui/BoundLoader.h"

#include "platform/core/Log.h"

#include <QQmlContext>
#include <QQmlIncubator>

namespace vellor::ui {

class BoundLoader::Incubator : public QQmlIncubator {
public:
    explicit Incubator(BoundLoader& loader) : QQmlIncubator(Asynchronous), loader_(loader) {}

protected:
    void setInitialState(QObject* object) override { loader_.placeHidden(object); }
    void statusChanged(Status status) override {
        if (status == Ready || status == Error) loader_.incubated();
    }

private:
    BoundLoader& loader_;
};

BoundLoader::BoundLoader(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemIsFocusScope); }

BoundLoader::~BoundLoader() {
    // A build under way is dropped before this item goes.
    if (incubator_) incubator_->clear();
}

void BoundLoader::setActive(bool active) {
    if (active_ == active) return;
    active_ = active;
    reload();
    emit activeChanged();
}

void BoundLoader::setSourceComponent(QQmlComponent* component) {
    if (component_ == component) return;
    component_ = component;
    // Told first: `asynchronous` may follow the component.
    emit sourceComponentChanged();
    reload();
}

void BoundLoader::setAsynchronous(bool asynchronous) {
    if (asynchronous_ == asynchronous) return;
    asynchronous_ = asynchronous;
    emit asynchronousChanged();
}

void BoundLoader::componentComplete() {
    QQuickItem::componentComplete();
    reload();
}

void BoundLoader::reload() {
    if (!isComponentComplete()) return;
    if (incubator_) incubator_->clear(); // a build under way is not wanted any more
    const bool wanted = active_ && component_;
    if (wanted && asynchronous_ && component_->isReady()) return incubate();
    const bool had = object_ != nullptr;
    clear();
    if (wanted) build();
    if (had || object_) emit itemChanged();
    if (object_) emit loaded();
}

void BoundLoader::clear() {
    if (!object_) return;
    QObject* old = object_;
    object_ = nullptr;
    item_ = nullptr;
    disconnect(old, nullptr, this, nullptr);
    if (auto* oldItem = qobject_cast<QQuickItem*>(old)) {
        oldItem->setParentItem(nullptr);
        oldItem->setVisible(false);
    }
    // Not deleted at once: the object may be what asked for this change.
    old->deleteLater();
}

void BoundLoader::build() {
    if (component_->isLoading()) {
        // Components of our modules are compiled in; one still loading is built once it is ready.
        connect(component_, &QQmlComponent::statusChanged, this, &BoundLoader::reload, Qt::SingleShotConnection);
        return;
    }
    if (component_->isError()) {
        log("Ui", QStringLiteral("❌ BoundLoader could not build its component: %1").arg(component_->errorString()));
        return;
    }
    QQmlContext* context = component_->creationContext();
    if (!context) context = qmlContext(this);
    QObject* object = component_->beginCreate(context);
    if (!object) {
        log("Ui", QStringLiteral("❌ BoundLoader could not build its component: %1").arg(component_->errorString()));
        return;
    }
    // Parented before completion, so that a popup finds its parent item then.
    object->setParent(this);
    auto* built = qobject_cast<QQuickItem*>(object);
    if (built) {
        built->setParentItem(this);
        if (widthValid()) built->setWidth(width());
        if (heightValid()) built->setHeight(height());
    }
    component_->completeCreate();
    adopt(object);
}

void BoundLoader::incubate() {
    QQmlContext* context = component_->creationContext();
    if (!context) context = qmlContext(this);
    if (!incubator_) incubator_ = std::make_unique<Incubator>(*this);
    component_->create(*incubator_, context);
}

void BoundLoader::placeHidden(QObject* object) {
    object->setParent(this);
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item) return;
    // In the window (a popup finds its parent item as it completes), but not
    // seen until it is whole.
    if (!hidden_) {
        hidden_ = new QQuickItem(this);
        hidden_->setVisible(false);
    }
    item->setParentItem(hidden_);
    if (widthValid()) item->setWidth(width());
    if (heightValid()) item->setHeight(height());
}

void BoundLoader::incubated() {
    const bool had = object_ != nullptr;
    clear();
    if (incubator_->isError()) {
        QStringList errors;
        for (const QQmlError& e : incubator_->errors()) errors << e.toString();
        log("Ui", QStringLiteral("❌ BoundLoader could not build its component: %1").arg(errors.join(QLatin1String("; "))));
        if (had) emit itemChanged();
        return;
    }
    adopt(incubator_->object());
    emit itemChanged();
    if (object_) emit loaded();
}

void BoundLoader::adopt(QObject* object) {
    object_ = object;
    auto* built = qobject_cast<QQuickItem*>(object);
    if (!built) return;
    built->setParentItem(this);
    if (widthValid()) built->setWidth(width());
    if (heightValid()) built->setHeight(height());
    item_ = built;
    for (auto signal : {&QQuickItem::widthChanged, &QQuickItem::heightChanged, &QQuickItem::implicitWidthChanged,
                        &QQuickItem::implicitHeightChanged})
        connect(built, signal, this, [this] { updateSize(false); });
    updateSize(true);
}

void BoundLoader::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) updateSize(true);
}

void BoundLoader::updateSize(bool ownGeometryChanged) {
    if (!item_ || updatingSize_) return;
    updatingSize_ = true;
    if (ownGeometryChanged) {
        if (widthValid()) item_->setWidth(width());
        if (heightValid()) item_->setHeight(height());
    }
    // With a size set here the item's implicit size shows through; without
    // one this item is as large as the item.
    setImplicitSize(widthValid() ? item_->implicitWidth() : item_->width(),
                    heightValid() ? item_->implicitHeight() : item_->height());
    updatingSize_ = false;
}

} // namespace vellor::ui
