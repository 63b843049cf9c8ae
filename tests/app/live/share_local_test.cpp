// The local card over the real companion server: the switch shows whether it
// listens, phones on 127.0.0.1 are counted, a taken port keeps it off with the
// reason; copying puts the address on the clipboard; the whole sheet with
// both ways on is grabbed.
#include "tests/app/live/ShareSheetRig.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTcpServer>

namespace vellor::live::test {
namespace {

class LocalCard : public ShareSheetRig {};

TEST_F(LocalCard, OnItServesAndCountsPhones) {
    start();
    showSheet();
    EXPECT_EQ(text("localState"), "Server Off");
    EXPECT_FALSE(shown("localActive"));
    EXPECT_TRUE(shown("connectTip"));

    click("localSwitch");
    ASSERT_TRUE(app->companionServer() && app->companionServer()->isRunning());
    EXPECT_EQ(text("localState"), "Server Running");
    EXPECT_TRUE(find("localSwitch")->property("checked").toBool());
    EXPECT_FALSE(shown("serverError"));
    EXPECT_FALSE(shown("connectTip"));
    const QString url = app->companionServer()->url();
    EXPECT_EQ(text("localUrl"), url);
    // The code fades in with the running server's section.
    EXPECT_TRUE(waitFor([&] { return readQr("localQrCode") == QStringList{url}; })) << readQr("localQrCode").join(",").toStdString();
    EXPECT_EQ(text("deviceCount"), "0 devices connected");
    EXPECT_EQ(text("localHeaderCount"), "0 local");

    auto first = phone();
    ASSERT_TRUE(settleUntil([&] { return text("deviceCount") == "1 device connected"; }));
    EXPECT_EQ(text("localHeaderCount"), "1 local");
    auto second = phone();
    ASSERT_TRUE(settleUntil([&] { return text("deviceCount") == "2 devices connected"; }));
    first->close();
    ASSERT_TRUE(settleUntil([&] { return text("deviceCount") == "1 device connected"; }));

    // Closing the sheet stops nothing; opened again it shows the server at once.
    view.reset();
    ASSERT_TRUE(app->companionServer()->isRunning());
    showSheet();
    EXPECT_EQ(text("localState"), "Server Running");
    EXPECT_EQ(text("localUrl"), url);
    EXPECT_EQ(text("deviceCount"), "1 device connected");

    click("localSwitch");
    EXPECT_EQ(app->companionServer(), nullptr);
    EXPECT_EQ(text("localState"), "Server Off");
    EXPECT_FALSE(shown("localActive"));
    EXPECT_TRUE(shown("connectTip"));
}

TEST_F(LocalCard, ATakenPortKeepsItOffAndSaysWhy) {
    auto o = options();
    const quint16 port = o.companionPort;
    auto holder = std::make_unique<QTcpServer>();
    ASSERT_TRUE(holder->listen(QHostAddress::Any, port));
    start(std::move(o));
    showSheet();

    click("localSwitch");
    EXPECT_EQ(text("localState"), "Server Off");
    EXPECT_FALSE(find("localSwitch")->property("checked").toBool());
    EXPECT_FALSE(shown("localActive"));
    const QString reason = text("serverError");
    EXPECT_TRUE(reason.startsWith(QStringLiteral("HTTP port %1: ").arg(port))) << reason.toStdString();
    EXPECT_EQ(reason, app->companionServerError());
    EXPECT_TRUE(shown("serverError"));

    // Once the port is free the same switch starts it, and the reason goes.
    holder.reset();
    click("localSwitch");
    EXPECT_EQ(text("localState"), "Server Running");
    EXPECT_FALSE(shown("serverError"));
    EXPECT_TRUE(app->companionServerError().isEmpty());
}

TEST_F(LocalCard, CopiedShowsForTwoSecondsFromTheFirstPress) {
    relayServer.createAnswer = [] { return FakeRelay::created("\"K7Q2XZ\""); };
    useFakeRelay();
    start();
    showSheet();
    click("localSwitch");
    click("onlineSwitch");
    ASSERT_TRUE(settleUntil([&] { return relay->isActive(); }));

    struct Case {
        const char* button;
        QString address;
    };
    for (const Case& c : {Case{"localCopy", app->companionServer()->url()},
                          Case{"onlineCopy", relayServer.baseUrl() + "/companion/K7Q2XZ"}}) {
        SCOPED_TRACE(c.button);
        QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
        EXPECT_EQ(text(c.button), "Copy");
        click(c.button);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.address);
        EXPECT_EQ(text(c.button), "Copied!");
        clock.advanceSeconds(1.5);
        click(c.button); // a second press does not lengthen it
        EXPECT_EQ(text(c.button), "Copied!");
        clock.advanceSeconds(0.49);
        settle();
        EXPECT_EQ(text(c.button), "Copied!");
        clock.advanceSeconds(0.02);
        settle();
        EXPECT_EQ(text(c.button), "Copy");
        clock.advanceSeconds(2.0);
        settle();
        EXPECT_EQ(text(c.button), "Copy");
    }
}

TEST_F(LocalCard, BothWaysOnAtOnce) {
    relayServer.createAnswer = [] { return FakeRelay::created("\"K7Q2XZ\""); };
    useFakeRelay();
    start();
    showSheet();
    click("onlineSwitch");
    click("localSwitch");
    ASSERT_TRUE(settleUntil([&] { return relay->isActive(); }));
    auto a = phone();
    auto b = phone();
    ASSERT_TRUE(settleUntil([&] { return text("deviceCount") == "2 devices connected"; }));
    ASSERT_TRUE(settleUntil([&] { return relayServer.openLeaders() == 1; }));
    relayServer.sendToLeaders(R"({"type":"band_count","count":4})");
    ASSERT_TRUE(settleUntil([&] { return text("onlineHeaderCount") == "4 online"; }));
    EXPECT_EQ(codeBoxes().size(), 6);
    EXPECT_TRUE(shown("onlineQr"));
    EXPECT_TRUE(shown("localQr"));
    grabWhole(sheet, "shareContent", QStringLiteral("share_both_active.png"));
    // As the window shows it, scrolled to the local card.
    reveal(find("localQr"));
    grab(QStringLiteral("share_sheet_scrolled.png"));
    // The sheet scrolls within its own size.
    EXPECT_EQ(sheet->property("height").toReal(), 680);
    EXPECT_EQ(sheet->property("width").toReal(), 460);
}

} // namespace
} // namespace vellor::live::test
