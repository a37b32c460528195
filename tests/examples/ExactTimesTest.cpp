// The example window with the real control: the times its labels show, and the stretch its
// save writes, are the selection's exact times, not whole seconds.
#include "tests/acm/SoxTool.h"
#include "tests/examples/RealForm.h"
#include "tests/support/Mouse.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

#include "Examples/CommonDialog.h"

#include <QLabel>
#include <QPushButton>

using namespace sonkara::test;

TEST_F(RealForm, TheLabelsShowTheExactTimesAndTheSaveWritesThem) {
    TempDir dir;
    // 2.4 s of 8 kHz 8-bit mono: 19200 frames, whole seconds would say 2.
    std::vector<std::uint8_t> sound(19200);
    for (std::size_t i = 0; i < sound.size(); ++i)
        sound[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    writeFile(dir.file("in.wav"), pcmWav(1, 8000, 8, sound));
    window->openWavFile(QString::fromStdString(dir.file("in.wav")));

    QWidget* pane = window->control()->findChild<QWidget*>("picLeft");
    ASSERT_NE(pane, nullptr);
    const double middle = pane->width() * 15 / 2.0;
    Mouse::down(pane, Qt::LeftButton, middle);
    Mouse::up(pane, Qt::LeftButton, middle);
    auto caption = [&](const char* name) { return child<QLabel>(name)->text(); };
    EXPECT_EQ(caption("lblTimeStart"), "1200 [0:00:01]");
    EXPECT_EQ(caption("lblTimeEnd"), "2400 [0:00:02]");
    EXPECT_EQ(caption("lblSelection"), "1200 [0:00:01]");
    EXPECT_EQ(caption("lblSamplesEnd"), "19199");

    const std::string out = dir.file("cut.wav");
    window->commonDialog().setAnswer(
        [&](auto, const auto&) { return std::optional<QString>(QString::fromStdString(out)); });
    child<QPushButton>("cmdSaveSelection")->click();
    // Exactly the frames the labels name, to the end.
    const std::size_t first = caption("lblSamplesStart").toULong();
    ASSERT_NEAR(double(first), 9600, 8);
    const auto saved = splitWav(readFile(out)).data;
    ASSERT_EQ(saved.size(), 19200u - first);
    EXPECT_TRUE(
        std::equal(saved.begin(), saved.end(), sound.begin() + static_cast<std::ptrdiff_t>(first)));
}
