/*
 * Makes the view-models and views available to QML under one module name and version, 1.0. Run it
 * before QML that imports the module is loaded, or the import will not resolve.
 */
#include "app/library/LibraryModule.h"

#include "app/library/HelpTopics.h"
#include "app/library/Licenses.h"
#include "app/library/SetupWizardModel.h"
#include "app/library/SidebarModel.h"
#include "app/ui/UiModule.h"

#include <QQmlEngine>
#include <QUrl>

#include <mutex>

namespace vellor::library {

void initialize() {
    static std::once_flag once;
    // Repeated or concurrent calls wait for the first to finish and then do nothing, so no type is
    // registered twice.
    std::call_once(once, [] {
        ui::initialize();
        qmlRegisterType<SidebarModel>(kModuleUri, 1, 0, "SidebarModel");
        qmlRegisterType<SplashModel>(kModuleUri, 1, 0, "SplashModel");
        qmlRegisterType<HelpModel>(kModuleUri, 1, 0, "HelpModel");
        qmlRegisterType<SetupWizardModel>(kModuleUri, 1, 0, "SetupWizardModel");
        qmlRegisterType<LicensesModel>(kModuleUri, 1, 0, "LicensesModel");
        // Each name serves as both file base name and QML type name.
        for (const char* name : {"SidebarView", "SidebarButton", "SongRow", "EmptyLibraryView", "SplashView", "HelpView",
                                 "SetupWizardView", "SetupCardRow", "LicensesView", "LicenseRow", "WalkthroughPageView"}) {
            const QUrl url(QStringLiteral("qrc:/vellor/library/%1.qml").arg(QLatin1String(name)));
            qmlRegisterType(url, kModuleUri, 1, 0, name);
        }
    });
}

} // namespace vellor::library
