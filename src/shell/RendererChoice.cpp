/*
 * Decides which renderer Qt Quick uses by asking a temporary OpenGL context for its renderer name.
 * No usable context, or a name that belongs to a software driver, selects Qt Quick's software
 * renderer. A backend set in the environment ends the decision before any context is made.
 */
#include "shell/RendererChoice.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace varrelin {

namespace {

// The OpenGL renderer's name, or empty when no context can be made.
QString openGlRenderer() {
    QOpenGLContext context;
    if (!context.create()) return {};
    QOffscreenSurface surface;
    // The surface takes the context's actual format, since the two must be compatible for
    // makeCurrent().
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface)) return {};
    // glGetString() needs a current context, so the name is copied before doneCurrent().
    const auto* name = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    QString renderer = name ? QString::fromLatin1(name) : QString();
    context.doneCurrent();
    return renderer;
}

}  // namespace

std::string chooseQuickRenderer() {
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") ||
        qEnvironmentVariableIsSet("QSG_RHI_BACKEND"))
        return "renderer: as QT_QUICK_BACKEND or QSG_RHI_BACKEND says";
    const QString gl = openGlRenderer();
    // Searches within the name because drivers add details to it, as in "llvmpipe (LLVM ...)".
    const bool software = gl.contains("llvmpipe", Qt::CaseInsensitive) ||
                          gl.contains("softpipe", Qt::CaseInsensitive) ||
                          gl.contains("swrast", Qt::CaseInsensitive);
    if (gl.isEmpty() || software) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        return "renderer: Qt Quick software (OpenGL is " +
               (gl.isEmpty() ? std::string("unavailable") : gl.toStdString()) + ")";
    }
    return "renderer: OpenGL on " + gl.toStdString();
}

}  // namespace varrelin
