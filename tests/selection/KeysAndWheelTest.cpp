// The keyboard, the wheel, the scroll bar and the view members: each moves the position,
// the selection or the view in frames, and says so with SelectedPosition or ViewChanged.
#include "Control/core/TypeLibrary.h"
#include "Control/core/cAudioEditor.h"
#include "Control/core/cAudioEditorPrivate.h"
#include "Control/selection/cSelection.h"
#include "tests/support/EventLog.h"
#include "tests/support/Mouse.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <gtest/gtest.h>

using namespace sonkara;
using namespace sonkara::test;

namespace {

// 10 s of 1000 Hz mono on a pane 9000 twips (600 pixels) wide: 10000 frames, a column
// holds 16.7 of them.
class Keys : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(dir.file("a.wav"), pcmWav(1, 1000, 16, std::vector<std::uint8_t>(20000)));
        c.setSizeTwips(9000, 2605);
        ASSERT_EQ(c.Init(), 0);
        ASSERT_EQ(c.OpenGraph(QString::fromStdString(dir.file("a.wav"))), 0);
        log.clear();
    }
    void key(int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QKeyEvent e(QEvent::KeyPress, k, m);
        QApplication::sendEvent(&c, &e);
        lastAccepted = e.isAccepted();
    }
    // A wheel turn over the pane at x twips (120 a notch, or pixel deltas), as it reaches
    // the control from the pane under the pointer.
    void wheel(double x, QPoint angle, Qt::KeyboardModifiers m, QPoint pixels = {}) {
        auto* pane = elementsOf(c).picLeft;
        const QPointF at = pane->mapTo(&c, QPointF(x / 15, 20));
        QWheelEvent e(at, c.mapToGlobal(at), pixels, angle, Qt::NoButton, m, Qt::NoScrollPhase,
                      false);
        QApplication::sendEvent(&c, &e);
        lastAccepted = e.isAccepted();
    }
    const EditorState& st() { return stateOf(c); }
    std::string last() { return log.events.empty() ? "" : log.events.back(); }

    TempDir dir;
    cAudioEditor c;
    EventLog log{&c};
    bool lastAccepted = false;
};

} // namespace

TEST_F(Keys, ArrowsHomeAndEndMoveThePositionAndShiftSelectsFromTheAnchor) {
    Mouse::down(elementsOf(c).picLeft, Qt::LeftButton, 4500); // frame 5000
    Mouse::up(elementsOf(c).picLeft, Qt::LeftButton, 4500);
    ASSERT_EQ(st().SelStartSample, 5000);
    const struct {
        const char* name;
        int key;
        Qt::KeyboardModifiers mods;
        int first, last; // the selection after the key
        bool position;   // a position (marker, to the end of the view), not a range
    } steps[] = {
        {"right: a column", Qt::Key_Right, Qt::NoModifier, 5017, 9999, true},
        {"left: back", Qt::Key_Left, Qt::NoModifier, 5000, 9999, true},
        {"ctrl+right: a second", Qt::Key_Right, Qt::ControlModifier, 6000, 9999, true},
        {"shift+right: extends by a column", Qt::Key_Right, Qt::ShiftModifier, 6000, 6017, false},
        {"shift+ctrl+left: past the anchor", Qt::Key_Left, Qt::ShiftModifier | Qt::ControlModifier,
         5017, 6000, false},
        {"shift+home: to the view's start", Qt::Key_Home, Qt::ShiftModifier, 0, 6000, false},
        {"shift+end: to its end", Qt::Key_End, Qt::ShiftModifier, 6000, 9999, false},
        {"home: a position at the start", Qt::Key_Home, Qt::NoModifier, 0, 9999, true},
        {"left at the start stays there", Qt::Key_Left, Qt::NoModifier, 0, 9999, true},
        {"end", Qt::Key_End, Qt::NoModifier, 9999, 9999, true},
        {"ctrl+a: the whole view", Qt::Key_A, Qt::ControlModifier, 0, 9999, false},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        log.clear();
        key(s.key, s.mods);
        EXPECT_TRUE(lastAccepted);
        EXPECT_EQ(st().SelStartSample, s.first);
        EXPECT_EQ(st().SelEndSample, s.last);
        // Reported as the mouse reports: from 32 frames on, with the frames' times.
        const int endMs = s.position ? 10000 : s.last;
        if (s.last - s.first + 1 >= 32)
            EXPECT_EQ(last(), "SelectedPosition " + std::to_string(s.first) + " " +
                                  std::to_string(s.last) + " " + std::to_string(s.first) + " " +
                                  std::to_string(endMs));
        else
            EXPECT_TRUE(log.events.empty());
        EXPECT_EQ(elementsOf(c).PosLine1->Visible(), s.position);
        // The highlight covers the selection's columns, in both lanes alike: its first and
        // last pixels' centres lie on selected frames, those just outside on others.
        auto& ui = elementsOf(c);
        const double x0 = ui.picLeftRange->Left();
        EXPECT_EQ(ui.picRightRange->Left(), x0);
        if (!s.position) {
            auto& sel = *cAudioEditorPrivate::of(c).selection;
            const double x1 = x0 + ui.picLeftRange->Width();
            EXPECT_EQ(std::fmod(x0, 15), 0);
            EXPECT_EQ(std::fmod(x1, 15), 0);
            EXPECT_GE(sel.sampleAt(x0 + 7.5), s.first);
            EXPECT_LE(sel.sampleAt(x1 - 7.5), s.last);
            if (x0 > 0) {
                EXPECT_LT(sel.sampleAt(x0 - 7.5), s.first);
            }
            if (x1 < sel.paneWidth()) {
                EXPECT_GT(sel.sampleAt(x1 + 7.5), s.last);
            }
        }
    }
    // Keys it does not use are left to the host.
    key(Qt::Key_Q);
    EXPECT_FALSE(lastAccepted);
}

TEST_F(Keys, PlusMinusAndZeroZoomAroundThePositionAndReportTheView) {
    Mouse::down(elementsOf(c).picLeft, Qt::LeftButton, 2700); // frame 3000
    Mouse::up(elementsOf(c).picLeft, Qt::LeftButton, 2700);
    log.clear();
    key(Qt::Key_Plus);
    // Half as many frames, frame 3000 still 30 % across.
    EXPECT_EQ(st().ViewSampleCount, 5000);
    EXPECT_EQ(st().ViewStartSample, 1500);
    // The position now plays to the end of this view, and says so.
    EXPECT_EQ(log.events, (std::vector<std::string>{"SelectedPosition 3000 6499 3000 6500",
                                                    "ViewChanged 1500 6499 1500 6499"}));
    // The marker is placed again at its frame in the new view.
    EXPECT_TRUE(elementsOf(c).PosLine1->Visible());
    EXPECT_EQ(cAudioEditorPrivate::of(c).selection->sampleAt(elementsOf(c).PosLine1->X1()), 3000);
    key(Qt::Key_Minus);
    EXPECT_EQ(st().ViewSampleCount, 10000);
    EXPECT_EQ(st().ViewStartSample, 0);
    key(Qt::Key_Minus); // no further than the whole file
    EXPECT_EQ(st().ViewSampleCount, 10000);
    for (int i = 0; i < 20; ++i)
        key(Qt::Key_Plus);
    EXPECT_EQ(st().ViewSampleCount, 16); // the closest zoom
    key(Qt::Key_0);
    EXPECT_EQ(st().ViewSampleCount, 10000);
    EXPECT_EQ(last(), "ViewChanged 0 9999 0 9999");
    // The selection itself never changed.
    EXPECT_EQ(st().SelStartSample, 3000);
}

TEST_F(Keys, SpacePlaysOrStopsAndEscapeStops) {
    ::setenv("SONKARA_AUDIO_DRIVER", "null", 1);
    key(Qt::Key_Space);
    EXPECT_TRUE(c.IsPlaying());
    EXPECT_TRUE(elementsOf(c).tmSlider->Enabled());
    key(Qt::Key_Space);
    EXPECT_FALSE(elementsOf(c).tmSlider->Enabled());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !c.IsPlaying(); }, 3000));
    key(Qt::Key_Escape); // nothing to stop: left to the host (a dialog's Escape)
    EXPECT_FALSE(lastAccepted);
    key(Qt::Key_Space);
    ASSERT_TRUE(c.IsPlaying());
    key(Qt::Key_Escape);
    EXPECT_TRUE(lastAccepted);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !c.IsPlaying(); }, 3000));
    ::unsetenv("SONKARA_AUDIO_DRIVER");
}

TEST_F(Keys, CtrlWheelZoomsAroundTheFrameUnderThePointer) {
    wheel(6750, {0, 120}, Qt::ControlModifier); // frame 7500, three quarters across
    EXPECT_EQ(st().ViewSampleCount, std::lround(10000 / std::sqrt(2.0)));
    const double share = double(7500 - st().ViewStartSample) / st().ViewSampleCount;
    EXPECT_NEAR(share, 0.75, 0.001);
    EXPECT_EQ(log.events.size(), 1u);
    wheel(6750, {0, -120}, Qt::ControlModifier);
    EXPECT_EQ(st().ViewSampleCount, 10000);
    // A touchpad's pixels: half a notch is a fourth root of two.
    wheel(4500, {0, 60}, Qt::ControlModifier, {0, 60});
    EXPECT_EQ(st().ViewSampleCount, std::lround(10000 / std::pow(2.0, 0.25)));
}

TEST_F(Keys, TheWheelScrollsAZoomedViewATenthANotchAndTheScrollBarFollows) {
    // The fixed layout grows by the bar; StylePeaks keeps its height (below).
    c.setDrawStyle(cAudioEditor::StyleClassic);
    auto* bar = cAudioEditorPrivate::of(c).scrollBar;
    EXPECT_TRUE(bar->isHidden());
    wheel(4500, {0, 120}, Qt::NoModifier); // not zoomed: the host may scroll
    EXPECT_FALSE(lastAccepted);
    const int height = c.height();
    c.ZoomBy(4, 5000); // 2500 frames around frame 5000
    EXPECT_EQ(st().ViewSampleCount, 2500);
    EXPECT_EQ(st().ViewStartSample, 3750);
    EXPECT_FALSE(bar->isHidden());
    EXPECT_EQ(c.height(), height + bar->height()) << "the bar is under the lanes";
    EXPECT_EQ(bar->value(), 3750);
    const struct {
        QPoint angle;
        Qt::KeyboardModifiers mods;
        int start;
    } turns[] = {
        {{0, -120}, Qt::NoModifier, 4000},   // down: towards the end
        {{0, 120}, Qt::ShiftModifier, 3750}, // Shift+wheel up: back
        {{-240, 0}, Qt::NoModifier, 4250},   // a horizontal wheel, two notches right
    };
    for (const auto& t : turns) {
        log.clear();
        wheel(4500, t.angle, t.mods);
        EXPECT_EQ(st().ViewStartSample, t.start);
        EXPECT_EQ(bar->value(), t.start);
        EXPECT_EQ(log.events.size(), 1u);
    }
    // The bar moves the view.
    log.clear();
    bar->setValue(7500);
    EXPECT_EQ(st().ViewStartSample, 7500);
    EXPECT_EQ(log.events, std::vector<std::string>{"ViewChanged 7500 9999 7500 9999"});
    // Scrolling stops at the end.
    wheel(4500, {0, -1200}, Qt::NoModifier);
    EXPECT_EQ(st().ViewStartSample, 7500);
    // The whole file again: no bar, the height as before.
    c.ZoomRestore();
    EXPECT_TRUE(bar->isHidden());
    EXPECT_EQ(c.height(), height);
    // StylePeaks: the bar takes its place inside the control, under the lanes.
    c.setDrawStyle(cAudioEditor::StylePeaks);
    c.ZoomBy(4, 5000);
    EXPECT_FALSE(bar->isHidden());
    EXPECT_EQ(c.height(), height);
    auto& ui = elementsOf(c);
    EXPECT_EQ(fw::twipsToPixelLength(ui.picMain->Height()) + bar->height(), c.height());
    EXPECT_EQ(bar->y(), fw::twipsToPixelLength(ui.picMain->Height()));
}

TEST_F(Keys, TheHostZoomsScrollsAndReadsTheViewByTime) {
    auto invoke = [&](std::int32_t id, int kind, const QVariantList& args = {}) {
        const QVariantMap r = c.Invoke(id, kind, args);
        EXPECT_EQ(r.value("error").toInt(), 0) << r.value("description").toString().toStdString();
        return r.value("value");
    };
    using namespace typelib;
    invoke(dispid::ZoomBy, DISPATCH_METHOD, {2.0, 2000});
    EXPECT_EQ(last(), "ViewChanged 1000 5999 1000 5999");
    invoke(dispid::ScrollTo, DISPATCH_METHOD, {8000});
    EXPECT_EQ(last(), "ViewChanged 5000 9999 5000 9999") << "no further than the end";
    EXPECT_EQ(invoke(dispid::ViewStartTime, DISPATCH_PROPERTYGET).toInt(), 5000);
    EXPECT_EQ(invoke(dispid::ViewEndTime, DISPATCH_PROPERTYGET).toInt(), 9999);
    // A view that does not move reports nothing; nonsense factors do nothing.
    log.clear();
    invoke(dispid::ScrollTo, DISPATCH_METHOD, {9000});
    invoke(dispid::ZoomBy, DISPATCH_METHOD, {0.0, 0});
    invoke(dispid::ZoomBy, DISPATCH_METHOD, {-3.0, 0});
    EXPECT_TRUE(log.events.empty());
    // Clicks in the zoomed view are in frames of the file.
    Mouse::down(elementsOf(c).picLeft, Qt::LeftButton, 4500);
    EXPECT_EQ(st().SelStartSample, 7500);
}

TEST_F(Keys, TheControlTakesTheFocusAndShowsIt) {
    c.show();
    QWidget* frame = c.findChild<QWidget*>("focusFrame");
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(c.focusPolicy() & Qt::TabFocus);
    EXPECT_TRUE(c.focusPolicy() & Qt::ClickFocus);
    c.setFocus();
    QApplication::processEvents();
    if (c.hasFocus()) { // the offscreen platform gives focus to an active window only
        EXPECT_TRUE(frame->isVisible());
        c.clearFocus();
        EXPECT_FALSE(frame->isVisible());
    }
    // The panes hand their focus to the control, so keys reach it.
    EXPECT_EQ(elementsOf(c).picLeft->focusProxy(), &c);
}

TEST_F(Keys, AssistiveTechnologyReadsANameADescriptionAndTheSelectionsTimes) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&c);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(QAccessible::Name), "Waveform editor");
    EXPECT_FALSE(a->text(QAccessible::Description).isEmpty());
    EXPECT_EQ(a->text(QAccessible::Value), "Selection from 0:00:00.000 to 0:00:10.000");
    Mouse::down(elementsOf(c).picLeft, Qt::LeftButton, 1800);
    Mouse::move(elementsOf(c).picLeft, Qt::LeftButton, 5400);
    EXPECT_EQ(a->text(QAccessible::Value), "Selection from 0:00:02.000 to 0:00:06.000");
    Mouse::up(elementsOf(c).picLeft, Qt::LeftButton, 5400);
    Mouse::down(elementsOf(c).picLeft, Qt::LeftButton, 6750);
    EXPECT_EQ(a->text(QAccessible::Value), "Position 0:00:07.500");
}
