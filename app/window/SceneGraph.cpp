/*
 * Decides between Qt Quick's software renderer and OpenGL, then applies and logs the decision.
 * applySceneGraphChoice() drives the rest: forcedBackend() reads the environment,
 * probeGlRenderer() asks the driver only when nothing is forced and the platform is not offscreen,
 * and chooseSceneGraph() turns the two answers into a choice with no side effects.
 */
#include "app/window/SceneGraph.h"

#include "platform/core/Log.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <array>

namespace vellor::window {

bool isSoftwareRenderer(const QString& glRenderer) {
    // Mesa's rasterizers, and what other drivers call theirs.
    static constexpr std::array kSoftware{"llvmpipe", "softpipe", "swrast", "lavapipe", "software",
                                          "gdi generic", "basic render"};
    // A part of the string is enough, in any letter case: "llvmpipe (LLVM, 256 bits)" counts as
    // software.
    for (const char* name : kSoftware)
        if (glRenderer.contains(QLatin1String(name), Qt::CaseInsensitive)) return true;
    return false;
}

SceneGraphChoice chooseSceneGraph(const QString& forcedBy, const std::optional<QString>& glRenderer) {
    // Only QT_QUICK_BACKEND=software sets the software flag; QSG_RHI_BACKEND=vulkan gives software
    // false and forced true.
    if (!forcedBy.isEmpty())
        return {forcedBy.compare(QLatin1String("QT_QUICK_BACKEND=software"), Qt::CaseInsensitive) == 0, true,
                QStringLiteral("set by the user (%1)").arg(forcedBy)};
    // A blank renderer string counts as no context. This test must come first, because the lines
    // below dereference the optional.
    if (!glRenderer || glRenderer->trimmed().isEmpty())
        return {true, false, QStringLiteral("no OpenGL context could be made")};
    if (isSoftwareRenderer(*glRenderer))
        return {true, false, QStringLiteral("OpenGL renders in software (%1)").arg(*glRenderer)};
    return {false, false, QStringLiteral("OpenGL is hardware-accelerated (%1)").arg(*glRenderer)};
}

QString forcedBackend() {
    // The first non-empty variable wins: with both set, only QT_QUICK_BACKEND is reported.
    for (const char* name : {"QT_QUICK_BACKEND", "QSG_RHI_BACKEND"})
        if (const QString value = qEnvironmentVariable(name); !value.isEmpty())
            return QString::fromLatin1(name) + QLatin1Char('=') + value;
    return {};
}

std::optional<QString> probeGlRenderer() {
    QOpenGLContext context;
    if (!context.create()) return std::nullopt;
    QOffscreenSurface surface;
    // The surface takes the format the context really got; with an incompatible one makeCurrent()
    // can fail.
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface)) return std::nullopt;
    const auto* renderer = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    std::optional<QString> result;
    // glGetString() can return null, which leaves the result empty. The text belongs to the
    // driver, so it is copied while the context is still current.
    if (renderer) result = QString::fromUtf8(renderer);
    context.doneCurrent();
    return result;
}

SceneGraphChoice applySceneGraphChoice() {
    const QString forced = forcedBackend();
    SceneGraphChoice choice;
    if (forced.isEmpty() && QGuiApplication::platformName() == QLatin1String("offscreen"))
        choice = {true, false, QStringLiteral("offscreen: no screen to render to")}; // and no GPU surface
    else
        choice = chooseSceneGraph(forced, forced.isEmpty() ? probeGlRenderer() : std::nullopt);
    // A forced choice needs no call, since Qt reads those variables itself. The hardware case sets
    // nothing either and leaves Qt its default.
    if (!choice.forced && choice.software) QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // For a forced backend the log shows what follows the first equals sign: "vulkan" for
    // QSG_RHI_BACKEND=vulkan.
    const QString which = choice.forced     ? forced.section(QLatin1Char('='), 1)
                          : choice.software ? QStringLiteral("software")
                                            : QStringLiteral("OpenGL");
    log("Graphics", QStringLiteral("🖥️ Scene graph: %1, %2").arg(which, choice.reason));
    return choice;
}

} // namespace vellor::window
