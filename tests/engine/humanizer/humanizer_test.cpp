/*
 * Checks what a seeded Humanizer does to notes, with exact values wherever the random stream can
 * be replayed. The generator belongs to the Humanizer and moves on as notes are humanized, so the
 * order of calls inside a test is part of what it expects. Comparisons go through tuples that
 * leave out the id, because humanized copies carry new ids. Further tests cover the limits on
 * velocity, start and duration, the articulation table, groove offsets, ghost notes placed in
 * gaps, and tempos that cannot turn seconds into beats.
 */
#include "engine/Humanizer/Humanizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <set>
#include <tuple>

using namespace vellor;

namespace {

using A = Articulation;

// Everything but the identity.
auto values(const NoteEvent& n) {
    return std::make_tuple(n.pitch, n.velocity, n.startBeat, n.duration, n.channel, n.articulation);
}
// The element type is taken from the single-note overload above, so a field added to that tuple is
// compared for whole lists as well.
std::vector<decltype(values(std::declval<NoteEvent>()))> values(const std::vector<NoteEvent>& v) {
    std::vector<decltype(values(std::declval<NoteEvent>()))> out;
    for (const auto& n : v) out.push_back(values(n));
    return out;
}

// Velocity climbs by one per note from 60, so n can be at most 68 before a velocity passes 127.
// Pitches cycle through 40 to 51 and channels through 0 to 2.
std::vector<NoteEvent> part(int n) {
    std::vector<NoteEvent> v;
    for (int i = 0; i < n; ++i)
        v.emplace_back(static_cast<std::uint8_t>(40 + i % 12), static_cast<std::uint8_t>(60 + i), i * 0.5, 0.5,
                       static_cast<std::uint8_t>(i % 3), allArticulations[i % allArticulations.size()]);
    return v;
}

} // namespace

TEST(Humanizer, SameSeedSameOutputFreshIdentities) {
    const auto notes = part(40);
    // Both generators start at 42 and have to be called equally often before their outputs are
    // compared: first call against first, second against second.
    Humanizer a(HumanizationProfile::loose, 42), b(HumanizationProfile::loose, 42);
    const auto first = a.humanize(notes, 120);
    EXPECT_EQ(values(first), values(b.humanize(notes, 120)));
    EXPECT_EQ(values(a.humanize(notes, 120)), values(b.humanize(notes, 120)));
    EXPECT_NE(values(first), values(a.humanize(notes, 120))); // every call advances the generator
    EXPECT_NE(values(first), values(Humanizer(HumanizationProfile::loose, 43).humanize(notes, 120)));
    EXPECT_NE(values(first), values(Humanizer(HumanizationProfile::loose).humanize(notes, 120)));
    // Stops here on a size mismatch, since the loop indexes both lists together.
    ASSERT_EQ(first.size(), notes.size());
    for (size_t i = 0; i < notes.size(); ++i) {
        EXPECT_NE(first[i].id, notes[i].id);
        EXPECT_EQ(first[i].pitch, notes[i].pitch);
        EXPECT_EQ(first[i].channel, notes[i].channel);
    }
}

// The draws of one note, in order, from the documented generator: uniform
// values are the top 53 bits over 2^53 - 1.
TEST(Humanizer, DrawsInTheDocumentedOrder) {
    SeededRNG rng(2024);
    auto uniform = [&](double a, double b) { return a + (b - a) * double(rng.next() >> 11) / 9007199254740991.0; };
    auto gaussian = [&] {
        // Each gaussian costs two draws, u1 first; declarators in one declaration are evaluated
        // left to right, so the order is fixed. The lower bound of 0.001 keeps log(u1) finite.
        const double u1 = uniform(0.001, 1.0), u2 = uniform(0.001, 1.0);
        return std::sqrt(-2 * std::log(u1)) * std::cos(2 * std::numbers::pi * u2);
    };
    const HumanizationProfile p{0.02, 0.3, 0.9, 0.5, 1.0};
    const NoteEvent note(64, 90, 8.0, 1.0, 2, A::muted);
    const double z1 = gaussian();
    const double z2 = gaussian();
    const double r = uniform(0, 1);
    // An exchange takes one more draw to pick the alternative. The lines below assume that draw
    // happened, and z3 would be read from the wrong place in the stream without it.
    ASSERT_LT(r, 0.9) << "pick a seed whose articulation draw exchanges";
    // Scales the 64-bit draw to an index of 0 or 1 by keeping what lies above bit 63 of the
    // doubled value: draws below 2^63 pick ghostNote, the rest staccato. The 128-bit type keeps
    // the product from wrapping.
    const A articulation = (unsigned __int128)rng.next() * 2 >> 64 ? A::staccato : A::ghostNote;
    const double z3 = gaussian();

    const NoteEvent got = Humanizer(p, 2024).humanizeNote(note, 100);
    // The timing spread is in seconds and 100 / 60 turns it into beats, so z1 = 1 would shift the
    // note by about 0.033. The pull is added in beats at a hundredth of its value, 0.5 giving
    // 0.005, whatever the tempo.
    EXPECT_DOUBLE_EQ(got.startBeat, 8.0 + z1 * 0.02 * 100 / 60 + 0.005);
    // The clamp comes before the cast, which drops the fraction: z2 = 0.5 would give 90 * 1.15 =
    // 103.5 and so 103.
    EXPECT_EQ(got.velocity, static_cast<int>(std::clamp(90 * (1 + 0.3 * z2), 1.0, 127.0)));
    EXPECT_EQ(got.articulation, articulation);
    EXPECT_DOUBLE_EQ(got.duration, 1.0 + 0.05 * z3);
}

TEST(Humanizer, FeelZeroKeepsTheNotesButStillDrawsSevenTimes) {
    // Feel, the last value, is 0 and cancels the random shifts and the exchange, but not the pull
    // of 0.005 beats or the limits. That is why velocity 0 still becomes 1 and a duration of 0.01
    // becomes 0.05.
    const HumanizationProfile p{0.05, 0.5, 1.0, 0.5, 0.0};
    struct Case {
        NoteEvent in;
        std::uint8_t velocity;
        double start, duration;
    } cases[] = {
        {NoteEvent(60, 100, 2.0, 1.0, 0, A::sustain), 100, 2.005, 1.0},
        {NoteEvent(60, 0, 0.0, 0.01, 0, A::hammerOn), 1, 0.005, 0.05},
        {NoteEvent(60, 127, 1.0, 0.05, 9, A::slap), 127, 1.005, 0.05},
    };
    Humanizer zero(p, 7);
    for (const auto& c : cases) {
        const NoteEvent out = zero.humanizeNote(c.in, 120);
        EXPECT_EQ(out.velocity, c.velocity);
        EXPECT_DOUBLE_EQ(out.startBeat, c.start);
        EXPECT_DOUBLE_EQ(out.duration, c.duration);
        EXPECT_EQ(out.articulation, c.in.articulation);
        EXPECT_EQ(out.channel, c.in.channel);
    }
    // A pull never moves a note before the top of the part.
    Humanizer pull(HumanizationProfile{0, 0, 0, -0.1, 0});
    // The pull of -0.1 would put the start at -0.001, which is cut off at 0.
    EXPECT_EQ(pull.humanizeNote(NoteEvent(60, 100, 0.0, 1.0, 0, A::sustain), 120).startBeat, 0.0);

    // The generator moved on by 7 draws per note: a humanizer seeded with
    // where it should now be continues identically.
    SeededRNG after(7);
    // Two gaussians, the articulation draw and a third gaussian make 2 + 2 + 1 + 2 = 7 draws, so
    // the three cases used 21. The pull humanizer has its own generator and does not count.
    for (int i = 0; i < 7 * 3; ++i) after.next();
    Humanizer resumed(p, after.state);
    const NoteEvent probe(50, 80, 4.0, 1.0, 0, A::sustain);
    EXPECT_EQ(values(zero.humanizeNote(probe, 120, 1.0)), values(resumed.humanizeNote(probe, 120, 1.0)));
    // An empty list draws nothing.
    EXPECT_TRUE(zero.humanize({}, 120).empty());
    // Both humanizers have made one probe since they were aligned, so a draw spent on the empty
    // list would show up here as a difference.
    EXPECT_EQ(values(zero.humanizeNote(probe, 120, 1.0)), values(resumed.humanizeNote(probe, 120, 1.0)));
}

TEST(Humanizer, VelocitiesStayInRangeAndStartsNeverGoNegative) {
    // A velocity spread of 5.0 overshoots both ends: from 127, a gaussian of -0.5 gives -190.5 and
    // one of 0.5 gives 444.5. Notes start at 0.0, so any shift to the left would go negative
    // without the limit.
    Humanizer h(HumanizationProfile{0.5, 5.0, 0.0, 0.0, 1.0}, 99);
    std::vector<NoteEvent> notes;
    for (int i = 0; i < 400; ++i) notes.emplace_back(60, i % 2 ? 127 : 1, 0.0, 1.0, 0, A::sustain);
    bool sawTop = false, sawBottom = false;
    for (const auto& n : h.humanize(notes, 120)) {
        EXPECT_GE(n.velocity, 1);
        EXPECT_LE(n.velocity, 127);
        EXPECT_GE(n.startBeat, 0.0);
        EXPECT_GE(n.duration, 0.05);
        sawTop |= n.velocity == 127;
        sawBottom |= n.velocity == 1;
    }
    // Shows that both limits were reached, not just that nothing went past them.
    EXPECT_TRUE(sawTop && sawBottom);
}

TEST(Humanizer, ArticulationExchanges) {
    const std::map<A, std::vector<A>> table{
        {A::sustain, {A::staccato, A::hammerOn}}, {A::muted, {A::ghostNote, A::staccato}},
        {A::staccato, {A::sustain, A::muted}},    {A::ghostNote, {A::muted}},
        {A::hammerOn, {A::sustain, A::slideUp}},  {A::pullOff, {A::sustain, A::slideDown}},
        {A::slideUp, {A::hammerOn, A::sustain}},  {A::slideDown, {A::pullOff, A::sustain}},
        {A::harmonic, {}},                        {A::pop, {}},
        {A::slap, {}},
    };
    Humanizer always(HumanizationProfile{0, 0, 1.0, 0, 1.0}, 5);
    Humanizer never(HumanizationProfile{0, 0, 0.0, 0, 1.0}, 5);
    for (const auto& [from, alternatives] : table) {
        std::set<A> seen;
        // With 64 tries, missing one of two equally likely alternatives is practically impossible,
        // and the fixed seed makes the outcome repeat from run to run.
        for (int i = 0; i < 64; ++i) {
            seen.insert(always.humanizeNote(NoteEvent(60, 100, 0, 1, 0, from), 120).articulation);
            EXPECT_EQ(never.humanizeNote(NoteEvent(60, 100, 0, 1, 0, from), 120).articulation, from);
        }
        // An articulation without alternatives has to come back unchanged even when the chance of
        // an exchange is 1.
        const std::set<A> expected = alternatives.empty() ? std::set<A>{from}
                                                           : std::set<A>(alternatives.begin(), alternatives.end());
        EXPECT_EQ(seen, expected) << toString(from);
    }
}

TEST(Humanizer, GrooveTemplates) {
    // Offsets are times turned into beats: at 120 BPM, 0.016 beats is 8 ms. The pattern repeats,
    // so 5.0 moves like 1.0. A note slightly off its slot keeps that distance, 3.05 becoming 3.05
    // + 0.024, while 1.2 is too far from a slot to move.
    struct Case {
        const GrooveTemplate& groove;
        double start, expected;
    } cases[] = {
        {GrooveTemplate::laidBack(), 1.0, 1.016},  {GrooveTemplate::laidBack(), 5.0, 5.016},
        {GrooveTemplate::laidBack(), 0.0, 0.0},    {GrooveTemplate::laidBack(), 1.2, 1.2},
        {GrooveTemplate::laidBack(), 3.05, 3.074}, {GrooveTemplate::laidBack(), 3.95, 3.95},
        {GrooveTemplate::driving(), 3.0, 2.984},   {GrooveTemplate::swing(), 0.5, 0.53},
        {GrooveTemplate::swing(), 6.5, 6.53},      {GrooveTemplate::swing(), 1.0, 1.0},
        {GrooveTemplate::straight(), 1.0, 1.0},    {GrooveTemplate::driving(), -1.0, -1.0},
    };
    Humanizer h(HumanizationProfile::standard, 1);
    for (const auto& c : cases) {
        const NoteEvent in(60, 100, c.start, 0.5, 3, A::muted);
        const auto out = h.applyGrooveTemplate({in}, c.groove, 120);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_NEAR(out[0].startBeat, c.expected, 1e-12) << c.groove.name << " " << c.start;
        EXPECT_EQ(std::make_tuple(out[0].pitch, out[0].velocity, out[0].duration, out[0].channel, out[0].articulation),
                  std::make_tuple(in.pitch, in.velocity, in.duration, in.channel, in.articulation));
        EXPECT_NE(out[0].id, in.id);
    }
    EXPECT_EQ(GrooveTemplate::laidBack().name, "Laid Back");
    EXPECT_EQ(GrooveTemplate::swing().name, "Swing");
    EXPECT_TRUE(h.applyGrooveTemplate({}, GrooveTemplate::swing(), 120).empty());
}

TEST(Humanizer, GhostNotesFillGaps) {
    Humanizer h(HumanizationProfile::standard, 11);
    // Input out of order: without density it comes back exactly as given.
    const std::vector<NoteEvent> notes{NoteEvent(62, 90, 2.0, 0.5, 1, A::sustain),
                                       NoteEvent(60, 100, 0.0, 0.5, 1, A::sustain)};
    for (double density : {0.0, -1.0}) {
        const auto same = h.injectGhostNotes(notes, density, 120);
        ASSERT_EQ(same.size(), 2u);
        EXPECT_EQ(same[0].id, notes[0].id);
        EXPECT_EQ(same[1].id, notes[1].id);
    }
    // In time order the first note ends at 0.5 and the next starts at 2.0. The ghost starts in the
    // middle of that gap, 0.5 + 1.5 / 2 = 1.25, and takes the pitch and channel of the earlier
    // note.
    const auto filled = h.injectGhostNotes(notes, 1.0, 120);
    ASSERT_EQ(filled.size(), 3u);
    EXPECT_EQ(filled[0].id, notes[1].id);
    EXPECT_EQ(filled[2].id, notes[0].id);
    const NoteEvent& ghost = filled[1];
    EXPECT_EQ(std::make_tuple(ghost.pitch, ghost.startBeat, ghost.duration, ghost.channel, ghost.articulation),
              std::make_tuple(std::uint8_t(60), 1.25, 0.125, std::uint8_t(1), A::ghostNote));
    EXPECT_GE(ghost.velocity, 15);
    EXPECT_LE(ghost.velocity, 35);

    // A gap of exactly 0.25 beats is still filled, anything shorter is not, and a negative gap
    // means the notes overlap.
    struct Case {
        double gap;
        size_t count;
    } gaps[] = {{0.25, 3}, {0.2499, 2}, {-0.5, 2}};
    for (const auto& c : gaps) {
        const std::vector<NoteEvent> pair{NoteEvent(60, 100, 0.0, 1.0, 0, A::sustain),
                                          NoteEvent(61, 100, 1.0 + c.gap, 1.0, 0, A::sustain)};
        EXPECT_EQ(h.injectGhostNotes(pair, 1.0, 120).size(), c.count) << c.gap;
    }
    // Gaps are found between neighbours in time, whatever the input order.
    const std::vector<NoteEvent> spread{NoteEvent(61, 100, 2.0, 0.5, 0, A::sustain),
                                        NoteEvent(60, 100, 0.0, 0.5, 0, A::sustain),
                                        NoteEvent(62, 100, 1.25, 0.1, 0, A::sustain)};
    std::vector<std::pair<int, double>> got;
    for (const auto& n : h.injectGhostNotes(spread, 1.0, 120)) got.push_back({n.pitch, n.startBeat});
    // The gaps run from 0.5 to 1.25 and from 1.35 to 2.0, with middles at 0.875 and 1.675. The
    // doubles are compared exactly, so a midpoint formula that rounds differently could fail here.
    EXPECT_EQ(got, (std::vector<std::pair<int, double>>{{60, 0.0}, {60, 0.875}, {62, 1.25}, {62, 1.675}, {61, 2.0}}));
}

TEST(Humanizer, TempoThatCannotTimeNotesLeavesOutTheTimeBasedMoves) {
    // Only the timing spread and the pull can move this note. The spread needs a tempo and is left
    // out, so 2.0 + 0.005 remains.
    const HumanizationProfile p{0.05, 0.0, 0.0, 0.5, 1.0};
    for (double bpm : {0.0, -120.0, std::nan(""), HUGE_VAL}) {
        Humanizer h(p, 3);
        const NoteEvent out = h.humanizeNote(NoteEvent(60, 100, 2.0, 1.0, 0, A::sustain), bpm);
        EXPECT_DOUBLE_EQ(out.startBeat, 2.005) << bpm;
        const auto grooved = h.applyGrooveTemplate({NoteEvent(60, 100, 1.0, 1.0, 0, A::sustain)},
                                                   GrooveTemplate::laidBack(), bpm);
        EXPECT_EQ(grooved[0].startBeat, 1.0) << bpm;
    }
}
