#pragma once
// Which scene graph the window renders with, chosen by what the machine can
// do. OpenGL pays off only on a graphics card: on a software rasterizer
// (Mesa's llvmpipe, softpipe and swrast, as on virtual machines, remote
// desktops and machines without a working GPU driver) Qt Quick redraws the
// whole window on every frame, while its software scene graph redraws only
// what changed. A backend the user set (QT_QUICK_BACKEND, QSG_RHI_BACKEND)
// always wins.
#include <QString>

#include <optional>

namespace vellor::window {

struct SceneGraphChoice {
    bool software = false; // render with QSGRendererInterface::Software
    bool forced = false;   // the user chose: Qt's own choice stands
    QString reason;        // why, for the log line
};

// Whether an OpenGL renderer string (GL_RENDERER) names a software
// rasterizer rather than a graphics card.
bool isSoftwareRenderer(const QString& glRenderer);

// The choice for a backend the user forced ("QT_QUICK_BACKEND=software",
// empty when none) and the renderer of a probe OpenGL context (none when no
// context could be made).
SceneGraphChoice chooseSceneGraph(const QString& forcedBy, const std::optional<QString>& glRenderer);

// The backend the user set in the environment, as "NAME=value"; empty when
// neither variable is set.
QString forcedBackend();

// GL_RENDERER of a probe context on an offscreen surface; none when OpenGL
// is not available. Needs the QGuiApplication.
std::optional<QString> probeGlRenderer();

// Chooses (probing OpenGL unless forced or offscreen), applies the choice to
// every window made from now on and logs one line saying which and why. Call
// after the QGuiApplication is made and before the first window.
SceneGraphChoice applySceneGraphChoice();

} // namespace vellor::window
