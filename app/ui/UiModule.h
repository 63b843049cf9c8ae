#pragma once
// The shared UI module "Vellor.Ui" (version 1.0). A screen's QML starts with
//     import Vellor.Ui
// and finds there:
//   singletons   Theme (palette), TypeScale (faces and sizes),
//                Display (channel colours and captions; time, gain, tempo,
//                key, metre and byline texts),
//                Icons (symbol name -> theme icon name)
//   painted      NeveKnob, NeveSwitch, NeveSectionHeader, ProFader,
//                SegmentMeter, SymbolIcon, GlowText, ScrubBar (with its
//                gesture, ScrubDrag, which the mixer's bar also uses)
//   loading      BoundLoader (a Loader for files that bind their components)
//   input        PressStamp (when an item was pressed, by the event's own stamp)
//   stems        StemDrop (audio files dropped on a screen), StemNamingModel
//                and the StemNamingSheet they open, the stems' order
//                (StemOrder.h): shared by the mixer and the song page
//   count-in     CountInOverlay (the count-in over a screen: the mixer, the
//                stage view, the song page) and its view-model CountInModel
//                (the engine's count-in; given `app: AppState`)
//   sheets       SheetFrame (every sheet; with unsaved edits it asks before
//                closing) and SheetGuard (the open sheets, so that Quit asks
//                them), AlertSheet, FileChooser and its FileChooserModel
//                (the one file chooser of every pick)
//   QML          VButton, VTextField, SectionCaption, CountBadge, Divider,
//                VSwitch, VSpinner, VPicker, VMenu, VMenuItem, StemNamingSheet
// QML files are served from qrc:/qt-project.org/imports/Vellor/Ui/ (vellor_qml_module).
#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;

namespace vellor::ui {

inline constexpr const char* kModuleUri = "Vellor.Ui";

// Registers the module's types (once per process; later calls do nothing),
// makes Adwaita the icon theme and the Basic style the Quick Controls style
// (unless QT_QUICK_CONTROLS_STYLE names another), and gives the application
// its desktop-file name and window icon (:/vellor/ui/vellor.svg). Call
// after the QGuiApplication exists and before the first QML engine loads.
void initialize();

// QML singleton "Display".
class DisplayObject : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Display)
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE QColor channelColor(const QString& name) const;
    Q_INVOKABLE QString stripShortName(const QString& name) const;
    Q_INVOKABLE QString routingLabel(const QString& name) const;
    Q_INVOKABLE QColor instrumentColor(const QString& name) const;
    Q_INVOKABLE QString formatTime(double seconds) const;
    Q_INVOKABLE QString masterGainText(double volume) const;
    Q_INVOKABLE QString tempoText(double bpm) const;
    Q_INVOKABLE QString wholeBpm(double bpm) const;
    // The whole tempo with its unit ("120 BPM").
    Q_INVOKABLE QString bpmText(double bpm) const;
    Q_INVOKABLE QString keyText(const QString& key) const;
    Q_INVOKABLE QString metreText(qint64 beats, qint64 noteValue) const;
    Q_INVOKABLE QString bylineText(const QString& artist, const QString& album, int year) const;
    Q_INVOKABLE QString entryNumberText(int index) const;
    Q_INVOKABLE double titleHue(const QString& title) const;
};

// QML singleton "Icons".
class IconsObject : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Icons)
    QML_SINGLETON
public:
    using QObject::QObject;
    // Theme icon name for a symbol (usable as a Quick Controls icon.name).
    Q_INVOKABLE QString themeName(const QString& symbol) const;
    Q_INVOKABLE bool isKnown(const QString& symbol) const;
};

} // namespace vellor::ui
