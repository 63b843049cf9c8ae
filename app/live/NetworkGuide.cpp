/*
 * Builds the network guidance as lists of gadget values that QML can walk and read by property
 * name. Each list starts as rows of fixed text and is wrapped row by row into variants; step texts
 * first pass through one numbering helper, so an option carries a finished list of steps inside
 * it. Nothing is kept between calls: each call builds its list anew, and the properties are
 * constant, so bindings are not told of any change.
 */
#include "app/live/NetworkGuide.h"

#include <QStringList>

namespace vellor::live {

// The number comes from the place in the list, so inserting or moving a text renumbers the rest:
// the third text gets "3". An empty list gives no steps.
QVariantList numberedSteps(const QStringList& texts) {
    QVariantList steps;
    for (int i = 0; i < texts.size(); ++i) steps << QVariant::fromValue(GuideStep{QString::number(i + 1), texts[i]});
    return steps;
}

QVariantList NetworkGuide::connectSteps() {
    return numberedSteps({
        QStringLiteral("All devices on the same network (WiFi or hotspot)"),
        QStringLiteral("Toggle the server on above"),
        QStringLiteral("Bandmates scan QR code or enter the URL in Safari"),
        QStringLiteral("Each person can upload their own notes per song"),
    });
}

QVariantList NetworkGuide::options() {
    // Fields are filled by position (symbol, title, subtitle, steps, note), and all but the steps
    // are strings, so two swapped texts would still compile. Unlike the steps, the options carry
    // their number in the title, and other texts refer to "Option 1 or 2", so reordering the rows
    // means editing those texts too.
    const GuideOption rows[] = {
        {QStringLiteral("laptopcomputer"), QStringLiteral("Option 1: Computer Hotspot (Recommended)"),
         QStringLiteral("Creates its own WiFi — no router or internet needed"),
         numberedSteps({
             QStringLiteral("Open Settings → Wi-Fi"),
             QStringLiteral("Open its ⋮ menu → Turn On Wi-Fi Hotspot…"),
             QStringLiteral("Set a network name and password"),
             QStringLiteral("Click Turn On"),
             QStringLiteral("Without that menu, in a terminal: nmcli device wifi hotspot ssid NAME password PASSWORD"),
             QStringLiteral("Bandmates join the WiFi network you just created"),
             QStringLiteral("Come back here and start the companion server"),
         }),
         QStringLiteral("This creates a local network even without internet. Perfect for gigs.")},
        {QStringLiteral("iphone.gen3"), QStringLiteral("Option 2: Phone Hotspot"),
         QStringLiteral("Quick setup, uses mobile data"),
         numberedSteps({
             QStringLiteral("On any iPhone: Settings → Personal Hotspot → Allow Others to Join"),
             QStringLiteral("Connect this computer to the hotspot WiFi"),
             QStringLiteral("Bandmates also join the same hotspot"),
             QStringLiteral("Start the companion server"),
         }),
         QStringLiteral("Uses cellular data but very little — just text and tiny JSON messages.")},
        {QStringLiteral("wifi"), QStringLiteral("Option 3: Venue WiFi"),
         QStringLiteral("If the venue has WiFi everyone can access"),
         numberedSteps({
             QStringLiteral("Connect all devices to the venue WiFi"),
             QStringLiteral("Start the companion server"),
             QStringLiteral("Share the QR code or URL"),
         }),
         QStringLiteral("Some venue networks block device-to-device traffic. If it doesn't work, use Option 1 or 2.")},
    };
    QVariantList out;
    // The variant holds its own copy, so the list outlives the local rows.
    for (const GuideOption& o : rows) out << QVariant::fromValue(o);
    return out;
}

QVariantList NetworkGuide::troubleshooting() {
    // The ports and the option number are plain text here and follow no change made elsewhere.
    const GuideAnswer rows[] = {
        {QStringLiteral("Can't connect?"),
         QStringLiteral("Make sure all devices are on the exact same network. Try toggling WiFi off and on.")},
        {QStringLiteral("Page won't load?"),
         QStringLiteral("Check that the computer's firewall allows incoming connections on ports 8080 and 8081 "
                        "(for example: sudo ufw allow 8080:8081/tcp).")},
        {QStringLiteral("Beats out of sync?"),
         QStringLiteral("WiFi latency is typically 5-20ms — unnoticeable for visual sync. If on a congested venue "
                        "WiFi, switch to a computer hotspot (Option 1).")},
        {QStringLiteral("Phone screen goes dark?"),
         QStringLiteral("The companion page requests a screen wake lock. If it still dims, disable auto-lock in "
                        "iPhone Settings → Display.")},
    };
    QVariantList out;
    for (const GuideAnswer& a : rows) out << QVariant::fromValue(a);
    return out;
}

} // namespace vellor::live
