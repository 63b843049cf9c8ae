#pragma once
// Names for audio files dropped onto a song before they become its stems:
// which files are taken, the name proposed for a file, the display name and
// the stem key a typed name gives, and the key's clash suffixes.
#include <QString>
#include <QStringList>

#include <set>
#include <string>

namespace vellor::ui {

// A song holds at most this many stems; a drop is taken only below it.
inline constexpr int kMaxStems = 12;

// Whether a dropped file is an audio file the mixer takes, by the lower-cased
// extension of its name: wav, aiff, aif, m4a, mp3 or flac.
bool isAcceptedStemFile(const QString& fileName);

// The name proposed for a file: its last path component without the
// extension, every "_stem" removed (case-sensitive), "_" made blanks, spaces
// and tabs trimmed. "Synth_Pad_stem.wav" gives "Synth Pad".
QString defaultStemName(const QString& fileName);

// Spaces and tabs trimmed from both ends (line breaks stay).
QString trimBlanks(const QString& text);

// The display name a typed name stores: the name trimmed of spaces and tabs.
inline QString stemDisplayName(const QString& name) { return trimBlanks(name); }

// The key of a typed name: trimmed, lower-cased, blanks made "_"
// ("Synth Pad" gives "synth_pad"); empty for a blank name.
QString stemKey(const QString& name);

// Whether the sheet warns that a stem of this name exists: the name
// lower-cased, then trimmed, is one of the song's keys (inner blanks kept, so
// "Synth Pad" is tested as "synth pad").
bool nameMatchesExistingStem(const QString& name, const std::set<std::string>& keys);

// "Adding 3 stems to "Title"" (singular for one file).
QString stemSummaryText(int fileCount, const QString& songTitle);

} // namespace vellor::ui
