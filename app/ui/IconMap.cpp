/*
 * Resolves symbol names to QIcons through one constant hash and the application-wide icon theme
 * that QIcon holds. A request goes from symbolIcon to useIconTheme, then through themeIconName
 * into the hash, and the name found there is handed to QIcon::fromTheme. The name queries need
 * only the hash, so they work without a theme being set up. Both the hash and the theme setup are
 * built on first use and kept for the rest of the run. A new symbol therefore needs just a row in
 * the hash, plus a drawing of that name in a theme on the search path.
 */
#include "app/ui/IconMap.h"

#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>

#include <algorithm>
#include <utility>

namespace vellor::ui {

namespace {

// Symbol name -> theme icon. Adwaita's symbolic icons, and for the music
// symbols Adwaita lacks (metronome, instruments, waveform, tap, routing, the
// question mark of help: Adwaita's help icon is an "i") the
// "vellor-" icons of our own small theme, which inherits Adwaita.
const QHash<QString, QString>& table() {
    // Built by the lambda on the first call and only read afterwards. Initialisation of a
    // function-local static is thread-safe in C++, and the reference returned below stays valid
    // until static objects are destroyed at exit.
    static const QHash<QString, QString> map = [] {
        // Left is the symbol, right the icon name. Several symbols may share an icon ("pencil" and
        // "note.text" both give "document-edit-symbolic"), so an icon name cannot be mapped back
        // to one symbol. The section comments only group the rows; their order has no effect on
        // lookups as long as each symbol appears once.
        const std::pair<const char*, const char*> rows[] = {
            // transport
            {"play.fill", "media-playback-start-symbolic"},
            {"pause.fill", "media-playback-pause-symbolic"},
            {"stop.fill", "media-playback-stop-symbolic"},
            {"play.circle.fill", "media-playback-start-symbolic"},
            {"play.rectangle", "video-x-generic-symbolic"},
            {"backward.end.fill", "media-skip-backward-symbolic"},
            {"forward.end.fill", "media-skip-forward-symbolic"},
            {"metronome", "vellor-metronome-symbolic"},
            {"metronome.fill", "vellor-metronome-symbolic"},
            {"hand.tap", "vellor-tap-symbolic"},
            {"speaker.wave.2.fill", "audio-volume-high-symbolic"},
            {"speaker.slash.fill", "audio-volume-muted-symbolic"},
            {"speaker.slash", "audio-volume-muted-symbolic"},
            {"lock.fill", "changes-prevent-symbolic"},
            {"lock.open", "changes-allow-symbolic"},
            {"rectangle.connected.to.line.below", "vellor-routing-symbolic"},
            // music and instruments
            {"music.note", "audio-x-generic-symbolic"},
            {"music.note.list", "view-list-bullet-symbolic"},
            {"music.note.house", "folder-music-symbolic"},
            {"music.note.house.fill", "folder-music-symbolic"},
            {"mic.fill", "audio-input-microphone-symbolic"},
            {"guitars", "vellor-guitar-symbolic"},
            {"guitars.fill", "vellor-guitar-symbolic"},
            {"drum.fill", "vellor-drum-symbolic"},
            {"pianokeys", "vellor-pianokeys-symbolic"},
            {"waveform.path", "vellor-waveform-symbolic"},
            {"waveform.path.ecg", "vellor-waveform-symbolic"},
            {"waveform.badge.plus", "list-add-symbolic"},
            {"waveform.badge.magnifyingglass", "edit-find-symbolic"},
            {"slider.horizontal.3", "vellor-sliders-symbolic"},
            {"list.number", "view-list-ordered-symbolic"},
            {"line.3.horizontal", "list-drag-handle-symbolic"},
            {"square.stack.3d.up", "view-paged-symbolic"},
            {"square.stack.3d.up.badge.a", "view-paged-symbolic"},
            {"rectangle.3.group", "view-grid-symbolic"},
            // files and documents
            {"doc.text", "text-x-generic-symbolic"},
            {"doc.text.fill", "text-x-generic-symbolic"},
            {"doc.richtext", "x-office-document-symbolic"},
            {"doc.badge.plus", "document-new-symbolic"},
            {"folder.badge.plus", "folder-new-symbolic"},
            {"folder.fill", "folder-symbolic"},
            {"folder", "folder-symbolic"},
            {"doc.zipper", "package-x-generic-symbolic"},
            {"note.text", "document-edit-symbolic"},
            {"text.alignleft", "format-justify-left-symbolic"},
            {"textformat.abc", "format-text-plaintext-symbolic"},
            {"photo.on.rectangle.angled", "image-x-generic-symbolic"},
            {"square.and.arrow.down", "document-save-symbolic"},
            {"square.and.arrow.up", "send-to-symbolic"},
            {"trash", "user-trash-symbolic"},
            {"scissors", "edit-cut-symbolic"},
            {"pencil", "document-edit-symbolic"},
            {"pencil.circle", "document-edit-symbolic"},
            {"pencil.circle.fill", "document-edit-symbolic"},
            {"chevron.left.forwardslash.chevron.right", "text-x-generic-symbolic"},
            // arrows and navigation
            {"chevron.down", "pan-down-symbolic"},
            {"chevron.up", "pan-up-symbolic"},
            {"chevron.right", "pan-end-symbolic"},
            {"chevron.left", "pan-start-symbolic"},
            {"arrow.left", "go-previous-symbolic"},
            {"arrow.right", "go-next-symbolic"},
            {"arrow.right.circle", "go-next-symbolic"},
            {"arrow.down.circle", "folder-download-symbolic"},
            {"arrow.up.arrow.down", "view-sort-ascending-symbolic"},
            {"arrow.clockwise", "view-refresh-symbolic"},
            {"arrow.counterclockwise", "edit-undo-symbolic"},
            {"arrow.uturn.backward", "edit-undo-symbolic"},
            {"arrow.triangle.2.circlepath", "emblem-synchronizing-symbolic"},
            // state and status
            {"checkmark", "object-select-symbolic"},
            {"checkmark.circle", "emblem-ok-symbolic"},
            {"checkmark.circle.fill", "emblem-ok-symbolic"},
            {"circle", "vellor-circle-symbolic"},
            {"xmark", "window-close-symbolic"},
            {"xmark.circle.fill", "window-close-symbolic"},
            {"plus", "list-add-symbolic"},
            {"minus", "list-remove-symbolic"},
            {"plus.circle", "list-add-symbolic"},
            {"plus.circle.fill", "list-add-symbolic"},
            {"exclamationmark.circle", "dialog-error-symbolic"},
            {"exclamationmark.circle.fill", "dialog-error-symbolic"},
            {"exclamationmark.triangle.fill", "dialog-warning-symbolic"},
            {"info.circle", "dialog-information-symbolic"},
            {"info.circle.fill", "dialog-information-symbolic"},
            {"questionmark.circle", "vellor-questionmark-symbolic"},
            {"questionmark.circle.fill", "vellor-questionmark-fill-symbolic"},
            {"lightbulb.fill", "display-brightness-symbolic"},
            {"sparkles", "starred-symbolic"},
            {"bolt.fill", "power-profile-performance-symbolic"},
            {"clock", "document-open-recent-symbolic"},
            {"clock.badge.checkmark", "document-open-recent-symbolic"},
            {"magnifyingglass", "system-search-symbolic"},
            {"person", "avatar-default-symbolic"},
            {"wrench.and.screwdriver.fill", "applications-engineering-symbolic"},
            // network and devices
            {"antenna.radiowaves.left.and.right", "network-wireless-hotspot-symbolic"},
            {"wifi", "network-wireless-symbolic"},
            {"wifi.slash", "network-wireless-offline-symbolic"},
            {"globe", "network-workgroup-symbolic"},
            {"link", "insert-link-symbolic"},
            {"cloud.fill", "weather-overcast-symbolic"},
            {"iphone.gen3", "phone-symbolic"},
            {"laptopcomputer", "computer-symbolic"},
        };
        QHash<QString, QString> m;
        // QHash::insert replaces the value of a key already present, so if a symbol were listed
        // twice the later row would silently win. fromLatin1 copies the text into the QString and
        // reads one byte per character, so the names in the rows must stay within Latin-1.
        for (const auto& [symbol, icon] : rows) m.insert(QString::fromLatin1(symbol), QString::fromLatin1(icon));
        return m;
    }();
    return map;
}

} // namespace

// The match is exact and case-sensitive: "metronome.fill" gives "vellor-metronome-symbolic", while
// "Metronome.fill" gives the fallback name. This is only a text lookup; it does not check that the
// current theme has a drawing of that name.
QString themeIconName(const QString& symbol) {
    return table().value(symbol, QString::fromLatin1(kFallbackIconName));
}

// Tells a real entry from a fallback, which themeIconName does not report. True means that a row
// exists, not that its icon can be loaded.
bool isKnownSymbol(const QString& symbol) { return table().contains(symbol); }

QStringList knownSymbols() {
    // QHash returns its keys in an unspecified order that may differ between runs, so the sort is
    // what makes the result repeatable. The list is a copy the caller may change freely.
    QStringList names = table().keys();
    std::sort(names.begin(), names.end());
    return names;
}

void useIconTheme() {
    // The static's initialiser does the work, so the lambda runs on the first call and later calls
    // pass straight through. The returned bool only gives the static something to hold. A theme
    // set elsewhere after that first call is not overridden by calling this again.
    static const bool done = [] {
        // Some platform plugins (offscreen, minimal) search only the
        // resources; add the XDG icon folders the theme is installed in.
        QStringList paths = QIcon::themeSearchPaths();
        // Search paths are tried in order, so the resource folder goes to the front and the
        // built-in theme is found before an installed one of the same name. If the path is already
        // listed, it keeps its place.
        if (!paths.contains(QStringLiteral(":/icons"))) paths.prepend(QStringLiteral(":/icons"));
        // On Linux these are the XDG data folders, the user's own before the system's: /usr/share,
        // for example, yields /usr/share/icons. Appending keeps that order, and folders that do
        // not exist or are already listed are skipped.
        for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
            const QString icons = data + QStringLiteral("/icons");
            if (!paths.contains(icons) && QFileInfo(icons).isDir()) paths.append(icons);
        }
        // This call replaces the whole list, which is why the list above starts from the current
        // paths instead of an empty one.
        QIcon::setThemeSearchPaths(paths);
        QIcon::setThemeName(QString::fromLatin1(kIconThemeName));
        return true;
    }();
    (void)done;
}

QIcon symbolIcon(const QString& symbol) {
    // Has to come before fromTheme, which looks names up in whatever theme is current at that
    // moment.
    useIconTheme();
    QIcon icon = QIcon::fromTheme(themeIconName(symbol));
    // A known symbol can still come back null when the installed theme lacks its icon, so the
    // fallback is tried here as well. For an unknown symbol this repeats the same name. If the
    // fallback icon is missing too, the caller receives a null icon.
    if (icon.isNull()) icon = QIcon::fromTheme(QString::fromLatin1(kFallbackIconName));
    return icon;
}

} // namespace vellor::ui
