#include "Tools/hosting/PluginLoader.h"

#include <QCoreApplication>
#include <QStringList>
#include <QUiLoader>

namespace sonkara::hosting {

namespace {

QString besideProgram() {
    return QCoreApplication::applicationDirPath() + "/designer";
}

} // namespace

std::unique_ptr<QUiLoader> pluginLoader() {
    // The loader takes its plugin folders from the library paths when it is made.
    const QStringList libraryPaths = QCoreApplication::libraryPaths();
    QCoreApplication::setLibraryPaths({});
    auto loader = std::make_unique<QUiLoader>();
    QCoreApplication::setLibraryPaths(libraryPaths);
    const QString env = qEnvironmentVariable("SONKARA_PLUGIN_PATH");
    for (const QString& dir : env.split(':', Qt::SkipEmptyParts))
        loader->addPluginPath(dir);
    loader->addPluginPath(besideProgram());
    return loader;
}

QString pluginNotFound(const QString& element) {
    return "cannot create " + element +
           ": the Sonkara plugin (libSonkaraDesigner.so) was not found in " + besideProgram() +
           " or SONKARA_PLUGIN_PATH";
}

} // namespace sonkara::hosting
