// The network guidance as shown: every text of the status card, the
// connection steps and the setup guide in reading order, against one table;
// the guide opens from the status card's help button over the share sheet.
#include "tests/app/live/ShareSheetRig.h"

namespace vellor::live::test {
namespace {

// Visible texts below `item`, depth first in the order drawn.
void collectTexts(QQuickItem* item, QStringList& out) {
    // An invisible item ends the walk for its whole subtree, so texts inside a hidden section
    // never reach the list. A null item adds nothing, which leaves textsOf() with an empty list to
    // compare.
    if (!item || !item->isVisible()) return;
    // Matching by class name also takes in types derived from these three, and needs no private Qt
    // Quick headers.
    if (item->inherits("QQuickText") || item->inherits("QQuickTextEdit") || item->inherits("QQuickTextInput"))
        out << item->property("text").toString();
    // Children come in item tree order, not by their position on screen, so moving an item in the
    // QML source can change the expected lists.
    for (QQuickItem* child : item->childItems()) collectTexts(child, out);
}
QStringList textsOf(QQuickItem* item) {
    QStringList out;
    collectTexts(item, out);
    return out;
}

// Each step number is a text item of its own, so it stands as a separate entry just before its
// instruction.
const QStringList kSteps{
    "HOW TO CONNECT",
    "1", "All devices on the same network (WiFi or hotspot)",
    "2", "Toggle the server on above",
    "3", "Bandmates scan QR code or enter the URL in Safari",
    "4", "Each person can upload their own notes per song",
};
// Kept apart from kSteps because it is expected only while the server is off.
const QString kTip = "No WiFi at the venue? See the setup guide for creating your own network.";

// Compared as one exact, ordered list. Adjacent literals without a comma between them form a
// single entry, as in the firewall answer.
const QStringList kGuide{
    "NETWORK SETUP GUIDE", "Done",
    "Option 1: Computer Hotspot (Recommended)", "Creates its own WiFi — no router or internet needed",
    "1", "Open Settings → Wi-Fi",
    "2", "Open its ⋮ menu → Turn On Wi-Fi Hotspot…",
    "3", "Set a network name and password",
    "4", "Click Turn On",
    "5", "Without that menu, in a terminal: nmcli device wifi hotspot ssid NAME password PASSWORD",
    "6", "Bandmates join the WiFi network you just created",
    "7", "Come back here and start the companion server",
    "This creates a local network even without internet. Perfect for gigs.",
    "Option 2: Phone Hotspot", "Quick setup, uses mobile data",
    "1", "On any iPhone: Settings → Personal Hotspot → Allow Others to Join",
    "2", "Connect this computer to the hotspot WiFi",
    "3", "Bandmates also join the same hotspot",
    "4", "Start the companion server",
    "Uses cellular data but very little — just text and tiny JSON messages.",
    "Option 3: Venue WiFi", "If the venue has WiFi everyone can access",
    "1", "Connect all devices to the venue WiFi",
    "2", "Start the companion server",
    "3", "Share the QR code or URL",
    "Some venue networks block device-to-device traffic. If it doesn't work, use Option 1 or 2.",
    "TROUBLESHOOTING",
    "Can't connect?",
    "Make sure all devices are on the exact same network. Try toggling WiFi off and on.",
    "Page won't load?",
    "Check that the computer's firewall allows incoming connections on ports 8080 and 8081 "
    "(for example: sudo ufw allow 8080:8081/tcp).",
    "Beats out of sync?",
    "WiFi latency is typically 5-20ms — unnoticeable for visual sync. If on a congested venue WiFi, "
    "switch to a computer hotspot (Option 1).",
    "Phone screen goes dark?",
    "The companion page requests a screen wake lock. If it still dims, disable auto-lock in iPhone Settings → "
    "Display.",
};

class Guidance : public ShareSheetRig {};

TEST_F(Guidance, TextsAsShown) {
    struct Case {
        const char* name;
        // Left without its closing brace: the loop appends the object name and width, then closes
        // both this item and the Item around it.
        QByteArray item; // the view with its values
        QStringList texts;
        QString symbol; // of the status card
    };
    // The trailing space in the first address must come through untrimmed in the shown text. The
    // second case passes an address that must not appear, since hasWiFi is false.
    const std::vector<Case> cases{
        {"network found", "NetworkStatusCard { hasWiFi: true; localIP: '192.168.1.20 '",
         {"Network detected", "IP: 192.168.1.20 "}, "wifi"},
        {"no network", "NetworkStatusCard { hasWiFi: false; localIP: '10.0.0.7'",
         {"No network found", "Turn on Wi-Fi Hotspot or join a network"}, "wifi.slash"},
        {"server off", "QuickConnectInstructions { isServerRunning: false", kSteps + QStringList{kTip}, {}},
        {"server on", "QuickConnectInstructions { isServerRunning: true", kSteps, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new view for each case, so no state carries over from the one before.
        QQuickView v;
        QQuickItem* root = showQml(v, "import QtQuick\nimport Vellor.Live\nItem { width: 380; height: 300\n" + c.item +
                                          "; objectName: 'under'; width: 380 } }");
        ASSERT_TRUE(root);
        QQuickItem* under = findItem(root, "under");
        EXPECT_EQ(textsOf(under), c.texts);
        // The connection steps leave the symbol empty, which skips the icon check.
        if (!c.symbol.isEmpty()) {
            EXPECT_EQ(findItem(under, "statusIcon")->property("symbol").toString(), c.symbol);
        }
    }
}

TEST_F(Guidance, TheGuideOpensFromTheStatusCard) {
    start();
    showSheet();
    // Looked up as a plain QObject and read through properties, so the popup's C++ type isn't
    // needed. It already exists while closed.
    QObject* guide = view->rootObject()->findChild<QObject*>(QStringLiteral("networkGuide"));
    ASSERT_TRUE(guide);
    EXPECT_FALSE(guide->property("visible").toBool());
    click("networkHelp");
    // A popup reports opened only once its enter transition has ended, so the size and texts below
    // are read at rest.
    ASSERT_TRUE(settleUntil([&] { return guide->property("opened").toBool(); }));
    EXPECT_TRUE(share->showNetworkHelp());
    EXPECT_EQ(guide->property("width").toReal(), 480);
    EXPECT_EQ(guide->property("height").toReal(), 600);
    // Scrolled-off texts count too, because clipping leaves an item's visible property true.
    EXPECT_EQ(textsOf(find("guideContent")), kGuide);
    // Comes after the size checks because it stretches the guide for the grab, then puts the guide
    // and window back to their former heights for the clicks that follow.
    grabWhole(guide, "guideContent", QStringLiteral("share_network_guide.png"));

    click("guideDone");
    // Waits on visible rather than opened, which already turns false when the exit transition
    // starts.
    ASSERT_TRUE(settleUntil([&] { return !guide->property("visible").toBool(); }));
    EXPECT_FALSE(share->showNetworkHelp());
    // And again.
    click("networkHelp");
    // Shows that closing reset the state behind the guide: a flag left set would make the second
    // press change nothing.
    ASSERT_TRUE(settleUntil([&] { return guide->property("opened").toBool(); }));
}

} // namespace
} // namespace vellor::live::test
