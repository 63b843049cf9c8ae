#pragma once
// The base of the screens' view-models that QML makes: each is given the
// application state (`app: AppState`) once, and works on it from then on.
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace vellor {

class AppState;

class AppStateModel : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    // The application state (an AppState); set once, later values are ignored.
    Q_PROPERTY(QObject* app READ appObject WRITE setApp NOTIFY appChanged)
public:
    using QObject::QObject;

    QObject* appObject() const;
    void setApp(QObject* app);
    // Null until the state is given.
    AppState* app() const { return guard_ ? app_ : nullptr; }

signals:
    void appChanged();

protected:
    // The state was given: connect to it and read it.
    virtual void attach(AppState& app) = 0;

private:
    QPointer<QObject> guard_; // turns null when the state goes
    AppState* app_ = nullptr;
};

} // namespace vellor
