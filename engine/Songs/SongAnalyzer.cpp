/*
 * Estimates tempo, key and section structure from note events. Tempo comes from votes over the
 * gaps between onsets, key from correlating a pitch-class histogram with a major and a minor
 * profile at all twelve roots. Structure runs in stages: notes are sorted into bars, each bar is
 * summarised, cuts are placed where density or roots change, and each run of bars is classified
 * and finally numbered if its name repeats. The analyses keep no state between calls, and input
 * that offers nothing to measure gives a default or empty result.
 */
#include "engine/Songs/SongAnalyzer.h"

#include "platform/core/Numeric.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <set>

namespace vellor {
namespace {

// Krumhansl-Kessler probe-tone profiles, index 0 = the key's root.
constexpr std::array<double, 12> kMajorProfile{6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88};
constexpr std::array<double, 12> kMinorProfile{6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17};

// 0 for lists of different lengths and for a constant list (tested as such:
// rounding in the mean must not turn equal values into a correlation).
double pearsonCorrelation(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.empty() || a.size() != b.size()) return 0;
    const auto constant = [](const std::vector<double>& v) {
        return std::all_of(v.begin(), v.end(), [&](double x) { return x == v.front(); });
    };
    if (constant(a) || constant(b)) return 0;
    const double n = static_cast<double>(a.size());
    const double ma = std::accumulate(a.begin(), a.end(), 0.0) / n;
    const double mb = std::accumulate(b.begin(), b.end(), 0.0) / n;
    double num = 0, da = 0, db = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        num += (a[i] - ma) * (b[i] - mb);
        da += (a[i] - ma) * (a[i] - ma);
        db += (b[i] - mb) * (b[i] - mb);
    }
    const double den = std::sqrt(da * db);
    // The test also covers a product of tiny variances that underflows to zero, which would
    // otherwise divide by zero.
    return den > 0 ? num / den : 0;
}

int pitchClass(const NoteEvent& e) { return e.pitch % 12; }

// Takes the pitch class struck most often as the root, whatever the notes' length or velocity: C,
// E, E gives E. A bar without notes has no root.
std::optional<std::string> findRootNote(const std::vector<const NoteEvent*>& notes) {
    std::array<int, 12> counts{};
    for (const auto* n : notes) ++counts[static_cast<size_t>(pitchClass(*n))];
    const auto best = std::max_element(counts.begin(), counts.end()); // first of equal counts: the lowest class
    if (*best == 0) return std::nullopt;
    return SongAnalyzer::pitchClassNames()[static_cast<size_t>(best - counts.begin())];
}

std::optional<int> pitchClassOf(const std::string& name) {
    const auto& names = SongAnalyzer::pitchClassNames();
    for (size_t i = 0; i < names.size(); ++i)
        if (name == names[i]) return static_cast<int>(i);
    return std::nullopt;
}

// Looks at the moves between successive known roots. Bars without a root are skipped, so the two
// bars of a move need not be adjacent.
bool hasDescendingProgression(const std::vector<BarAnalysis>& bars) {
    std::vector<int> roots;
    for (const auto& b : bars)
        if (b.rootNote)
            if (const auto pc = pitchClassOf(*b.rootNote)) roots.push_back(*pc);
    if (roots.size() <= 2) return false;
    int counted = 0;
    for (size_t i = 1; i < roots.size(); ++i) {
        const int a = roots[i - 1], b = roots[i];
        // Counts a move to a lower class, a repeated root, or a fall of up to five semitones
        // across the octave: C to G is (0 - 7 + 12) % 12 = 5 and counts, C to D gives 10 and does
        // not.
        if (b < a || (a - b + 12) % 12 <= 5) ++counted;
    }
    // The share must exceed 0.6: two of three moves pass, three of five do not.
    return static_cast<double>(counted) / static_cast<double>(roots.size() - 1) > 0.6;
}

DetectedSection classifySection(const std::vector<BarAnalysis>& bars, int startBar, int endBar) {
    const double n = bars.empty() ? 1.0 : static_cast<double>(bars.size());
    double notes = 0, velocity = 0;
    for (const auto& b : bars) {
        notes += b.noteCount;
        velocity += b.avgVelocity;
    }
    // The velocity is a mean of bar means: a bar with one note weighs as much as a full one, and
    // silent bars pull it down.
    const double meanNotes = notes / n, meanVelocity = velocity / n;
    const int length = endBar - startBar + 1;

    DetectedSection s;
    // The order of the tests decides. Sparse sections are named by density and length first, so a
    // loud, dense section is a chorus even if its roots descend, and only what is left can be a
    // bridge or verse.
    if (meanNotes < 1 && length > 2) s.name = "silence";
    else if (meanNotes < 1) s.name = "break";
    else if (length <= 2 && meanNotes < 3) s.name = "transition";
    else if (meanNotes < 3) s.name = "breakdown";
    else if (meanVelocity > 90 && meanNotes > 7) s.name = "chorus";
    else if (hasDescendingProgression(bars)) s.name = "bridge";
    else s.name = "verse";

    std::map<std::string, int> rootBars; // ascending: equal counts go to the lower name
    for (const auto& b : bars)
        if (b.rootNote) ++rootBars[*b.rootNote];
    int most = 0;
    for (const auto& [root, count] : rootBars)
        if (count > most) {
            most = count;
            s.dominantRoot = root;
        }
    s.startBar = startBar;
    s.endBar = endBar;
    s.avgDensity = meanNotes;
    s.avgVelocity = meanVelocity;
    s.confidence = 0.7;
    return s;
}

// Totals are needed before any renaming, hence two passes: verse, chorus, verse becomes verse1,
// chorus, verse2. A name that occurs once keeps its plain form.
std::vector<DetectedSection> labelRepeatedSections(std::vector<DetectedSection> sections) {
    std::map<std::string, int> total, seen;
    for (const auto& s : sections) ++total[s.name];
    for (auto& s : sections) {
        const int count = ++seen[s.name];
        if (total[s.name] > 1) s.name += std::to_string(count);
    }
    return sections;
}

std::set<std::string> rootsOf(const std::vector<BarAnalysis>& bars, size_t from, size_t to) {
    std::set<std::string> roots;
    for (size_t i = from; i < to && i < bars.size(); ++i)
        if (bars[i].rootNote) roots.insert(*bars[i].rootNote);
    return roots;
}

} // namespace

std::string_view toString(KeyMode m) { return m == KeyMode::major ? "major" : "minor"; }

std::string KeyDetectionResult::displayName() const { return key + " " + std::string(toString(mode)); }

SongSection DetectedSection::toSongSection() const { return SongSection{name, startBar, endBar, 1}; }

const std::array<const char*, 12>& SongAnalyzer::pitchClassNames() {
    static const std::array<const char*, 12> names{"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    return names;
}

BPMDetectionResult SongAnalyzer::detectBPM(const std::vector<double>& onsets, double minBPM, double maxBPM) {
    if (onsets.size() < 4) return {};
    std::map<long long, int> tally; // ascending tempo
    bool anyInterval = false;
    for (size_t i = 1; i < onsets.size(); ++i) {
        const double d = onsets[i] - onsets[i - 1];
        // Written as a negation so that NaN is skipped too. Notes of a chord (gap 0), out-of-order
        // onsets and long pauses cast no vote.
        if (!(d > 0.1 && d < 2.0)) continue;
        anyInterval = true;
        const double t = 60.0 / d;
        // A gap may span half a beat or two beats, so half and double tempo are voted for as well:
        // 0.5 s gives 120 and also votes for 60 and 240, each only if within the limits.
        for (double factor : {0.5, 1.0, 2.0}) {
            const double c = factor * t;
            if (minBPM <= c && c <= maxBPM) ++tally[saturatingRound<long long>(c)];
        }
    }
    if (!anyInterval || tally.empty()) return {};
    std::vector<std::pair<long long, int>> entries(tally.begin(), tally.end());
    // The entries arrive in ascending tempo and the sort is stable, so equal votes put the slower
    // tempo first.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    BPMDetectionResult r;
    int totalVotes = 0;
    for (const auto& [bpm, votes] : entries) totalVotes += votes;
    for (size_t i = 0; i < entries.size() && i < 5; ++i)
        r.candidates.push_back({static_cast<double>(entries[i].first), entries[i].second});
    r.bpm = r.candidates.front().bpm;
    // The winner's share of all votes, including those for tempos beyond the five candidates kept.
    r.confidence = static_cast<double>(r.candidates.front().votes) / totalVotes;
    return r;
}

BPMDetectionResult SongAnalyzer::detectBPM(const std::vector<NoteEvent>& events, double minBPM, double maxBPM) {
    std::vector<double> onsets;
    onsets.reserve(events.size());
    for (const auto& e : events) onsets.push_back(e.startBeat);
    return detectBPM(onsets, minBPM, maxBPM);
}

KeyDetectionResult SongAnalyzer::detectKey(const std::vector<NoteEvent>& events) {
    std::vector<double> bins(12, 0.0);
    for (const auto& e : events) {
        // Long and loud notes weigh more: velocity 127 held for 2 adds 2.0, the same note held for
        // 0.5 adds 0.5.
        const double w = static_cast<double>(e.velocity) * e.duration / 127.0;
        if (std::isfinite(w)) bins[static_cast<size_t>(pitchClass(e))] += w;
    }
    const double sum = std::accumulate(bins.begin(), bins.end(), 0.0);
    if (!(sum > 0)) return {};
    for (auto& b : bins) b /= sum;

    const std::vector<double> major(kMajorProfile.begin(), kMajorProfile.end());
    const std::vector<double> minor(kMinorProfile.begin(), kMinorProfile.end());
    double best = -std::numeric_limits<double>::infinity();
    KeyDetectionResult r;
    r.key.clear();
    std::vector<double> rotated(12);
    for (size_t root = 0; root < 12; ++root) {
        // Brings the candidate root to index 0, where the profiles have theirs: for G (7),
        // rotated[0] is bins[7] and rotated[5] is bins[0].
        for (size_t i = 0; i < 12; ++i) rotated[i] = bins[(root + i) % 12];
        const double maj = pearsonCorrelation(rotated, major);
        if (maj > best) {
            best = maj;
            r.key = pitchClassNames()[root];
            r.mode = KeyMode::major;
        }
        const double min = pearsonCorrelation(rotated, minor);
        // Strictly greater, so on a tie major beats minor and the lower root wins. Twelve equal
        // bins correlate as 0 everywhere and yield C major.
        if (min > best) {
            best = min;
            r.key = pitchClassNames()[root];
            r.mode = KeyMode::minor;
        }
    }
    // Maps a correlation from -1..1 to 0..1, so 0.8 becomes 0.9 and no correlation at all reads as
    // 0.5.
    r.confidence = std::clamp((best + 1) * 0.5, 0.0, 1.0);
    return r;
}

std::vector<DetectedSection> SongAnalyzer::detectStructure(const std::vector<NoteEvent>& events, double bpm,
                                                           int beatsPerBar) {
    if (events.empty() || !isPositiveFinite(bpm) || beatsPerBar < 1) return {};
    const double s = 60.0 / bpm;
    // Seconds per bar: at 120 BPM with four beats, s is 0.5 and L is 2.0.
    const double L = beatsPerBar * s;
    double lastOnset = -std::numeric_limits<double>::infinity();
    for (const auto& e : events) lastOnset = std::max(lastOnset, e.startBeat);
    const double barsExact = std::ceil(lastOnset * s / L);
    if (!(barsExact > 0)) return {};
    // The cap is applied while the count is still a double, because converting a huge or infinite
    // value to int would be undefined.
    const int barCount = static_cast<int>(std::min(barsExact, static_cast<double>(maxBars)));

    // Each event goes to the bar whose span [kL, kL + L) holds its time.
    std::vector<std::vector<const NoteEvent*>> notes(static_cast<size_t>(barCount));
    for (const auto& e : events) {
        const double t = e.startBeat * s;
        if (!(t >= 0)) continue;
        auto k = saturatingCast<long long>(std::floor(t / L));
        // Rounding in the division can land a note near a bar line one bar off; comparing against
        // the bar's own edges moves it back.
        if (t < static_cast<double>(k) * L) --k;
        else if (t >= static_cast<double>(k) * L + L) ++k;
        if (k < 0 || k >= barCount) continue;
        notes[static_cast<size_t>(k)].push_back(&e);
    }
    std::vector<BarAnalysis> bars;
    bars.reserve(notes.size());
    for (size_t k = 0; k < notes.size(); ++k) {
        BarAnalysis b;
        b.barNumber = static_cast<int>(k) + 1;
        b.noteCount = static_cast<int>(notes[k].size());
        b.rootNote = findRootNote(notes[k]);
        double velocity = 0;
        for (const auto* n : notes[k]) velocity += n->velocity;
        b.avgVelocity = notes[k].empty() ? 0.0 : velocity / static_cast<double>(notes[k].size());
        bars.push_back(std::move(b));
    }

    const auto slice = [&](size_t from, size_t to) { return std::vector<BarAnalysis>(bars.begin() + static_cast<std::ptrdiff_t>(from), bars.begin() + static_cast<std::ptrdiff_t>(to)); };
    if (bars.size() == 1) return labelRepeatedSections({classifySection(bars, 1, 1)});

    std::vector<DetectedSection> sections;
    size_t start = 0;
    for (size_t i = 1; i < bars.size(); ++i) {
        const int p = bars[i - 1].noteCount, c = bars[i].noteCount;
        // Cuts when sound returns after silence, when silence follows a section of at least two
        // bars, or when the note count changes by more than 60% of the previous bar's: 5 to 9
        // cuts, 5 to 8 does not.
        bool cut = (p == 0 && c > 0) || (p > 0 && c == 0 && start + 1 < i) ||
                   (p > 0 && c > 0 && std::abs(c - p) / static_cast<double>(p) > 0.6);
        // Every fourth bar, counted from the first bar and not from the section's start, the roots
        // of the four bars before are compared with those of up to four after. They are sets, so
        // reordering the same roots makes no cut, nor does a side without roots.
        if (!cut && i >= 4 && i % 4 == 0) {
            const auto before = rootsOf(bars, i - 4, i), after = rootsOf(bars, i, i + 4);
            cut = !before.empty() && !after.empty() && before != after;
        }
        if (cut) {
            // The slice is half open and zero-based, the bar numbers inclusive and one-based:
            // start 0 and i 4 give bars 1 to 4, and the next section begins at bar 5.
            sections.push_back(classifySection(slice(start, i), static_cast<int>(start) + 1, static_cast<int>(i)));
            start = i;
        }
    }
    sections.push_back(classifySection(slice(start, bars.size()), static_cast<int>(start) + 1, barCount));
    return labelRepeatedSections(std::move(sections));
}

} // namespace vellor
