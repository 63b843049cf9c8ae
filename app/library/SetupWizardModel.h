#pragma once
// The setup wizard's view-model (`app: AppState`): a thin view over its own
// tools installer (SetupManager). Each appearance of the sheet makes a fresh
// manager and checks what the tools folder holds; the cards and the footer
// are worked out here from the manager's published state, and the buttons
// start its operations without waiting for them. Finishing (or skipping)
// records "setupComplete" in the user's settings and asks the host to close.
//
// Install and Retry (cards and footer) are offered only while nothing
// installs: the manager takes operations in turns, and a button that would
// only queue behind a running install is left disabled instead.
//
// Main thread only.
#include "app/services/SetupManager.h"
#include "app/state/AppStateModel.h"

#include <QColor>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace vellor::library {

// One tool's card as the wizard draws it.
struct SetupCard {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id CONSTANT)
    Q_PROPERTY(QString symbol MEMBER symbol CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString description MEMBER description CONSTANT)
    // "notInstalled", "installing", "installed", "skipped" or "error".
    Q_PROPERTY(QString state MEMBER state CONSTANT)
    Q_PROPERTY(QString badge MEMBER badge CONSTANT)     // "", "INSTALLING", "INSTALLED", "FAILED"
    // An error's reason in a few plain words, and what the installer said
    // (whole lines) for the details.
    Q_PROPERTY(QString message MEMBER message CONSTANT)
    Q_PROPERTY(QString details MEMBER details CONSTANT)
    Q_PROPERTY(QColor tint MEMBER tint CONSTANT)        // the state's colour
    Q_PROPERTY(bool actionEnabled MEMBER actionEnabled CONSTANT)
public:
    QString id;
    QString symbol;
    QString title;
    QString description;
    QString state;
    QString badge;
    QString message;
    QString details;
    QColor tint;
    bool actionEnabled = true;
};

// What the footer shows, by the manager's state.
struct SetupFooter {
    enum class Status { none, running, allSet, issues };
    enum class Buttons { none, start, finish }; // start: Skip Setup + Install All
    Status status = Status::none;
    Buttons buttons = Buttons::start;
    bool retryFailed = false;   // "Retry Failed" before the finishing button, only after a failure
    bool finishReady = false;   // "Get Started" (green), else "Continue Anyway" (orange)

    bool operator==(const SetupFooter&) const = default;
};

SetupFooter setupFooter(bool isRunning, bool allComplete, bool hasStarted, bool coreComplete, bool hasErrors);

class SetupWizardModel : public vellor::AppStateModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList cards READ cards NOTIFY changed)
    // "", "running", "allSet" or "issues".
    Q_PROPERTY(QString footerStatus READ footerStatus NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    // "none", "start" or "finish".
    Q_PROPERTY(QString footerButtons READ footerButtons NOTIFY changed)
    Q_PROPERTY(bool showRetryFailed READ showRetryFailed NOTIFY changed)
    Q_PROPERTY(QString finishText READ finishText NOTIFY changed)
    Q_PROPERTY(bool finishReady READ finishReady NOTIFY changed)
    // Something installs: Install, Retry and Retry Failed wait.
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
public:
    static constexpr const char* kSetupCompleteKey = "setupComplete";

    using AppStateModel::AppStateModel;
    ~SetupWizardModel() override;

    // The tools folder every new manager works on (none: this user's own).
    static void setManagerConfig(std::optional<SetupManager::Config> config);

    // The start-up rule: the wizard is offered while the tools folder lacks
    // the Python environment or Demucs and the user has not finished (or
    // skipped) the setup before.
    static bool setupNeeded(const QString& toolsDir);
    static bool setupComplete();

    QVariantList cards() const;
    QString footerStatus() const;
    QString statusText() const;
    QString footerButtons() const;
    bool showRetryFailed() const { return footer().retryFailed; }
    QString finishText() const;
    bool finishReady() const { return footer().finishReady; }
    bool busy() const;

    SetupManager* manager() const { return manager_.get(); }

    // The sheet came on screen: a fresh manager checks the tools folder.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void installAll();
    Q_INVOKABLE void retryFailed();
    Q_INVOKABLE void install(const QString& id);
    // "Skip Setup", "Get Started" and "Continue Anyway".
    Q_INVOKABLE void finish();

signals:
    void changed();
    // The host closes the sheet.
    void dismissRequested();

protected:
    void attach(AppState&) override {}

private:
    SetupFooter footer() const;

    std::shared_ptr<SetupManager> manager_;
};

} // namespace vellor::library
