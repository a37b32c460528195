#pragma once

#include "Examples/frmMain.h"
#include "tests/support/TempDir.h"
#include "tests/x11/RealInput.h"

#include <QLabel>
#include <QUiLoader>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace sonkara::test {

// The example's window on the X server, with the real control from the plugin and a
// three-second stereo tone to show. Pane positions are logical pixels of picLeft.
class ExampleWindow : public ::testing::Test {
protected:
    static constexpr int kFrames = 132300; // 3 s at 44.1 kHz
    static constexpr double kPaneTwips = 8055;

    void SetUp() override;
    void TearDown() override;

    QWidget* widget(const char* name) const;
    QWidget* pane() const { return widget("picLeft"); }
    QString caption(const char* name) const;
    // The number a value caption begins with ("547 [0:00:01]" -> 547).
    std::optional<long> number(const char* name) const;
    // A member of the control by name, called late-bound as the window calls it.
    QVariant call(const char* member, const QVariantList& args = {}, int kind = 1);

    void openTone();
    // A left drag on the pane from `from` to `to`.
    void select(double from, double to);
    // The first and last pane column (logical) that shows the selection on screen, or
    // nullopt when none does.
    std::optional<std::pair<double, double>> highlightOnScreen() const;
    // The same over one lane (picLeft or picRight), in its logical columns.
    std::optional<std::pair<double, double>> highlightOnScreen(const QWidget* lane) const;
    // The pane column (logical) of the play cursor on screen, or nullopt.
    std::optional<double> cursorOnScreen() const;
    // The time a pane x stands for on the whole-file view, within one pixel's worth.
    void expectTimeNear(const char* label, double paneX) const;

    TempDir dir;
    std::string tone;
    RealInput input;
    std::unique_ptr<QUiLoader> loader;
    std::unique_ptr<example::frmMain> window;
};

} // namespace sonkara::test
