/*
 * Holds the help texts as one fixed list, filters them by a search text and remembers which topic
 * is selected. The list is built at the first call of allHelpTopics() and shared from then on; the
 * filter hands out copies, while HelpModel keeps its selection as an index into the full list. A
 * topic is selected by the text of its id, which leads from an entry of a filtered list back to
 * its place in the full one. The ids are made when the list is built, so they hold for one run of
 * the program.
 */
#include "app/library/HelpTopics.h"

#include "app/ui/Palette.h"

namespace vellor::library {

namespace {

// Turns the literals of one help entry into a HelpTopic with Qt strings. The last four parameters
// share one type, so lists passed in the wrong order still compile and end up in the wrong fields:
// the order is keywords, paragraphs, steps, tips. An empty list is allowed and leaves its field
// empty. Of the texts, the search reads the title, the keywords and the paragraphs, but not the
// subtitle, steps or tips.
HelpTopic topic(const char* icon, ui::Rgb color, const char* title, const char* subtitle,
                std::initializer_list<const char*> keywords, std::initializer_list<const char*> paragraphs,
                std::initializer_list<const char*> steps, std::initializer_list<const char*> tips) {
    HelpTopic t;
    // A random id, different at each start of the program: fit for matching within a run, not for
    // saving. Copies of the topic carry the same id.
    t.id = QUuid::createUuid();
    // Latin-1 is enough for the icon names, which are plain ASCII. The texts hold dashes, arrows
    // and bullets and need UTF-8.
    t.icon = QString::fromLatin1(icon);
    t.color = ui::toColor(color);
    t.title = QString::fromUtf8(title);
    t.subtitle = QString::fromUtf8(subtitle);
    // Keywords are stored as written, with no change of case; filterHelpTopics() relies on them
    // being lower case already.
    for (const char* k : keywords) t.keywords << QString::fromUtf8(k);
    QStringList paras;
    for (const char* p : paragraphs) paras << QString::fromUtf8(p);
    // The separator goes between paragraphs and not at the ends: one paragraph stays as it is, six
    // become one string with five blank lines. The search runs over this joined string, so a
    // phrase cannot match across two paragraphs unless it holds the line breaks too.
    t.content = paras.join(QStringLiteral("\n\n"));
    for (const char* s : steps) t.steps << QString::fromUtf8(s);
    for (const char* s : tips) t.tips << QString::fromUtf8(s);
    return t;
}

// Lists the topics in the order in which HelpModel::topics() hands them out. Neighbouring literals
// with no comma between them join into one text: a sentence broken over two lines needs its space
// before the closing quote, and a comma left out between two steps merges them into one. The
// compiler accepts both slips.
std::vector<HelpTopic> build() {
    using namespace ui::palette;
    // A topic's position in this vector is what HelpModel keeps as its selection, so the order
    // must not change once the list is built.
    std::vector<HelpTopic> all;
    // The figures (2 to 5 minutes, 1.5 GB) and the model name are fixed text, not computed. They
    // have to be kept in step by hand with the tools they describe.
    all.push_back(topic(
        "play.circle.fill", systemGreen, "Getting Started", "First steps with The Vellor",
        {"start", "begin", "first", "new", "setup", "install"},
        {"The Vellor is an AI-powered virtual band member: it separates any song into its stems (vocals, bass, "
         "drums, guitar and more) and gives you full mixer control over them for live performance.",
         "It runs on Linux and requires a few backend tools for AI stem separation. The Setup Wizard installs "
         "them for you."},
        {"Launch The Vellor. When the tools are missing, the Setup Wizard installs what it needs (Python, Demucs, "
         "FFmpeg).",
         "Click \"Import Song\" in the sidebar or press Ctrl+I.",
         "Choose how to import: Full Mix, Stems, YouTube URL or Convert.",
         "Wait for the AI separation; it takes 2 to 5 minutes depending on the song's length.",
         "The song appears in your library with all its stems ready to mix."},
        {"Your first import takes longer: Demucs downloads its AI model (about 1.5 GB) once.",
         "6-stem separation (htdemucs_6s) gives vocals, bass, drums, guitar, piano and other.",
         "You can keep working while stems are being separated."}));
    // The single paragraph names no format or source; those stand in the steps, which are not
    // searched. Keywords such as "mp3", "wav" and "youtube" are therefore what leads a search to
    // this topic, and a format added to the steps needs a keyword as well to be found.
    all.push_back(topic(
        "waveform.badge.plus", systemCyan, "Importing Songs", "Bring music into The Vellor",
        {"import", "add", "upload", "song", "mp3", "wav", "youtube", "url", "convert", "stems"},
        {"There are four ways to bring music into The Vellor, one for each starting point."},
        {"Full Mix: drop an MP3, WAV or any audio file and the AI separates it into 4 or 6 stems. Best for: "
         "starting from a finished song.",
         "Pre-split Stems: bring tracks separated elsewhere (in a DAW or another tool) and name each file, such "
         "as vocals or bass. Best for: when you already have stems.",
         "YouTube URL: paste a YouTube link; The Vellor downloads the audio and separates it. Best for: quickly "
         "grabbing songs for rehearsal.",
         "Convert Audio: import less common formats (FLAC, OGG, M4A, OPUS), with separation if you like. Best "
         "for: format conversion plus separation."},
        {"BPM and key are detected during import by the built-in analyser, vellor-analyze.",
         "You can adjust the BPM in the Song Editor (pencil icon) after import.",
         "Drag audio files onto the mixer to add stems to a song you already have."}));
    // "lock" is no keyword here, yet a search for it finds the topic, because the paragraphs speak
    // of the Mixer Lock and are compared in lower case. The limit of 12 stems in the tips is plain
    // text and does not follow any constant.
    all.push_back(topic(
        "slider.horizontal.3", systemPurple, "The Mixer", "Control every stem independently",
        {"mixer", "volume", "fader", "mute", "solo", "channel", "strip", "level"},
        {"The mixer gives every stem a pro-audio channel strip, plus a click track and a master fader.",
         "Each channel has a volume fader, a Solo (S) and a Mute (M) button. The click channel has an on/off "
         "toggle and its own volume.",
         "The Mixer Lock (the lock icon in the transport bar) freezes all faders, mute and solo buttons and the "
         "order of the channels, so nothing changes by accident during a show.",
         "Each channel also has its own EQ and effects, in the effects panel."},
        {"Select a song in the sidebar and click \"Mixer\" in the navigation.",
         "Drag a channel's fader up or down to set its level.",
         "Click S to solo a stem (all others are muted); click again to un-solo.",
         "Click M to mute or unmute a stem.",
         "Click the lock icon in the transport bar to freeze all controls during a performance.",
         "Click SAVE MIX to remember the levels, EQ and lock state for this song."},
        {"Saved mixes load when you select the song.",
         "Drag channel strips left or right to reorder them.",
         "Right-click a channel to delete its stem.",
         "Drop audio files onto the mixer to add stems (up to 12).",
         "The VU meter on the master channel shows the approximate output level.",
         "The lock icon glows orange while the mixer is locked.",
         "EQ and effects are set per stem and saved with SAVE MIX.",
         "Scrubbing the progress bar is fluid and keeps all stems in sync."}));
    // The keyword "high pass" is not redundant: the paragraph has "high- and low-pass filters",
    // which contains neither "high pass" nor "low pass" with a space. Without the two keywords,
    // those searches would miss this topic.
    all.push_back(topic(
        "waveform.path.ecg", systemIndigo, "EQ & Effects", "Per-stem EQ and audio effects",
        {"eq", "equalizer", "effects", "fx", "reverb", "delay", "compression", "filter", "high pass", "low pass",
         "band", "frequency"},
        {"Every stem channel has its own effects panel, so you can shape each instrument: cut muddy lows from "
         "vocals, add warmth to guitars, tame harsh cymbals.",
         "Effects run per stem in real time and are saved with SAVE MIX, so they are back the next time you open "
         "the song.",
         "The panel has three fixed tabs, nothing to add or remove: EQ, a four-band console EQ (LO and HI at fixed "
         "frequencies, LO-MID and HI-MID sweepable, with high- and low-pass filters) or a four-band parametric EQ; "
         "COMP, the compressor and limiter; and FX, reverb, delay, pitch shift and distortion."},
        {"Click the FX button on a channel strip to open its effects panel.",
         "Pick the console or the parametric EQ at the top of the panel.",
         "Drag a band's gain knob to cut or boost it.",
         "Drag a band's frequency knob to move it; in the parametric EQ, its Q makes it wider or narrower.",
         "Switch the EQ on or off with its enable button.",
         "Open the COMP tab to set the compressor's threshold, ratio, attack and release.",
         "Open the FX tab to set the reverb and delay (mix, decay, feedback and more).",
         "Click RESET to bring the channel's effects back to flat, and SAVE MIX to keep your settings."},
        {"Cut before you boost: removing unwanted frequencies sounds cleaner than adding gain.",
         "A high-pass around 80 to 120 Hz on vocals removes mic rumble and stage noise.",
         "A gentle high-shelf cut on drums around 8 to 10 kHz tames harsh cymbals.",
         "A boost at 2 to 5 kHz gives vocals presence and clarity.",
         "Settings saved with SAVE MIX stay from one session to the next.",
         "In live mode, the mixer lock prevents accidental EQ changes.",
         "Long effect chains use more CPU, since processing runs in real time.",
         "Each stem is independent: EQ on the vocals does not touch the bass or drums."}));
    // The paragraphs do not mention the count-in, only the tips do, so the keyword "count-in"
    // carries that search. It matches with the hyphen; "count in" with a space is a different
    // string and does not match it.
    all.push_back(topic(
        "metronome.fill", systemOrange, "Click Track & Tempo", "Stay in time with your band",
        {"click", "metronome", "tempo", "bpm", "tap", "count-in", "beat"},
        {"The click is a metronome locked to the song's BPM. It plays through the CLK channel of the mixer and "
         "shows on the companion viewer.",
         "The BPM is detected when you import a song; you can refine it with Tap Tempo or in the Song Editor."},
        {"In the mixer, click ON on the CLK channel to switch the click on.",
         "Set the click's volume with the CLK fader.",
         "Use Tap Tempo (the TAP button in the transport bar): tap 4 or more times along with the music.",
         "For fine adjustment, use the Fine Tune slider in the Song Editor (pencil icon).",
         "Click Re-detect in the Song Editor to run vellor-analyze over the song again."},
        {"The count-in icon in the transport bar cycles OFF \u2192 1 \u2192 2 \u2192 4 bars.",
         "The speaker icon beside it silences the count-in for a visual-only count-in.",
         "Click on/off and volume are saved with SAVE MIX.",
         "Tap Tempo applies itself after 4 taps and saves the tempo to the song."}));
    // The bullets are ordinary characters at the start of a paragraph, not list entries. Each
    // bulleted line is a paragraph of its own, so it is set off by blank lines like the others.
    // The keyword "wifi" and the "Local WiFi" of the text both answer a search for "WiFi", since
    // the query is lowered first.
    all.push_back(topic(
        "antenna.radiowaves.left.and.right", systemGreen, "Companion Viewer",
        "Share the click and notes to your band's phones",
        {"companion", "phone", "band", "share", "wifi", "notes", "lyrics", "pdf", "viewer", "offline", "online",
         "code", "hosted"},
        {"Your bandmates see the click, the bar counter, the section markers and their own notes on their phones, "
         "in a web browser. It requires no app to install.",
         "There are two ways to share:",
         "\u2022 Share Online: bandmates open the hosted companion page and enter a 6-digit code. It works from "
         "anywhere (another network, another city) through a cloud relay.",
         "\u2022 Local WiFi: all devices on the same network (or phones on the computer's hotspot), connected "
         "directly, no internet needed.",
         "Both can run at the same time. Each phone keeps its own notes, PDFs and lyrics locally, keyed by song "
         "title and artist, so they stay across setlists, sessions and share codes.",
         "\"Add to Home Screen\" turns the page into a full-screen web app with offline access to cached setlists "
         "and notes."},
        {"Click the antenna icon (top right in Live Mode) to open the companion panel.",
         "Share Online: switch on \"Session Active\"; a 6-digit code and a QR code appear.",
         "Send the code: bandmates open the hosted companion page and enter it.",
         "Or they scan the QR code to join with one tap.",
         "Local WiFi: switch the local server on, with all devices on the same network or the computer's hotspot.",
         "On the phone, switch between the NOTES, LYRICS and SETLIST tabs.",
         "Tap a song in SETLIST to browse and upload its notes.",
         "Upload PDFs (chord charts) or text files per song; they stay on the phone."},
        {"Share Online needs no shared network.",
         "Session codes survive restarts of The Vellor, so bandmates rejoin with the same code.",
         "Notes are keyed by title and artist and shared by every setlist that holds the song.",
         "Notes uploaded once for a song show up in every later setlist.",
         "Each musician's notes stay on their own phone; they go neither to the band nor to the server.",
         "The lyrics tab takes plain text (.txt) and timestamped LRC files.",
         "The beat dots use predictive timing and stay in sync despite network latency.",
         "Dot colours: green connected and live, amber offline or browsing, red disconnected.",
         "Add to Home Screen gives a full-screen web app with cached setlists offline.",
         "Both ways of sharing can run at once."}));
    // "lyrics" is a keyword of the Companion Viewer as well, so a search for it gives two topics,
    // with this one second: the list's order decides, not how well a topic matches.
    all.push_back(topic(
        "text.alignleft", systemYellow, "Lyrics Teleprompter", "Auto-scrolling lyrics on the companion",
        {"lyrics", "teleprompter", "scroll", "lrc", "text", "singing", "words"},
        {"The companion's Lyrics tab scrolls lyrics by itself while the song plays, in two formats: plain text "
         "(scrolled by the song's progress) and LRC (time-synced, karaoke style)."},
        {"Tap the LYRICS tab on the phone.",
         "Tap \"Upload Lyrics (.txt)\" at the bottom.",
         "Choose a .txt or .lrc file on the phone.",
         "The lyrics show and scroll when the song plays.",
         "The +/- buttons set the font size; AUTO switches auto-scroll on and off."},
        {"Plain text: one lyric line per line, with [Verse 1] or [Chorus] as section headers.",
         "LRC: each line is [mm:ss.xx] followed by the lyric, for exact scrolling.",
         "Save lyrics as plain text from any plain-text editor.",
         "Each song's lyrics are stored separately.",
         "Tap a line to move the highlight there."}));
    // "dummy" appears nowhere in the text, which speaks of Click-Only Songs; the keyword alone
    // makes that word find the topic. "import" is shared with Importing Songs on purpose of the
    // search: both topics come up for it.
    all.push_back(topic(
        "list.number", systemOrange, "Setlists", "Organize your show",
        {"setlist", "list", "order", "show", "performance", "live", "set", "export", "import", "zip", "dummy",
         "click-only"},
        {"Setlists put your songs in order for a show, with a BPM override, count-in settings and a mixer "
         "snapshot per song.",
         "Transition modes: Manual (you advance), Immediate (the next song starts at once) or Auto-Advance (a gap "
         "timer you set).",
         "Click-Only Songs join a setlist without audio: just a click with BPM, key and time signature. \"Look Up "
         "BPM & Key\" fills them in by AI.",
         "Setlists export as ZIP files with all stems and metadata, and import on another computer running The "
         "Vellor."},
        {"Click \"Setlist\" in the sidebar navigation.",
         "Click \"New Setlist\" and name it.",
         "Use the + Add menu to add songs from your library or a Click-Only song.",
         "For a Click-Only song, enter title and artist and tap \"Look Up BPM & Key\" to fill in BPM, key, time "
         "signature and structure by AI.",
         "Drag songs to reorder them; expand an entry for its BPM override, count-in and notes.",
         "Choose Manual, Immediate or Auto-Advance.",
         "Click \"Go Live\" for the full-screen Live Performance Mode.",
         "To export, right-click a setlist \u2192 Export as ZIP; to import, click Import in the header and pick a "
         ".setlist.zip file."},
        {"When a song loads in live mode, its saved effects and the entry's mixer snapshot are restored; the "
         "song's saved levels are not applied.",
         "A setlist entry's mixer snapshot sets the mix for that entry.",
         "The Auto-Advance gap shows a countdown between songs.",
         "The chevron of an entry expands its settings.",
         "Click-Only songs show the CLK and Master faders in the mixer for the click's volume.",
         "The AI lookup gives BPM, key, time signature and structure (sections with bar numbers).",
         "An export holds all stems and metadata, so another computer can import and play the whole setlist.",
         "Bandmates' companion notes stay per song title across setlists and sessions."}));
    // The icon is the same as that of Getting Started, and the colour tells the two apart; neither
    // has to be unique, as topics are identified by id. The keyword "full screen" covers the
    // spelling with a space, which the hyphenated "full-screen" of the text does not match.
    all.push_back(topic(
        "play.circle.fill", systemRed, "Live Performance Mode", "Full-screen stage view",
        {"live", "performance", "stage", "full screen", "next", "previous"},
        {"A full-screen dark view for the stage: the current song's title, BPM, bar counter, progress and large "
         "transport controls.",
         "Move with Next and Previous, or let Auto-Advance run the setlist by itself."},
        {"Open a setlist and click \"Go Live\".",
         "Start the song with the large Play button.",
         "Next and Previous at the bottom move between songs.",
         "The notes icon (top right) opens the lyrics and notes panel.",
         "MIXER jumps to the mixer without stopping playback.",
         "X (top left) leaves live mode."},
        {"Drag the notes panel's divider to resize it.",
         "PDFs (chord charts) and text (lyrics) import directly in the notes panel.",
         "Count-in and click controls are in the top bar.",
         "Both kinds of companion viewer show the same song, bar and beat as the computer.",
         "Scrubbing the progress bar keeps all stems in sync.",
         "Share Online shows live beats anywhere.",
         "The antenna icon counts all connected devices, local and online together."}));
    all.push_back(topic(
        "pencil.circle.fill", systemBlue, "Song Editor", "Edit song details, BPM, key, structure, and trim",
        {"edit", "song", "bpm", "key", "time signature", "structure", "sections", "analyze", "trim", "cut",
         "start", "end"},
        {"Edit a song's details (title, artist, album, key), its tempo (BPM with fine-tune), time signature and "
         "structure (sections such as intro, verse, chorus).",
         "The section analyser of vellor-analyze finds the structure from the sound of the song.",
         "The Trim Editor sets start and end points on a waveform of all stems combined, with a green IN and a "
         "red OUT marker, without touching the files. Songs always start at IN and stop at OUT, in normal "
         "playback and in live performance."},
        {"Click the pencil icon next to the song title in the library view.",
         "Edit title, artist, BPM, key and time signature.",
         "Use the Fine Tune slider for changes below one BPM (\u00b15.0).",
         "Click \"Re-detect\" to detect BPM and key again with vellor-analyze.",
         "Click \"Analyze Sections\" to detect the structure.",
         "Click \"Trim\" to open the trim editor with its waveform.",
         "Drag the green IN marker to the start and the red OUT marker to the end.",
         "Click Preview to listen and Save Trim to apply.",
         "Click Save to apply all changes."},
        {"Trimming never modifies the audio files.",
         "Reset in the trim editor moves the markers back to the ends; Save Trim then removes the trim.",
         "The trim is saved per song and applies in live mode, setlists and normal playback.",
         "The waveform combines all stems.",
         "\"Analyze Sections\" listens to all of the song's stems mixed together, as the song sounds.",
         "Sections can be added, edited and deleted after detection.",
         "Click the album art in the library view to change it; right-click to remove it.",
         "Key detection by vellor-analyze weighs the evidence of the whole piece."}));
    // The steps are pairs of a symptom and its remedy, not a sequence to follow. The one paragraph
    // is general, so the keywords do nearly all the work in a search: a word that stands just in a
    // step, such as "firewall", does not bring up this topic. The port and the paths are fixed
    // text too and must be changed by hand when the program's own change.
    all.push_back(topic(
        "wrench.and.screwdriver.fill", systemGray, "Troubleshooting", "Common issues and solutions",
        {"problem", "error", "fix", "troubleshoot", "not working", "crash", "slow", "bug"},
        {"Common issues and their solutions."},
        {"\"Stem separation failed\" \u2014 Demucs must be installed: check that ~/vellor-tools/bin/demucs "
         "exists, or reinstall the tools (see the tips).",
         "\"BPM detection failed\" \u2014 the analyser ships with The Vellor; set the tempo with Tap Tempo or "
         "Fine Tune in the Song Editor.",
         "\"Click sounds wrong\" \u2014 the BPM is slightly off: set it with Tap Tempo or Fine Tune in the Song "
         "Editor.",
         "\"Companion viewer won't connect (Local WiFi)\" \u2014 the computer and the phone must be on the same "
         "Wi-Fi (or the phone on the computer's hotspot); port 8080 must not be blocked by a firewall; try the "
         "phone's Reconnect button.",
         "\"Share Online won't connect\" \u2014 switch the session off and on for a fresh code; the computer "
         "needs internet access; 'Session not found' on the phone means the code may have expired.",
         "\"Song takes long to load\" \u2014 stems stream from disk; a slow or busy disk, or many large WAV "
         "stems, can delay the start.",
         "\"YouTube download failed\" \u2014 install yt-dlp with ~/vellor-tools/bin/pip3 install yt-dlp; some "
         "videos are region-blocked or restricted.",
         "\"Stems out of sync after scrubbing\" \u2014 stop and play the song again if any drift remains.",
         "\"Companion notes disappeared\" \u2014 with Local WiFi, notes belong to the browser's origin (IP and "
         "port), so use Share Online or a stable network setup; with Share Online, notes persist through code "
         "changes.",
         "\"Beat dots lagging on companion\" \u2014 the hosted companion uses predictive timing; check the "
         "internet connection; Local WiFi has the lowest latency."},
        {"Run vellor in a terminal: its [bracketed] log lines show the details of an error.",
         "For a clean rebuild, follow the README.",
         "~/vellor-tools/ holds the Python virtual environment with all the tools.",
         "To reinstall everything, delete ~/vellor-tools/ and the \"setupComplete\" line of "
         "~/.config/RazAzazoz/Vellor.conf, then relaunch: the setup wizard appears again."}));
    return all;
}

} // namespace

// The one shared list. The reference stays valid until the program's statics are destroyed, so
// callers may hold on to it, and indexes into it keep their meaning throughout the run.
const std::vector<HelpTopic>& allHelpTopics() {
    // Built at the first call, and once even if several threads arrive together, as the language
    // guarantees for a local static. Building it again would give every topic a new id, and ids
    // already handed out would match nothing.
    static const std::vector<HelpTopic> all = build();
    return all;
}

// Returns copies of the topics that contain the search text, as one piece, in the title, a keyword
// or the paragraphs. Case does not matter, and parts of words count: "EQ" also finds Getting
// Started, through "requires". The words are not looked up one by one, so "tap tempo" finds the
// click topic while "tempo tap" finds nothing. Blanks are not trimmed and are part of what is
// looked for.
std::vector<HelpTopic> filterHelpTopics(const QString& searchText) {
    const auto& all = allHelpTopics();
    // No search text means no filter: the whole list is copied.
    if (searchText.isEmpty()) return all;
    // Lowered once here, then compared with lowered titles and paragraphs and with the keywords as
    // they are.
    const QString query = searchText.toLower();
    std::vector<HelpTopic> out;
    for (const auto& t : all) {
        bool keep = t.title.toLower().contains(query);
        // The keyword must contain the query, not the other way round: "metro" finds "metronome",
        // but "metronomes" does not. A keyword written with a capital letter could never match,
        // because the query is lower case by now.
        for (const auto& k : t.keywords) keep = keep || k.contains(query);
        // Checked last, so the long text is lowered only for topics that neither title nor
        // keywords have already kept.
        keep = keep || t.content.toLower().contains(query);
        if (keep) out.push_back(t);
    }
    // In the order of the full list; an empty result is a valid answer and means that nothing
    // matched.
    return out;
}

HelpModel::HelpModel(QObject* parent) : QObject(parent) {}

// Stores the text and announces it; the filtering itself happens when topics() is called. The
// selection is left alone, so the selected topic stays even if the new text filters it out of the
// list.
void HelpModel::setSearchText(const QString& text) {
    // Setting the same text again sends no signal, which ends the round trip when a text field and
    // this property are bound to each other. The comparison heeds case: going from "eq" to "EQ" is
    // a change and is announced, though it gives the same topics.
    if (text == searchText_) return;
    searchText_ = text;
    // Sent after the text is stored, so a slot that calls topics() at once gets the new result.
    emit searchTextChanged();
}

// Filters anew at each call and keeps no cache, so the result fits the current search text. The
// entries are copies wrapped for QML; changing one does not touch the shared list.
QVariantList HelpModel::topics() const {
    QVariantList out;
    // The vector returned by the filter is a temporary, which the range-for keeps alive until the
    // loop ends.
    for (const auto& t : filterHelpTopics(searchText_)) out.push_back(QVariant::fromValue(t));
    return out;
}

// The selected topic, looked up in the full list and not in the filtered one, so typing in the
// search does not change what it returns.
QVariant HelpModel::selected() const {
    const auto& all = allHelpTopics();
    // An index outside the list, such as a negative one, stands for no selection and gives an
    // invalid QVariant, which QML sees as undefined.
    if (selected_ < 0 || selected_ >= int(all.size())) return {};
    return QVariant::fromValue(all[std::size_t(selected_)]);
}

// The id text of the selected topic, with the same range check as selected(): the two agree on
// whether there is a selection, and without one this is an empty string.
QString HelpModel::selectedId() const {
    const auto& all = allHelpTopics();
    return selected_ >= 0 && selected_ < int(all.size()) ? all[std::size_t(selected_)].idText() : QString();
}

// Finds the id in the full list and stores its index there. Entry 0 of a filtered list may well be
// entry 6 here, so callers pass the id and not a row number. An id that no topic has leaves the
// selection as it is, and so does the id of the topic already selected; neither sends a signal.
void HelpModel::select(const QString& id) {
    const auto& all = allHelpTopics();
    for (int i = 0; i < int(all.size()); ++i)
        if (all[std::size_t(i)].idText() == id && i != selected_) {
            // Set before the signal, so slots that read selected() or selectedId() get the new
            // topic.
            selected_ = i;
            emit selectedChanged();
        }
}

} // namespace vellor::library
