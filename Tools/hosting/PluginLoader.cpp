#include "Tools/hosting/PluginLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QUiLoader>

namespace sonkara::hosting {

namespace {

const char kPluginFile[] = "libSonkaraDesigner.so";

} // namespace

QStringList pluginFolders() {
    QStringList dirs;
    const QString env = qEnvironmentVariable("SONKARA_PLUGIN_PATH");
    for (const QString& dir : env.split(':', Qt::SkipEmptyParts))
        dirs << dir;
    dirs << QCoreApplication::applicationDirPath() + "/designer";
    for (const QString& dir : QCoreApplication::libraryPaths())
        dirs << dir + "/designer";
#ifdef SONKARA_INSTALLED_PLUGIN_DIR
    dirs << QStringLiteral(SONKARA_INSTALLED_PLUGIN_DIR);
#endif
    dirs.removeDuplicates();
    return dirs;
}

std::unique_ptr<QUiLoader> pluginLoader() {
    // The loader takes its plugin folders from the library paths when it is made.
    const QStringList libraryPaths = QCoreApplication::libraryPaths();
    const QStringList folders = pluginFolders();
    QCoreApplication::setLibraryPaths({});
    auto loader = std::make_unique<QUiLoader>();
    QCoreApplication::setLibraryPaths(libraryPaths);
    // Only the first folder that holds the plugin: a later copy (an older install) is
    // never the one loaded, and Qt's folders are read only when the plugin is there.
    for (const QString& dir : folders) {
        if (QFileInfo(QDir(dir).filePath(kPluginFile)).isFile()) {
            loader->addPluginPath(dir);
            break;
        }
    }
    return loader;
}

QString pluginNotFound(const QString& element) {
    return "cannot create " + element + ": the Sonkara plugin (" + kPluginFile +
           ") was not found in " + pluginFolders().join(", ");
}

} // namespace sonkara::hosting
