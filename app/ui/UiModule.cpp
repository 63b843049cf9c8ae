/*
 * Makes the interface's C++ and QML types known to QML under one module URI and sets the
 * application-wide icon, name and control style. initialize() is the way in and runs registerAll()
 * behind a once-flag. The Display and Icons methods hold no logic of their own: they forward to
 * free functions, so QML and C++ callers get the same texts and colours.
 */
#include "app/ui/UiModule.h"

#include "app/ui/ChannelDisplay.h"
#include "app/ui/ControlMath.h"
#include "app/ui/IconMap.h"
#include "app/ui/NeveKnob.h"
#include "app/ui/NeveSwitch.h"
#include "app/ui/ProFader.h"
#include "app/ui/SegmentMeter.h"
#include "app/ui/SymbolIcon.h"
#include "app/ui/ThemeObject.h"
#include "app/ui/TypeScale.h"

#include <QGuiApplication>
#include <QIcon>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QUrl>

#include <mutex>

namespace vellor::ui {

namespace {

// The factory runs when an engine first needs the singleton, once for each engine. That engine
// takes ownership of the object, so T must be default-constructible and no pointer to it is kept
// here.
template <typename T>
void registerSingleton(const char* name) {
    qmlRegisterSingletonType<T>(kModuleUri, 1, 0, name, [](QQmlEngine*, QJSEngine*) -> QObject* { return new T; });
}

void registerAll() {
    useIconTheme();
    QGuiApplication::setDesktopFileName(QStringLiteral("vellor"));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/vellor/ui/vellor.svg")));
    // Quick Controls settles its style when it is first loaded, so this must run before any QML
    // that imports it. A variable that is set but empty counts as unset and gives Basic.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_STYLE")) QQuickStyle::setStyle(QStringLiteral("Basic"));

    registerSingleton<ThemeObject>("Theme");
    registerSingleton<TypeScaleObject>("TypeScale");
    registerSingleton<DisplayObject>("Display");
    registerSingleton<IconsObject>("Icons");

    qmlRegisterType<NeveKnob>(kModuleUri, 1, 0, "NeveKnob");
    qmlRegisterType<NeveSwitch>(kModuleUri, 1, 0, "NeveSwitch");
    qmlRegisterType<NeveSectionHeader>(kModuleUri, 1, 0, "NeveSectionHeader");
    qmlRegisterType<ProFader>(kModuleUri, 1, 0, "ProFader");
    qmlRegisterType<SegmentMeter>(kModuleUri, 1, 0, "SegmentMeter");
    qmlRegisterType<SymbolIcon>(kModuleUri, 1, 0, "SymbolIcon");

    // Each name serves as both the file's base name and the QML type name: VButton comes from
    // VButton.qml. Registering a URL does not load it, so a wrong name shows up only when QML uses
    // the type.
    for (const char* name : {"VButton", "VTextField", "SectionCaption", "CountBadge", "Divider", "SheetFrame", "VSwitch",
                             "VSpinner", "VPicker", "VMenu", "VMenuItem", "AlertSheet"}) {
        const QUrl url(QStringLiteral("qrc:/vellor/ui/%1.qml").arg(QLatin1String(name)));
        qmlRegisterType(url, kModuleUri, 1, 0, name);
    }
}

} // namespace

void initialize() {
    static std::once_flag once;
    // A second thread calling at the same time waits here until the first has finished, so the
    // types are registered whenever initialize() returns.
    std::call_once(once, registerAll);
}

// The ui:: picks the free function; without it these methods would find themselves by name.
QColor DisplayObject::channelColor(const QString& name) const { return ui::channelColor(name); }
QString DisplayObject::stripShortName(const QString& name) const { return ui::stripShortName(name); }
QString DisplayObject::routingLabel(const QString& name) const { return ui::routingLabel(name); }
QColor DisplayObject::instrumentColor(const QString& name) const { return ui::instrumentColor(name); }
QString DisplayObject::formatTime(double seconds) const { return ui::formatTime(seconds); }
QString DisplayObject::masterGainText(double volume) const { return ui::masterGainText(volume); }
QString DisplayObject::tempoText(double bpm) const { return ui::tempoText(bpm); }
QString DisplayObject::wholeBpm(double bpm) const { return ui::wholeBpmText(bpm); }
QString DisplayObject::bpmText(double bpm) const { return ui::bpmText(bpm); }
QString DisplayObject::keyText(const QString& key) const { return ui::keyText(key); }
QString DisplayObject::metreText(qint64 beats, qint64 noteValue) const { return ui::metreText(beats, noteValue); }
QString DisplayObject::bylineText(const QString& artist, const QString& album, int year) const {
    return ui::bylineText(artist, album, year);
}
QString DisplayObject::entryNumberText(int index) const { return ui::entryNumberText(index); }
double DisplayObject::titleHue(const QString& title) const { return ui::titleHue(title); }

// No ui:: is needed here, as the free functions have names that no member hides.
QString IconsObject::themeName(const QString& symbol) const { return themeIconName(symbol); }
bool IconsObject::isKnown(const QString& symbol) const { return isKnownSymbol(symbol); }

} // namespace vellor::ui
