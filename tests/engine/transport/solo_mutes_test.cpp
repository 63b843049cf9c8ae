// Solo as a state of the mutes: what counts as a solo, what soloing and
// un-soloing leave, and when the mutes from before a solo are forgotten.
#include "engine/Transport/SoloMutes.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vellor;

namespace {

QSet<QString> set(const QStringList& l) { return QSet<QString>(l.begin(), l.end()); }
QStringList sorted(const QSet<QString>& s) {
    QStringList l(s.begin(), s.end());
    l.sort();
    return l;
}

const QStringList kFour{"bass", "drums", "guitar", "vocals"};

} // namespace

TEST(SoloMutes, ASoloIsEveryOtherStemMutedAndThisOneNot) {
    struct Row { QStringList instruments; QStringList muted; const char* name; bool soloed; };
    for (const Row& r : {
             Row{kFour, {"bass", "drums", "guitar"}, "vocals", true},
             Row{kFour, {"bass", "drums"}, "vocals", false},
             Row{kFour, {"bass", "drums", "guitar", "vocals"}, "vocals", false},
             Row{kFour, {}, "vocals", false},
             Row{{"vocals"}, {}, "vocals", false}, // one stem never shows a solo
             Row{{}, {}, "vocals", false},
             Row{{"bass", "vocals"}, {"bass"}, "vocals", true},
         }) {
        EXPECT_EQ(SoloMutes::isSoloed(r.instruments, QString::fromLatin1(r.name), set(r.muted)), r.soloed)
            << r.instruments.join(',').toStdString() << " / " << r.muted.join(',').toStdString();
    }
}

// Steps on a song (four stems unless said) from no mutes: a hand mute (M), a solo (S+),
// an un-solo (S-); the mutes after the last step.
TEST(SoloMutes, UnsoloGivesBackTheMutesFromBeforeTheSolo) {
    struct Step { char kind; const char* name; };
    struct Row { const char* what; std::vector<Step> steps; QStringList muted; QStringList instruments = kFour; };
    const Row rows[] = {
        {"solo", {{'+', "drums"}}, {"bass", "guitar", "vocals"}},
        {"unsolo over a hand mute", {{'M', "vocals"}, {'+', "drums"}, {'-', "drums"}}, {"vocals"}},
        {"unsolo of the stem muted before", {{'M', "drums"}, {'+', "drums"}, {'-', "drums"}}, {"drums"}},
        {"a moved solo", {{'M', "vocals"}, {'+', "drums"}, {'+', "bass"}, {'-', "bass"}}, {"vocals"}},
        {"unsolo of a stem not soloed", {{'M', "vocals"}, {'+', "drums"}, {'-', "bass"}}, {"bass", "guitar", "vocals"}},
        {"a solo made by hand", {{'M', "bass"}, {'M', "guitar"}, {'M', "vocals"}, {'-', "drums"}}, {}},
        {"a hand unmute ends the solo and what it kept",
         {{'M', "vocals"}, {'+', "drums"}, {'U', "bass"}, {'M', "bass"}, {'-', "drums"}}, {}},
        {"a song's one stem", {{'M', "bass"}, {'+', "bass"}}, {}, {"bass"}},
    };
    for (const Row& r : rows) {
        SoloMutes solo;
        QSet<QString> muted;
        const QStringList& instruments = r.instruments;
        for (const Step& s : r.steps) {
            const QString name = QString::fromLatin1(s.name);
            if (s.kind == '+' || s.kind == '-') {
                muted = solo.press(instruments, name, s.kind == '+', muted);
            } else {
                if (s.kind == 'M') muted.insert(name);
                else muted.remove(name);
                solo.mutesChanged(instruments, muted);
            }
        }
        EXPECT_EQ(sorted(muted), r.muted) << r.what;
    }
}

TEST(SoloMutes, ASavedSoloKeepsWhatItsUnsoloGivesBack) {
    SoloMutes solo;
    const QSet<QString> soloed = set({"bass", "guitar", "vocals"});
    solo.keep(kFour, set({"bass"}), set({"guitar"})); // no solo there: nothing kept
    EXPECT_FALSE(solo.before());
    solo.keep(kFour, soloed, set({"guitar"}));
    EXPECT_EQ(sorted(solo.press(kFour, QStringLiteral("drums"), false, soloed)), QStringList{"guitar"});
}
