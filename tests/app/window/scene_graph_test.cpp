// The scene graph follows what OpenGL renders on: software where it is a
// software rasterizer or missing, OpenGL on a graphics card, and whatever
// the user set in the environment over both.
#include "app/window/SceneGraph.h"

#include <gtest/gtest.h>

namespace vellor::window {
namespace {

TEST(SceneGraph, FollowsTheRendererUnlessTheUserSetOne) {
    struct Case {
        const char* forcedBy;
        std::optional<QString> renderer;
        bool software;
        bool forced;
    };
    const Case cases[] = {
        {"", QStringLiteral("llvmpipe (LLVM 15.0.6, 256 bits)"), true, false},
        {"", QStringLiteral("softpipe"), true, false},
        {"", QStringLiteral("Software Rasterizer"), true, false},
        {"", QStringLiteral("SVGA3D; build: RELEASE; LLVM;"), false, false},
        {"", QStringLiteral("Mesa Intel(R) UHD Graphics 620 (KBL GT2)"), false, false},
        {"", QStringLiteral("AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)"), false, false},
        {"", QStringLiteral("NVIDIA GeForce RTX 3060/PCIe/SSE2"), false, false},
        {"", std::nullopt, true, false},
        {"", QString(), true, false},
        {"QT_QUICK_BACKEND=software", QStringLiteral("NVIDIA GeForce RTX 3060/PCIe/SSE2"), true, true},
        {"QSG_RHI_BACKEND=opengl", QStringLiteral("llvmpipe (LLVM 15.0.6, 256 bits)"), false, true},
    };
    for (const Case& c : cases) {
        const SceneGraphChoice choice = chooseSceneGraph(QString::fromLatin1(c.forcedBy), c.renderer);
        const std::string name = c.forcedBy + std::string(" / ") + c.renderer.value_or("(none)").toStdString();
        EXPECT_EQ(choice.software, c.software) << name;
        EXPECT_EQ(choice.forced, c.forced) << name;
        EXPECT_FALSE(choice.reason.isEmpty()) << name;
        if (c.renderer && !c.renderer->isEmpty() && !c.forced)
            EXPECT_TRUE(choice.reason.contains(*c.renderer)) << name;
    }
}

} // namespace
} // namespace vellor::window
