// The appearance properties as a host's form stores and restores them.
#include "Control/core/cAudioEditor.h"
#include "Control/core/cAudioEditorPrivate.h"
#include "Framework/OleColor.h"
#include "Platform/base/RuntimeError.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace sonkara;
using namespace sonkara::test;

// Follows the appearance properties out to a bag and back. WriteProperties stores only what
// differs from the defaults; ReadProperties leaves a missing property at its default and passes
// the others on to the child elements. A refused border style throws but stays stored, and each
// setter signals its property's name.
TEST(PersistedProperties, ANewControlStoresNothingAndRestoresWhatDiffers) {
    cAudioEditor fresh;
    EXPECT_TRUE(fresh.WriteProperties().isEmpty());

    cAudioEditor c;
    c.setBackgroundColor(fw::rgb(1, 2, 3));
    c.setSelectionColor(0x80000008u);
    c.setBorderStyle(1);
    const QVariantMap bag = c.WriteProperties();
    EXPECT_EQ(bag.size(), 3);
    // Red lies in the low byte: 1 + 2 * 256 + 3 * 65536 is 0x030201.
    EXPECT_EQ(bag["BackgroundColor"].toInt(), 0x030201);
    // Kept as a signed number, so a system colour, with its high bit set, is negative in the bag
    // and must come back unchanged.
    EXPECT_EQ(bag["SelectionColor"].toInt(), static_cast<qint32>(0x80000008u)); // 32-bit
    EXPECT_EQ(bag["BorderStyle"].toInt(), 1);

    cAudioEditor restored;
    restored.ReadProperties(bag);
    EXPECT_EQ(restored.BackgroundColor(), fw::rgb(1, 2, 3));
    EXPECT_EQ(restored.AmplitudeColor(), 0x8000000Du);
    EXPECT_EQ(restored.SelectionColor(), 0x80000008u);
    EXPECT_EQ(elementsOf(restored).picMain->BorderStyle(), 1);
    EXPECT_EQ(elementsOf(restored).picLeftRangeMark->BackColor(), 0x80000008u);
    EXPECT_EQ(restored.WriteProperties(), bag);
}

TEST(PersistedProperties, ABagWithOnlyARedAmplitudeDrawsARedWaveform) {
    TempDir dir;
    writeFile(dir.file("a.wav"), pcmWav(1, 8000, 16, std::vector<std::uint8_t>(2000)));
    cAudioEditor c;
    // 255 fills only the low byte, which is pure red.
    c.ReadProperties({{"AmplitudeColor", 255}});
    EXPECT_EQ(c.BackgroundColor(), 0x80000005u);
    EXPECT_EQ(c.SelectionColor(), 0x8000000Du);
    EXPECT_EQ(c.BorderStyle(), 0);
    ASSERT_EQ(c.OpenGraph(QString::fromStdString(dir.file("a.wav"))), 0);
    // Silence lies on the centre row, in both styles.
    const QImage& img = elementsOf(c).picLeft->image();
    EXPECT_EQ(img.pixel(20, img.height() / 2), qRgb(255, 0, 0));
}

TEST(PersistedProperties, ARefusedBorderStyleFailsTheReadButStaysStored) {
    cAudioEditor c;
    EXPECT_THROW(c.ReadProperties({{"BorderStyle", 5}}), RuntimeError);
    EXPECT_EQ(c.BorderStyle(), 5);
    EXPECT_EQ(c.WriteProperties()["BorderStyle"].toInt(), 5);
}

TEST(PersistedProperties, EveryWriteTellsTheHostWhichPropertyChanged) {
    cAudioEditor c;
    QSignalSpy spy(&c, &cAudioEditor::PropertyChanged);
    c.setAmplitudeColor(1);
    c.setBackgroundColor(2);
    c.setSelectionColor(3);
    // The style is already 0, yet the write is still signalled: the signal follows the write, not
    // a change of value.
    c.setBorderStyle(0);
    ASSERT_EQ(spy.count(), 4);
    EXPECT_EQ(spy[0][0].toString(), "AmplitudeColor");
    EXPECT_EQ(spy[3][0].toString(), "BorderStyle");
}
