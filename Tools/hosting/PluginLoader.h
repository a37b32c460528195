#pragma once

#include <QString>
#include <memory>

class QUiLoader;

// What the run-time hosts (the example and the command-line host) share: they create the
// control from its Designer plugin, found in the same places.
namespace sonkara::hosting {

// A loader that finds the control's plugin in designer/ beside the program and in the
// folders of SONKARA_PLUGIN_PATH (colon-separated), searched first. Qt's own plugin
// folders are left out: a loader made with them loads Qt's designer plugins (Qt Quick and
// its network stack among them) for nothing.
std::unique_ptr<QUiLoader> pluginLoader();

// Why `element` (the control, by the name the host gives it) could not be created.
QString pluginNotFound(const QString& element);

} // namespace sonkara::hosting
