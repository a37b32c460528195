// Where a copied or installed sonkara finds the control's plugin, in order:
// SONKARA_PLUGIN_PATH, designer/ beside itself, designer/ in Qt's library paths, then the
// folder it was built to install into. A broken file named like the plugin in an earlier
// place shows that place is searched first.
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"
#include "tests/tools/HostProcess.h"

#include <QLibraryInfo>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace sonkara::test;
namespace fs = std::filesystem;

namespace {

const std::string kPlugin = "libSonkaraDesigner.so";

struct Place {
    std::string dir;
    bool broken;
};

TEST(PluginSearch, TheFirstPlaceThatHoldsThePluginIsTheOneUsed) {
    TempDir dir;
    const std::string wav = dir.file("a.wav");
    writeFile(wav, pcmWav(1, 8000, 16, pattern(1600)));
    const std::string built = std::string(SONKARA_BIN_DIR) + "/designer/" + kPlugin;
    // Places either a working copy of the built plugin or a text file under the same name, which
    // can be found but not loaded.
    const auto put = [&](const std::string& folder, bool broken) {
        fs::create_directories(folder);
        if (broken)
            std::ofstream(folder + "/" + kPlugin) << "not a plugin";
        else
            fs::copy_file(built, folder + "/" + kPlugin, fs::copy_options::overwrite_existing);
    };
    // A broken file in the earlier place and a good one in the later must fail: if the host
    // searched in another order, or went on past the broken file, it would open and the row would
    // show it.
    struct Case {
        const char* name;
        bool env, envBroken, beside, besideBroken, qt, qtBroken;
        bool opens;
    } cases[] = {
        {"SONKARA_PLUGIN_PATH", true, false, false, false, false, false, true},
        {"beside", false, false, true, false, false, false, true},
        {"Qt's library path", false, false, false, false, true, false, true},
        {"SONKARA_PLUGIN_PATH before beside", true, true, true, false, false, false, false},
        {"SONKARA_PLUGIN_PATH before Qt's", true, true, false, false, true, false, false},
        {"beside before Qt's", false, false, true, true, true, false, false},
        {"beside found after SONKARA_PLUGIN_PATH without it", true, false, true, false, false,
         false, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own root, so a plugin placed for one row cannot be found by the next.
        const std::string root = dir.file("case" + std::to_string(n++));
        const std::string bin = root + "/bin", env = root + "/env", qt = root + "/qt";
        fs::create_directories(bin);
        // The host is copied away from the build folder, where designer/ beside it would hold the
        // built plugin and answer in every case.
        fs::copy_file(std::string(SONKARA_BIN_DIR) + "/sonkara", bin + "/sonkara");
        if (c.beside)
            put(bin + "/designer", c.besideBroken);
        if (c.qt)
            put(qt + "/designer", c.qtBroken);
        std::vector<std::pair<std::string, std::string>> vars{{"QT_PLUGIN_PATH", qt}};
        // With env set, not broken, and beside also set, the folder is left empty. That is the
        // last row, where the search has to move on from a folder that exists but lacks the
        // plugin.
        if (c.env && (c.envBroken || !c.beside))
            put(env, c.envBroken);
        else if (c.env)
            fs::create_directories(env); // named, but without the plugin
        // Set in every case, so that a value inherited from the shell running the tests is
        // replaced.
        vars.push_back({"SONKARA_PLUGIN_PATH", c.env ? env : ""});
        HostOptions o = withEnv(vars);
        o.program = bin + "/sonkara";
        const HostResult r = runHost({"info", wav}, o);
        if (c.opens) {
            EXPECT_EQ(r.status, 0) << r.err;
            // 1600 bytes of 16-bit mono are 800 frames, a tenth of a second at 8000 Hz, which is
            // reported as 0 whole seconds.
            EXPECT_EQ(r.out, "event FileInfo 8000 16 1 0 800\n= 0\n");
        } else {
            EXPECT_EQ(r.status, 1);
            // rfind with position 0 matches only at the start, so nothing may be printed before
            // the message.
            EXPECT_EQ(r.err.rfind("sonkara: cannot create cAudioEditor: the Sonkara plugin (" +
                                      kPlugin + ") was not found in ",
                                  0),
                      0u)
                << r.err;
        }
    }
}

// With no copy in any of its places, the message names every place searched.
TEST(PluginSearch, NotFoundNamesThePlacesInOrder) {
    // Taken from the Qt this test runs with; the checks below expect the host to name the same
    // folder.
    const std::string qtFolder =
        QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString() + "/designer";
    TempDir dir;
    const std::string bin = dir.file("bin");
    fs::create_directories(bin);
    fs::copy_file(std::string(SONKARA_BIN_DIR) + "/sonkara", bin + "/sonkara");
    // The env folder is never created, and bin gets no designer/, so neither of the first two
    // places can answer.
    HostOptions o = withEnv({{"SONKARA_PLUGIN_PATH", dir.file("env")}, {"QT_PLUGIN_PATH", ""}});
    o.program = bin + "/sonkara";
    const HostResult r = runHost({"info", dir.file("a.wav")}, o);
    // These two folders lie outside the temporary one and cannot be emptied by the test. If either
    // holds the plugin, only the absence of the message is checked, not the status, because a.wav
    // was never written.
    if (fs::exists(qtFolder + "/" + kPlugin) ||
        fs::exists(std::string(SONKARA_INSTALLED_PLUGIN_DIR) + "/" + kPlugin)) {
        // An installed package or install answers from Qt's own folder or the install's.
        EXPECT_EQ(r.err.find("was not found"), std::string::npos) << r.err;
        return;
    }
    EXPECT_EQ(r.status, 1);
    const std::string places = dir.file("env") + ", " + bin + "/designer";
    // The closing comma shows that more places follow these two, which must come first and in this
    // order.
    EXPECT_NE(r.err.find("was not found in " + places + ", "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(qtFolder), std::string::npos) << r.err;
    // The newline after the install folder pins it as the last place named; Qt's folder is only
    // required to appear somewhere in the message.
    EXPECT_NE(r.err.find(std::string(", ") + SONKARA_INSTALLED_PLUGIN_DIR + "\n"),
              std::string::npos)
        << r.err;
}

} // namespace
