// The ids the example calls by are the ones the control publishes under those names.
#include "Examples/DispatchIds.h"
#include "tests/examples/RealForm.h"

#include <QVariant>
#include <algorithm>

using namespace sonkara::example;
using sonkara::test::RealForm;

// Looks up each listed member in the type information the live control returns and compares its
// dispatch id and call kind with the constants in dispid, so that a renumbered member fails here
// instead of making the example call a different one.
TEST_F(RealForm, TheExamplesDispatchIdsMatchTheControlsTypeLibrary) {
    QVariantList info;
    ASSERT_TRUE(QMetaObject::invokeMethod(window->control(), "TypeInfo", Qt::DirectConnection,
                                          Q_RETURN_ARG(QVariantList, info)));
    // A member the example starts to call needs its own row; the constants are compared only
    // through this table.
    const struct {
        const char* name;
        std::int32_t id;
        int kind;
    } used[] = {{"IsPausedOut", dispid::IsPausedOut, dispid::Method},
                {"PlayPause", dispid::PlayPause, dispid::Method},
                {"PlayUnPause", dispid::PlayUnPause, dispid::Method},
                {"Init", dispid::Init, dispid::Method},
                {"DeInit", dispid::DeInit, dispid::Method},
                {"GetSecondsAsTimeString", dispid::GetSecondsAsTimeString, dispid::Method},
                {"SaveFrom", dispid::SaveFrom, dispid::PropertyPut},
                {"SaveLength", dispid::SaveLength, dispid::PropertyPut},
                {"OpenFile", dispid::OpenFile, dispid::Method},
                {"Destination", dispid::Destination, dispid::PropertyPut},
                {"SaveSelection", dispid::SaveSelection, dispid::Method},
                {"OpenGraph", dispid::OpenGraph, dispid::Method},
                {"StartPlay", dispid::StartPlay, dispid::Method},
                {"StopPlay", dispid::StopPlay, dispid::Method},
                {"ZoomIn", dispid::ZoomIn, dispid::Method},
                {"ZoomRestore", dispid::ZoomRestore, dispid::Method}};
    for (const auto& u : used) {
        const auto it = std::find_if(info.begin(), info.end(), [&](const QVariant& m) {
            return m.toMap()["name"].toString() == u.name;
        });
        // A missing name ends the test, because the next line dereferences the iterator.
        ASSERT_NE(it, info.end()) << u.name;
        EXPECT_EQ(it->toMap()["dispId"].toInt(), u.id) << u.name;
        // kinds is a bit mask: a member with several call kinds passes as long as the one the
        // example uses is set.
        EXPECT_TRUE(it->toMap()["kinds"].toInt() & u.kind) << u.name;
    }
}
