#include "Utility/BrowserModule.h"

#include "Utility/BrowserStack.h"

#include <QLibrary>
#include <QOpenGLContext>
#include <QSurfaceFormat>

// Qt's own setter of the context that every later context shares with; exported by Qt GUI, not
// declared in its public headers.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace corvanta::BrowserModule {

namespace {

// The web engine draws through a context shared with the widgets' own. Qt makes it with the
// application when asked to before the application exists; the application does not ask, since making
// it costs the start dearly, so it is made here, before the web engine's first page. Without it the
// engine crashes.
void shareOpenGLContexts() {
    if (QOpenGLContext::globalShareContext())
        return;
    auto* context = new QOpenGLContext;
    context->setFormat(QSurfaceFormat::defaultFormat());
    // A failed creation (no OpenGL, as on the offscreen platform) leaves the engine drawing in software.
    context->create();
    qt_gl_set_global_share_context(context);
}

} // namespace

Made make(const std::string& file, const Parts& parts) {
    shareOpenGLContexts();
    // Never unloaded: the web engine cannot be, and its pages may outlive the caller.
    auto* library = new QLibrary(QString::fromStdString(file));
    // Every symbol is bound on loading, so a module that does not fit this build fails here, with a
    // message, and not on some later call.
    library->setLoadHints(QLibrary::ResolveAllSymbolsHint);
    auto entry = reinterpret_cast<Entry>(library->resolve(entryName));
    if (!entry) {
        Made failed{nullptr, "The browser could not be loaded: " + library->errorString().toStdString()};
        delete library;
        return failed;
    }
    return {entry(parts), {}};
}

} // namespace corvanta::BrowserModule
