// The control as a whole: its codes and texts, its type library and late-bound calls,
// its layout, and its creation by class name through the plugin.
#include "Control/core/TypeLibrary.h"
#include "Control/core/cAudioEditor.h"
#include "Control/core/cAudioEditorPrivate.h"
#include "Control/sound/cDecoderRegistry.h"
#include "Framework/OleColor.h"
#include "tests/support/EventLog.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

#include <QUiLoader>
#include <gtest/gtest.h>
#include <limits>
#include <set>

using namespace sonkara;
using namespace sonkara::typelib;

// Checks the control through its C++ members and through Invoke, which answers with a map: "error"
// is 0 on success, "value" holds the result and "description" the failure text. Tests that need a
// control build their own, so no state passes between them, and several never call Init. Child
// elements are reached through elementsOf and the decoder registry through
// cAudioEditorPrivate::of. Sizes are set and read in twips, at 15 to the pixel.
TEST(ErrorTextOut, GivesTheTextOfEachOwnCodeAndNothingElse) {
    cAudioEditor c;
    EXPECT_EQ(c.ErrorTextOut(-201),
              "component already playing, use the PlayStop function to stop playing.");
    EXPECT_EQ(c.ErrorTextOut(-202),
              "component already recording, use the RecordStop function to stop recording.");
    EXPECT_EQ(c.ErrorTextOut(-101), "Error opening file");
    EXPECT_EQ(c.ErrorTextOut(-102), "Not audio file");
    EXPECT_EQ(c.ErrorTextOut(0), "");
    EXPECT_EQ(c.ErrorTextOut(5), "");
}

TEST(GetSecondsAsTimeString, FormatsHoursMinutesSeconds) {
    cAudioEditor c;
    // Hours are neither padded nor wrapped at a day, so 360000 gives 100 hours. The largest count,
    // 2147483647, is 596523 hours (2147482800 s) and 847 s more, which is 14:07.
    const std::pair<int, const char*> cases[] = {
        {0, "0:00:00"},        {59, "0:00:59"},
        {61, "0:01:01"},       {3599, "0:59:59"},
        {3600, "1:00:00"},     {86399, "23:59:59"},
        {360000, "100:00:00"}, {std::numeric_limits<std::int32_t>::max(), "596523:14:07"}};
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(c.GetSecondsAsTimeString(seconds).toStdString(), text) << seconds;
}

TEST(GetSecondsAsTimeString, ANegativeCountIsAMinusSignBeforeItsMagnitude) {
    // Not field by field, where -5 would read "-1:59:-05".
    cAudioEditor c;
    // The magnitude of the lowest 32-bit value, 2147483648, does not fit in 32 signed bits, so
    // negating the argument in its own type would overflow. Its last 848 s read 14:08, one second
    // more than the positive limit.
    const std::pair<int, const char*> cases[] = {
        {-1, "-0:00:01"},        {-5, "-0:00:05"},
        {-59, "-0:00:59"},       {-60, "-0:01:00"},
        {-3600, "-1:00:00"},     {-3661, "-1:01:01"},
        {-360000, "-100:00:00"}, {std::numeric_limits<std::int32_t>::min(), "-596523:14:08"}};
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(c.GetSecondsAsTimeString(seconds).toStdString(), text) << seconds;
}

TEST(TypeLibrary, PublishesEveryMemberAndEventOnce) {
    std::set<std::int32_t> ids;
    for (const auto& m : members())
        EXPECT_TRUE(ids.insert(m.dispId).second) << m.name;
    // Counts distinct ids, so a property that is both read and written under one id counts once. A
    // member added to the library changes this number.
    EXPECT_EQ(ids.size(), 45u);
    // Lookup by a name in lower case and lookup by number must lead to the same entry.
    EXPECT_EQ(findMember("playstart")->dispId, 0x60030022);
    EXPECT_EQ(findMember(0x60030022)->params[0].defaultValue, -1);
    EXPECT_TRUE(findMember(0x60030022)->params[0].byRef);
    // Compared for equality, not as a bit test: the property can be written but not read.
    EXPECT_EQ(findMember("Destination")->kinds, DISPATCH_PROPERTYPUT);
    std::set<std::int32_t> eventIds;
    for (const auto& e : events())
        eventIds.insert(e.id);
    EXPECT_EQ(eventIds, (std::set<std::int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(findEvent(8)->name, "Err");
}

TEST(Invoke, CallsMembersByDispatchId) {
    cAudioEditor c;
    auto r = c.Invoke(dispid::ErrorTextOut, DISPATCH_METHOD, {-201});
    EXPECT_EQ(r["error"].toInt(), 0);
    EXPECT_EQ(r["value"].toString(), c.ErrorTextOut(-201));

    // A put takes the new value as its argument and leaves "value" invalid, since there is no
    // result to hand back; the get that follows shows the write took effect.
    r = c.Invoke(dispid::BackgroundColor, DISPATCH_PROPERTYPUT, {0xFF});
    EXPECT_EQ(r["error"].toInt(), 0);
    EXPECT_FALSE(r["value"].isValid());
    EXPECT_EQ(c.Invoke(dispid::BackgroundColor, DISPATCH_PROPERTYGET, {})["value"].toUInt(), 0xFFu);
}

TEST(Invoke, FailsAsACallWithANumberAndText) {
    cAudioEditor c;
    struct Case {
        std::int32_t dispId;
        int kind;
        QVariantList args;
        int error;
    };
    // Each row breaks one rule of the call. 1e12 is a number, so its type passes, but it lies
    // beyond the 32-bit limit of 2147483647 and reports overflow instead of a type mismatch.
    const Case cases[] = {
        {dispid::ErrorTextOut, DISPATCH_METHOD, {}, 449},       // argument missing
        {dispid::ErrorTextOut, DISPATCH_METHOD, {"x"}, 13},     // type mismatch
        {dispid::ErrorTextOut, DISPATCH_METHOD, {1, 2}, 450},   // too many
        {dispid::ErrorTextOut, DISPATCH_PROPERTYGET, {1}, 450}, // wrong kind
        {dispid::ErrorTextOut, DISPATCH_METHOD, {1e12}, 6},     // overflow
        {0x12345, DISPATCH_METHOD, {}, 438},                    // no such member
    };
    for (const auto& k : cases) {
        const auto r = c.Invoke(k.dispId, k.kind, k.args);
        EXPECT_EQ(r["error"].toInt(), k.error) << k.dispId;
        EXPECT_FALSE(r["description"].toString().isEmpty());
    }
}

TEST(Invoke, EveryPublishedMemberAnswersItsDispatchId) {
    // A fresh control, not initialised: calls may fail for reasons of their own (no
    // source, no file), but never because the member is missing.
    cAudioEditor c;
    for (const auto& m : members()) {
        // A member may allow several kinds of call, and one is picked: method first, then get,
        // then put. A property with both accessors is therefore read here, and only a write-only
        // one is written.
        const int kind = (m.kinds & DISPATCH_METHOD)        ? DISPATCH_METHOD
                         : (m.kinds & DISPATCH_PROPERTYGET) ? DISPATCH_PROPERTYGET
                                                            : DISPATCH_PROPERTYPUT;
        QVariantList args;
        for (const auto& p : m.params)
            args.push_back(p.type == VarType::String ? QVariant("") : QVariant(0));
        // A put needs a value even where the library lists no parameter for it.
        if (kind == DISPATCH_PROPERTYPUT && args.isEmpty())
            args.push_back(0);
        const auto r = c.Invoke(m.dispId, kind, args);
        EXPECT_NE(r["error"].toInt(), 438)
            << m.name << ": " << r["description"].toString().toStdString();
    }
}

TEST(Layout, HeightIsFixedAndWidthsFollowTheHost) {
    cAudioEditor c;
    c.setDrawStyle(cAudioEditor::StyleClassic);
    c.setSizeTwips(20000, 5000);
    EXPECT_EQ(c.widthTwips(), 20000);
    EXPECT_EQ(c.heightTwips(), 2605);
    // 2605 / 15 is 173.67, rounded up to 174 pixels.
    EXPECT_EQ(c.height(), 174); // 2605 twips
    auto& ui = elementsOf(c);
    for (auto* box : {ui.picMain, ui.picLeft, ui.picRight})
        EXPECT_EQ(box->Width(), 20000) << box->objectName().toStdString();
    EXPECT_EQ(ui.picLeftRangeMark->Width(), 735); // selection images keep their widths

    // Lets show() run its course, with the events it brings, without a window appearing on the
    // screen.
    c.setAttribute(Qt::WA_DontShowOnScreen);
    c.show();           // a shown control gets its resize at once
    // The host asks for 300 pixels of height, but only the width is taken: 400 pixels are 6000
    // twips.
    c.resize(400, 300); // a host sizing in pixels
    EXPECT_EQ(c.height(), 174);
    EXPECT_EQ(ui.picLeft->Width(), 6000);
}

TEST(Layout, ChildElementsStartAtTheirDesignSettings) {
    cAudioEditor c;
    c.setDrawStyle(cAudioEditor::StyleClassic);
    auto& ui = elementsOf(c);
    EXPECT_EQ(ui.picLeft->Height(), 1515);
    EXPECT_EQ(ui.picRight->Top(), 1200);
    // The control is never shown here, so isVisible() would be false for every child. isVisibleTo
    // tells whether the child would appear once the control does.
    EXPECT_FALSE(ui.picRight->isVisibleTo(&c));
    EXPECT_FALSE(ui.picLeftRange->isVisibleTo(&c));
    EXPECT_EQ(ui.picLeftRange->Top(), -240);
    EXPECT_EQ(ui.picLeftRangeMark->Left(), 600);
    // As a child of picLeftRange, the mark is positioned relative to it, so the Left of 600 above
    // is not measured from picLeft.
    EXPECT_EQ(ui.picLeftRangeMark->parentWidget(), ui.picLeftRange);
    EXPECT_FALSE(ui.Line1->Visible());
    EXPECT_EQ(ui.Line3->X1(), 360);
    EXPECT_FALSE(ui.tmSlider->Enabled());
    EXPECT_EQ(ui.tmSlider->Interval(), 100);
    // The high bit marks a system colour, with its index in the low byte (5 here, 13 below),
    // rather than an RGB value.
    EXPECT_EQ(c.BackgroundColor(), 0x80000005u);
    EXPECT_EQ(c.AmplitudeColor(), 0x8000000Du);
    EXPECT_EQ(c.SelectionColor(), 0x8000000Du);
    EXPECT_EQ(c.BorderStyle(), 0);
    EXPECT_EQ(ui.picMain->BorderStyle(), 0);
}

TEST(Layout, BorderStyleOneBordersPicMainAndARefusedValueStaysStored) {
    cAudioEditor c;
    c.setBorderStyle(1);
    EXPECT_EQ(elementsOf(c).picMain->BorderStyle(), 1);
    EXPECT_EQ(c.heightTwips(), 2605);
    // The error number 5 only happens to equal the value passed. The property keeps the refused 5
    // while picMain stays at the last accepted style, so the two differ afterwards.
    const auto r = c.Invoke(dispid::BorderStyle, DISPATCH_PROPERTYPUT, {5});
    EXPECT_EQ(r["error"].toInt(), 5);
    EXPECT_EQ(c.BorderStyle(), 5);
    EXPECT_EQ(elementsOf(c).picMain->BorderStyle(), 1);
    // Through Qt's property system, as a form sets it, the refusal cannot escape.
    EXPECT_TRUE(c.setProperty("BorderStyle", 7));
    EXPECT_EQ(c.BorderStyle(), 7);
    EXPECT_EQ(elementsOf(c).picMain->BorderStyle(), 1);
}

TEST(Plugin, QUiLoaderCreatesTheControlByClassName) {
    QUiLoader loader;
    // The path has to be added before the loader is asked for its widgets, or the class name is
    // unknown to it.
    loader.addPluginPath(SONKARA_PLUGIN_DIR);
    EXPECT_TRUE(loader.availableWidgets().contains("cAudioEditor"));
    // Created without a parent, so the pointer owns the widget.
    std::unique_ptr<QWidget> w(loader.createWidget("cAudioEditor", nullptr, "cAudioEditor1"));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->objectName(), "cAudioEditor1");
    QVariantMap reply;
    // The loader returns a plain QWidget, so Invoke is reached by name through the meta-object.
    // The direct connection runs it before invokeMethod returns, so reply is filled when it is
    // read.
    ASSERT_TRUE(QMetaObject::invokeMethod(
        w.get(), "Invoke", Qt::DirectConnection, Q_RETURN_ARG(QVariantMap, reply),
        Q_ARG(int, dispid::ErrorTextOut), Q_ARG(int, DISPATCH_METHOD),
        Q_ARG(QVariantList, {-201})));
    EXPECT_TRUE(reply["value"].toString().startsWith("component already playing"));
}

// A control that has not been initialised has played nothing: a host that asks first,
// to decide whether to stop, is told so, directly and by dispatch id.
TEST(Init, BeforeItNothingIsPlaying) {
    cAudioEditor c;
    EXPECT_FALSE(c.IsPlaying());
    EXPECT_TRUE(c.DonePlayQuery());
    // Compared as text, because an invalid result would also read as false through toBool, but
    // gives no "false" as a string.
    EXPECT_EQ(c.Invoke(dispid::IsPlaying, DISPATCH_METHOD, {})["value"].toString(), "false");
    EXPECT_EQ(c.Invoke(dispid::DonePlay, DISPATCH_METHOD, {})["value"].toString(), "true");
    ASSERT_EQ(c.Init(), 0);
    EXPECT_FALSE(c.IsPlaying());
    EXPECT_TRUE(c.DonePlayQuery());
}

// Init may run again and again (a host that starts over): the decoders are registered
// once, and the one WAV decoder still opens every file.
TEST(Init, RegistersTheDecodersOnceHoweverOftenItRuns) {
    test::TempDir dir;
    const std::string wav = dir.file("a.wav");
    test::writeFile(wav, test::pcmWav(1, 8000, 8, test::pattern(800)));
    cAudioEditor c;
    ASSERT_EQ(c.Init(), 0);
    // The reference is held across every DeInit and Init below, so the registry object has to
    // outlive them; only its contents are compared.
    const auto& registry = *cAudioEditorPrivate::of(c).registry;
    const std::int32_t registered = registry.DecoderCount();
    ASSERT_GE(registered, 1);
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(c.DeInit(), 0);
        ASSERT_EQ(c.Init(), 0);
    }
    EXPECT_EQ(registry.DecoderCount(), registered);
    // Opened after the last Init, to show that the repeated rounds left a decoder that still
    // works.
    EXPECT_EQ(c.OpenFile(QString::fromStdString(wav)), 0);
    EXPECT_NE(registry.CurrentSource(), nullptr);
}
