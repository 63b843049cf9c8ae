// The help catalogue, its search and the help browser.
#include "app/library/HelpTopics.h"
#include "tests/app/library/LibraryRig.h"

#include <QSet>

namespace vellor::library::test {
namespace {

// Checks the help topics first as plain data and then through the help browser. The data tests
// read the catalogue and its filter directly, reducing topics to their titles so that a failed
// comparison names what is missing or out of order. The browser test goes the other way round: it
// changes the search and the selection on the view's model and reads the outcome from the scene.
// The checks by position rely on the catalogue's fixed order.
QStringList titles(const std::vector<HelpTopic>& topics) {
    QStringList out;
    for (const auto& t : topics) out << t.title;
    return out;
}

TEST(HelpTopics, SearchKeepsCatalogueOrderAndLooksAtTitlesKeywordsAndContentOnly) {
    const QStringList all = titles(allHelpTopics());
    ASSERT_EQ(all.size(), 11);
    EXPECT_EQ(all.front(), "Getting Started");
    // Expected titles stand in catalogue order, so ranking by relevance would fail: for "eq" the
    // topic EQ & Effects comes third although its title matches best.
    const std::pair<const char*, QStringList> cases[] = {
        {"wifi", {"Companion Viewer"}},
        {"WiFi", {"Companion Viewer"}},
        {"eq", {"Getting Started", "The Mixer", "EQ & Effects", "Companion Viewer"}},
        {"setup wizard", {"Getting Started"}},
        {"htdemucs", {}},     // only in a tip
        {"librosa", {}},
        {"krumhansl", {}},
        {" ", all},
        {"", all},
    };
    for (const auto& [query, expected] : cases)
        EXPECT_EQ(titles(filterHelpTopics(QString::fromUtf8(query))), expected) << query;
}

TEST(HelpTopics, CountsAndIdentity) {
    // Each triple holds paragraphs, steps and tips for the topic at the same position, so a topic
    // inserted in the catalogue needs its triple inserted here too. Text without a blank line
    // splits into one part, hence the 1 in the last triple.
    const int counts[11][3] = {{2, 5, 3}, {1, 4, 3}, {4, 6, 8}, {3, 8, 8}, {2, 5, 4}, {6, 8, 10},
                               {1, 5, 5}, {4, 8, 8}, {2, 6, 7}, {3, 9, 8}, {1, 10, 4}};
    const auto& all = allHelpTopics();
    for (int i = 0; i < 11; ++i) {
        const auto& t = all[std::size_t(i)];
        EXPECT_EQ(t.content.split(QStringLiteral("\n\n")).size(), counts[i][0]) << t.title.toStdString();
        EXPECT_EQ(t.steps.size(), counts[i][1]) << t.title.toStdString();
        EXPECT_EQ(t.tips.size(), counts[i][2]) << t.title.toStdString();
    }
    EXPECT_EQ(all[10].content, "Common issues and their solutions.");
    // Equality and hashing follow the id alone.
    HelpTopic twin = all[0];
    EXPECT_EQ(twin, all[0]);
    EXPECT_EQ(qHash(twin), qHash(all[0]));
    // Every text stays the same and only the id changes, so the inequality can come from nothing
    // else.
    twin.id = QUuid::createUuid();
    EXPECT_NE(twin, all[0]);
    // A set drops duplicates, so 11 entries mean that no two topics share an id, by which the
    // browser selects them.
    QSet<QUuid> ids;
    for (const auto& t : all) ids.insert(t.id);
    EXPECT_EQ(ids.size(), 11);
}

TEST(HelpTopics, DescribeTheApplicationAsBuilt) {
    // The line breaks between the fields keep a phrase from matching across two of them. Case
    // matters in the search, or "Mac" would also be found in "machine".
    QString all;
    for (const auto& t : allHelpTopics())
        all += t.title + '\n' + t.subtitle + '\n' + t.content + '\n' + t.steps.join('\n') + '\n' + t.tips.join('\n') + '\n';
    // Facts of another platform or of tools the application does not use.
    for (const char* stale : {"macOS", "Mac", "\xE2\x8C\x98", "Xcode", "TextEdit", "librosa", "3 algorithms", "3-algorithm",
                              "multi-algorithm", "Krumhansl", "top 5", "Import should bring up", "3-band", "click +",
                              " X button", "loaded into memory", "Reset in the trim editor removes",
                              "LGPL", "applied when the song loads in live mode"})
        EXPECT_FALSE(all.contains(QString::fromUtf8(stale), Qt::CaseSensitive)) << stale;
    for (const char* fact : {"runs on Linux", "Ctrl+I", "any plain-text editor", "another computer",
                             "the computer's hotspot", "vellor-analyze", "in a terminal", "README",
                             "~/.config/RazAzazoz/Vellor.conf", "stream", "RESET", "COMP", "FX"})
        EXPECT_TRUE(all.contains(QString::fromUtf8(fact))) << fact;
}

class HelpViewTest : public LibraryRig {};

TEST_F(HelpViewTest, OpensOnGettingStartedAndFilters) {
    start();
    auto* root = show("HelpView", {760, 560});
    ASSERT_TRUE(root);
    auto* model = qobject_cast<HelpModel*>(qvariant_cast<QObject*>(root->property("model")));
    ASSERT_TRUE(model);
    // Nothing has been selected yet, so this is the topic the browser opens on by itself.
    EXPECT_EQ(find("helpTitle")->property("text").toString(), "Getting Started");
    model->setSearchText(QStringLiteral("companion"));
    for (const auto& t : allHelpTopics())
        if (t.title == QLatin1String("Companion Viewer")) model->select(t.idText());
    pumpEvents(std::chrono::milliseconds(50));
    EXPECT_EQ(find("helpTitle")->property("text").toString(), "Companion Viewer");
    grab("library_help_companion.png");
}

} // namespace
} // namespace vellor::library::test
