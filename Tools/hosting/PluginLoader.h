#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class QUiLoader;

// What the run-time hosts (the example and the command-line host) share: they create the
// control from its Designer plugin, found in the same places.
namespace sonkara::hosting {

// Where the control's plugin is looked for, in order: the folders of SONKARA_PLUGIN_PATH
// (colon-separated), designer/ beside the program, designer/ in each of Qt's library
// paths (QCoreApplication::libraryPaths()), then the folder the build installs it to.
QStringList pluginFolders();

// A loader over the first of those folders that holds the plugin. Qt's other plugin
// folders are left out: a loader made with them loads Qt's designer plugins (Qt Quick
// and its network stack among them) for nothing.
std::unique_ptr<QUiLoader> pluginLoader();

// Why `element` (the control, by the name the host gives it) could not be created.
QString pluginNotFound(const QString& element);

} // namespace sonkara::hosting
