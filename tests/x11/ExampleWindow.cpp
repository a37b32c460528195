/*
 * Runs GUI tests against a shown window: it synthesises a WAV file, loads the form through the
 * plugin's loader and waits until the window is active. Tests then steer it with X input and read
 * results back three ways: label captions, late-bound calls on the control, and screen grabs
 * searched for columns in palette colours. Column positions found in device pixels are divided by
 * the screen's ratio, so they compare directly with the logical positions used for input.
 */
#include "tests/x11/ExampleWindow.h"

#include "Examples/CaptionText.h"
#include "Tools/hosting/PluginLoader.h"
#include "tests/support/WavBuilder.h"

#include <QApplication>
#include <QTest>
#include <cmath>

namespace sonkara::test {

void ExampleWindow::SetUp() {
    ASSERT_TRUE(input.connected()) << "no X server at DISPLAY";
    // A decaying 220 Hz tone at a quarter of full scale: the waveform fills a band in
    // the middle of each pane and leaves its top and bottom rows clear.
    std::vector<std::int16_t> samples(2 * kFrames);
    // Both channels get the same value, so the two lanes should draw alike. The decay takes the
    // peak from 8000 to about 1840 at the last frame.
    for (int i = 0; i < kFrames; ++i) {
        const double v = 8000 * std::exp(-i / 90000.0) * std::sin(i * 2 * M_PI * 220 / 44100);
        samples[2 * i] = samples[2 * i + 1] = static_cast<std::int16_t>(v);
    }
    tone = dir.file("tone.wav");
    writeFile(tone, pcmWav(2, 44100, 16, le16(samples)));

    loader = hosting::pluginLoader();
    QString error;
    window = example::frmMain::load(*loader, &error);
    ASSERT_TRUE(window) << error.toStdString();
    window->centreOnScreen();
    window->show();
    window->activateWindow();
    // Exposure comes first because the screen grabs need a painted window; activation matters
    // because faked keys go to whichever window has the focus.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // SONKARA_X11_STYLE=classic runs the tests in StyleClassic (the default is StylePeaks).
    if (qEnvironmentVariable("SONKARA_X11_STYLE") == QLatin1String("classic"))
        call("DrawStyle", {0}, 4);
    RealInput::settle(100);
}

void ExampleWindow::TearDown() {
    // SONKARA_X11_SHOTS=DIR keeps each test's last screen, to look at.
    const QString shots = qEnvironmentVariable("SONKARA_X11_SHOTS");
    // A failed assertion in SetUp still leads here, so the window may be null. The grab has to
    // happen before the window closes.
    if (!shots.isEmpty() && window) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const QString name = QString("%1.%2@%3.png")
                                 .arg(info->test_suite_name(), info->name())
                                 .arg(RealInput::ratio())
                                 .replace('/', '_');
        RealInput::screen().copy(RealInput::deviceRect(window.get())).save(shots + "/" + name);
    }
    if (window)
        window->close();
    window.reset();
    RealInput::settle(50);
}

QWidget* ExampleWindow::widget(const char* name) const {
    auto* w = window->findChild<QWidget*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
}

QString ExampleWindow::caption(const char* name) const {
    auto* l = window->findChild<QLabel*>(name);
    return l ? l->text() : QString();
}

std::optional<long> ExampleWindow::number(const char* name) const {
    const QString text = caption(name);
    // Where no leading number is found, the whole caption must parse as an integer; otherwise the
    // result is nullopt.
    if (auto n = example::leadingNumber(text))
        return *n;
    bool ok = false;
    const long n = text.toLong(&ok);
    return ok ? std::optional<long>(n) : std::nullopt;
}

// Looks the name up in the control's TypeInfo list and invokes the first match by its dispId.
// Direct connections make both replies available on return. A reported error is a non-fatal
// failure, and an unknown name also yields an invalid QVariant, which reads as 0 or false.
QVariant ExampleWindow::call(const char* member, const QVariantList& args, int kind) {
    QVariantList info;
    QMetaObject::invokeMethod(window->control(), "TypeInfo", Qt::DirectConnection,
                              Q_RETURN_ARG(QVariantList, info));
    for (const QVariant& m : info) {
        if (m.toMap()["name"].toString() != member)
            continue;
        QVariantMap reply;
        QMetaObject::invokeMethod(
            window->control(), "Invoke", Qt::DirectConnection, Q_RETURN_ARG(QVariantMap, reply),
            Q_ARG(int, m.toMap()["dispId"].toInt()), Q_ARG(int, kind), Q_ARG(QVariantList, args));
        EXPECT_EQ(reply.value("error").toInt(), 0) << member;
        return reply.value("value");
    }
    ADD_FAILURE() << member << " is not in the type library";
    return {};
}

void ExampleWindow::openTone() {
    window->openWavFile(QString::fromStdString(tone));
    // Checked straight after the call, so the file must be loaded by the time openWavFile returns.
    // A failure leaves only this helper; the calling test runs on.
    ASSERT_EQ(caption("lblNumOfSamples"), QString::number(kFrames));
    RealInput::settle(50);
}

void ExampleWindow::select(double from, double to) {
    input.drag(pane(), {from, 50}, {to, 50}, 1, 8);
}

namespace {

// Columns of `rect` in `shot` where most pixels match `wanted`.
std::vector<bool> columnsOf(const QImage& shot, const QRect& rect,
                            const std::function<bool(QRgb)>& wanted) {
    std::vector<bool> out(std::max(0, rect.width()));
    for (int c = 0; c < rect.width(); ++c) {
        int hits = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            hits += wanted(shot.pixel(rect.left() + c, y)) ? 1 : 0;
        // Sixty percent is enough: in a lane 100 pixels high, 60 matching rows count, so the
        // waveform drawn across the middle does not hide a highlight or cursor.
        out[c] = hits * 10 >= rect.height() * 6;
    }
    return out;
}

} // namespace

std::optional<std::pair<double, double>> ExampleWindow::highlightOnScreen() const {
    return highlightOnScreen(pane());
}

std::optional<std::pair<double, double>>
ExampleWindow::highlightOnScreen(const QWidget* lane) const {
    const QImage shot = RealInput::screen();
    const QRect r = RealInput::deviceRect(lane);
    const QRgb highlight = QApplication::palette().color(QPalette::Highlight).rgb();
    const auto cols = columnsOf(shot, r, [&](QRgb p) { return p == highlight; });
    // Only the outermost matching columns count; gaps between them are ignored.
    int first = -1, last = -1;
    for (int c = 0; c < int(cols.size()); ++c)
        if (cols[c]) {
            if (first < 0)
                first = c;
            last = c;
        }
    if (first < 0)
        return std::nullopt;
    // The end is exclusive, hence the added one: device columns 200 to 599 at ratio 2 give 100 and
    // 300, and a single column still has a width.
    return std::pair{first / RealInput::ratio(), (last + 1) / RealInput::ratio()};
}

std::optional<double> ExampleWindow::cursorOnScreen() const {
    const QImage shot = RealInput::screen();
    const QRect r = RealInput::deviceRect(pane());
    const QRgb text = QApplication::palette().color(QPalette::WindowText).rgb();
    const auto cols = columnsOf(shot, r, [&](QRgb p) { return p == text; });
    for (int c = 0; c < int(cols.size()); ++c)
        if (cols[c])
            return c / RealInput::ratio();
    return std::nullopt;
}

void ExampleWindow::expectTimeNear(const char* label, double paneX) const {
    const auto ms = number(label);
    ASSERT_TRUE(ms) << label << " reads " << caption(label).toStdString();
    // At 15 twips a pixel the pane is 537 pixels wide for 3000 ms, so x = 100 stands for about
    // 558.7 ms. One pixel is about 5.6 ms, and the extra 1 allows for rounding to whole
    // milliseconds.
    const double want = 3000.0 * paneX * 15 / kPaneTwips;
    const double onePixel = 3000.0 * 15 / kPaneTwips;
    EXPECT_NEAR(double(*ms), want, onePixel + 1) << label << " at pane x " << paneX;
}

} // namespace sonkara::test
