#pragma once

#include "Examples/frmMain.h"
#include "Tools/hosting/PluginLoader.h"

#include <QUiLoader>
#include <gtest/gtest.h>
#include <memory>

namespace sonkara::test {

// The example's window with the real control from the plugin beside the test program.
class RealForm : public ::testing::Test {
protected:
    void SetUp() override {
        loader = hosting::pluginLoader();
        QString error;
        window = example::frmMain::load(*loader, &error);
        ASSERT_TRUE(window) << error.toStdString();
    }

    template <typename T = QWidget> T* child(const char* name) {
        T* w = window->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    std::unique_ptr<QUiLoader> loader;
    std::unique_ptr<example::frmMain> window;
};

} // namespace sonkara::test
