#pragma once
// The companion share sheet in a real scene (software renderer, offscreen)
// over the whole application state (offline audio, hand-driven clock, the
// local companion server on free ports), with a stand-in relay on 127.0.0.1
// named in the relay client's own settings.
#include "app/live/CompanionShareModel.h"
#include "app/live/LiveModule.h"
#include "tests/app/companion/FakeRelay.h"
#include "tests/app/state/AppScreenRig.h"

#include <QPainter>
#include <QProcess>
#include <QStandardPaths>

namespace vellor::live::test {

using namespace vellor::test;

// The texts a QR code image holds, read by zbarimg (one per code found).
inline QStringList decodeQr(const QImage& image) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("code.png"));
    if (!image.save(file)) return {};
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--quiet"), QStringLiteral("--raw"), file});
    if (!zbar.waitForFinished(30000)) return {};
    QStringList out = QString::fromUtf8(zbar.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return out;
}

class ShareSheetRig : public AppScreenRig<&live::initialize> {
protected:
    // The relay client finds the stand-in relay (call before start()).
    void useFakeRelay() {
        QSettings s(scratch.filePath("relay.ini"), QSettings::IniFormat);
        s.setValue(HostedCompanionManager::kBaseURLKey, relayServer.baseUrl());
        s.setValue(HostedCompanionManager::kWebSocketURLKey, relayServer.wsUrl());
    }
    QString relaySetting(const char* key) const {
        return QSettings(scratch.filePath("relay.ini"), QSettings::IniFormat).value(QLatin1String(key)).toString();
    }

    // Opens the sheet in a window with room around it.
    void showSheet() {
        QQuickItem* root = showOnState("import QtQuick\nimport Vellor.Live\n"
                                       "Rectangle { width: 540; height: 760; color: '#1c1c1e'\n"
                                       "  CompanionShareView { objectName: 'shareSheet'; visible: true } }");
        ASSERT_TRUE(root);
        settle();
        sheet = view->rootObject()->findChild<QObject*>(QStringLiteral("shareSheet"));
        ASSERT_TRUE(sheet);
        // Faded in: what a grab of the window shows is the sheet itself.
        ASSERT_TRUE(waitFor([&] { return sheet->property("opened").toBool(); }));
        share = sheet->property("share").value<CompanionShareModel*>();
        ASSERT_TRUE(share);
    }

    // Lets timers due now, sockets and the scene catch up.
    bool settleUntil(const std::function<bool()>& pred) {
        const bool ok = waitFor([&] {
            clock.runDue();
            return pred();
        }, kNetWait);
        settle();
        return ok;
    }

    QString text(const char* name) { return find(name) ? find(name)->property("text").toString() : QString(); }
    bool shown(const char* name) { return find(name) && find(name)->isVisible(); }

    // Scrolls the sheet so the item is in view, then presses it.
    void click(const char* name) {
        QQuickItem* item = find(name);
        ASSERT_TRUE(item);
        ASSERT_TRUE(item->isVisible()) << name;
        reveal(item);
        ASSERT_TRUE(waitFor([&] { return sceneSettled(view.get()) && centreReachable(item); })) << name;
        const QPoint centre = item->mapToScene({item->width() / 2, item->height() / 2}).toPoint();
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, centre);
        settle();
    }
    void reveal(QQuickItem* item) {
        for (QQuickItem* a = item->parentItem(); a; a = a->parentItem()) {
            if (!a->inherits("QQuickFlickable")) continue;
            const qreal y = item->mapToItem(a->property("contentItem").value<QQuickItem*>(), QPointF(0, 0)).y();
            const qreal room = a->height() - item->height();
            const qreal top = a->property("contentY").toReal();
            if (y < top || y > top + room) {
                const qreal maxY = std::max<qreal>(0, a->property("contentHeight").toReal() - a->height());
                a->setProperty("contentY", std::clamp<qreal>(y - room / 2, 0, maxY));
                settle();
            }
            return;
        }
    }

    // The characters of the code boxes, in order.
    QStringList codeBoxes() {
        QStringList out;
        for (int i = 0;; ++i) {
            QQuickItem* box = findItem(view->contentItem(), QStringLiteral("codeBox%1").arg(i));
            if (!box || !box->isVisible()) break;
            EXPECT_EQ(box->width(), 38);
            EXPECT_EQ(box->height(), 48);
            out << box->childItems().value(0)->property("text").toString();
        }
        return out;
    }

    // The QR code a block draws, as the window shows it, read back.
    QStringList readQr(const char* name) {
        QQuickItem* item = find(name);
        if (!item) return {};
        reveal(item);
        const QImage window = view->grabWindow();
        const QRect r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect();
        QImage framed(r.size() + QSize(40, 40), QImage::Format_RGB32);
        framed.fill(Qt::white);
        QPainter(&framed).drawImage(QPoint(20, 20), window.copy(r));
        return decodeQr(framed);
    }

    // Grabs the whole sheet, its scrolled content unfolded, into the test
    // output folder.
    void grabWhole(QObject* popup, const char* contentName, const QString& fileName) {
        QQuickItem* content = find(contentName);
        ASSERT_TRUE(content);
        const qreal before = popup->property("sheetHeight").toReal();
        const qreal whole = std::max(before, content->height() + 48);
        view->resize(view->width(), int(whole) + 80);
        view->rootObject()->setHeight(whole + 80);
        popup->setProperty("sheetHeight", whole);
        settle();
        pumpEvents(std::chrono::milliseconds(200));
        const QImage image = view->grabWindow();
        popup->setProperty("sheetHeight", before);
        view->rootObject()->setHeight(760);
        view->resize(540, 760);
        settle();
        ASSERT_FALSE(image.isNull());
        QDir().mkpath(outputDir());
        ASSERT_TRUE(image.save(QDir(outputDir()).filePath(fileName)));
    }

    FakeRelay relayServer;
    QObject* sheet = nullptr;
    CompanionShareModel* share = nullptr;
};

} // namespace vellor::live::test
