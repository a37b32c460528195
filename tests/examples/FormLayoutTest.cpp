// What a person sees of the window: its elements at their places, captions, fonts and
// colours, as the real form with the real control lays them out.
#include "tests/examples/RealForm.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScreen>

using sonkara::test::RealForm;

namespace {

// Twips as the form's pixels (15 twips to a pixel).
constexpr int px(int twips) {
    // Integer division drops any remainder, so 735 twips give 49 pixels and 2605 give 173, not
    // 174.
    return twips / 15;
}

// One row of the design table. The position is relative to the named parent, as QWidget::pos()
// reports it, so an element inside a frame is not measured from the window's corner.
struct Placed {
    const char* name;
    const char* parent;
    int left, top, width, height; // twips; a width of 0: sized to its text
};

// Every element, from the window's design, in twips.
const Placed kElements[] = {
    {"Picture1", "frmMain", 0, 0, 9855, 855},
    {"lblTitleName", "Picture1", 120, 120, 0, 0},
    {"lblTitle", "Picture1", 120, 480, 0, 0},
    {"txtWavFile", "frmMain", 360, 1080, 7335, 375},
    {"cmdSelectPath", "frmMain", 7800, 1080, 615, 375},
    {"cmdRefresh", "frmMain", 360, 4200, 1215, 375},
    {"cmdPlay", "frmMain", 1800, 4200, 735, 375},
    {"cmdPause", "frmMain", 2520, 4200, 735, 375},
    {"cmdStop", "frmMain", 3240, 4200, 735, 375},
    {"cmdZoom", "frmMain", 4320, 4200, 855, 375},
    {"cmdRestore", "frmMain", 5160, 4200, 855, 375},
    {"cmdSaveSelection", "frmMain", 6120, 4200, 2415, 375},
    {"Frame1", "frmMain", 360, 4680, 3975, 2175},
    {"Frame2", "frmMain", 4440, 4680, 3975, 2175},
    {"lblStat", "frmMain", 360, 6960, 0, 0},
    {"ProgressBar1", "frmMain", 360, 7200, 8055, 375},
    {"l_lblInfoSamples", "Frame1", 240, 360, 1440, 195},
    {"Label1", "Frame1", 1680, 360, 255, 195},
    {"lblInfoSamples", "Frame1", 2280, 360, 0, 0},
    {"l_lblInfoBits", "Frame1", 240, 720, 1440, 195},
    {"Label3", "Frame1", 1680, 720, 255, 195},
    {"lblInfoBits", "Frame1", 2280, 720, 0, 0},
    {"l_lblInfoChannels", "Frame1", 240, 1080, 1440, 195},
    {"Label5", "Frame1", 1680, 1080, 255, 195},
    {"lblInfoChannels", "Frame1", 2280, 1080, 0, 0},
    {"l_lblNumOfSamples", "Frame1", 240, 1440, 1440, 195},
    {"Label7", "Frame1", 1680, 1440, 255, 195},
    {"lblNumOfSamples", "Frame1", 2280, 1440, 0, 0},
    {"l_lblLength", "Frame1", 240, 1800, 1440, 195},
    {"Label9", "Frame1", 1680, 1800, 255, 195},
    {"lblLength", "Frame1", 2280, 1800, 0, 0},
    {"Label6", "Frame2", 360, 360, 1440, 195},
    {"Label4", "Frame2", 1800, 360, 255, 195},
    {"lblSamplesStart", "Frame2", 2400, 360, 0, 0},
    {"Label11", "Frame2", 360, 720, 1440, 195},
    {"Label10", "Frame2", 1800, 720, 255, 195},
    {"lblSamplesEnd", "Frame2", 2400, 720, 0, 0},
    {"Label14", "Frame2", 360, 1080, 1440, 195},
    {"Label13", "Frame2", 1800, 1080, 255, 195},
    {"lblTimeStart", "Frame2", 2400, 1080, 0, 0},
    {"l_lblTimeEnd", "Frame2", 360, 1440, 1440, 195},
    {"Label17", "Frame2", 1800, 1440, 255, 195},
    {"lblTimeEnd", "Frame2", 2400, 1440, 0, 0},
    {"Label12", "Frame2", 360, 1800, 1440, 195},
    {"Label8", "Frame2", 1800, 1800, 255, 195},
    {"lblSelection", "Frame2", 2400, 1800, 0, 0},
};

// Returns the text as stored, with the & that marks an access key still in it. A widget of another
// kind, or null, gives an empty string.
QString textOf(QWidget* w) {
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    if (auto* g = qobject_cast<QGroupBox*>(w))
        return g->title();
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    return {};
}

} // namespace

TEST_F(RealForm, TheWindowIsResizableTitledAndCentred) {
    EXPECT_EQ(window->windowTitle(), "Sonkara Example");
    // 8745 by 8460 twips are 583 by 564 pixels.
    EXPECT_EQ(window->size(), QSize(px(8745), px(8460)));
    // A window of fixed size has equal minimum and maximum sizes, so any difference between them
    // means it can be resized.
    EXPECT_NE(window->minimumSize(), window->maximumSize()) << "resizable";
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);

    window->centreOnScreen();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Halving an odd width or height loses half a pixel, so the centres may differ by one.
    EXPECT_LE(std::abs(window->geometry().center().x() - area.center().x()), 1);
    EXPECT_LE(std::abs(window->geometry().center().y() - area.center().y()), 1);
}

TEST_F(RealForm, ElementsSitAtTheirPlacesInTheirParents) {
    for (const Placed& e : kElements) {
        QWidget* w = child(e.name);
        if (!w)
            continue;
        // The parent is checked along with the position because pos() only has a meaning relative
        // to it. For cmdPlay the row gives the point (120, 280) in frmMain and a size of 49 by 25.
        EXPECT_EQ(w->parentWidget()->objectName(), e.parent) << e.name;
        EXPECT_EQ(w->pos(), QPoint(px(e.left), px(e.top))) << e.name;
        if (e.width > 0) {
            EXPECT_EQ(w->size(), QSize(px(e.width), px(e.height))) << e.name;
        } else {
            // The width of such a label depends on the font and its current text, so the table
            // cannot give a number, and the label's own size hint is the measure.
            EXPECT_EQ(w->size(), w->sizeHint()) << e.name << " is sized to its text";
        }
    }
}

TEST_F(RealForm, TheControlSitsOnTheFormAtItsDesignPlace) {
    QWidget* control = child("cAudioEditor1");
    ASSERT_NE(control, nullptr);
    // The class name tells the real control from a substitute: a FakeEditor would report its own
    // class here.
    EXPECT_STREQ(control->metaObject()->className(), "cAudioEditor");
    EXPECT_EQ(control->pos(), QPoint(px(360), px(1560)));
    EXPECT_EQ(control->width(), px(8055));
    // The control keeps its own fixed height of 2605 twips.
    EXPECT_EQ(control->height(), 174);
}

// The & stands before the letter of the access key, so "P&lay" answers to Alt+L. These letters
// have to match the shortcuts that FormCalls tests.
TEST_F(RealForm, CaptionsAreTheDesignTexts) {
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"lblTitleName", "Sonkara"},
        {"lblTitle", "A waveform editor control for Qt applications: show, play and cut parts of "
                     "WAV files."},
        {"txtWavFile", ""},
        {"cmdSelectPath", "..."},
        {"cmdRefresh", "Refresh"},
        {"cmdPlay", "P&lay"},
        {"cmdPause", "Pa&use"},
        {"cmdStop", "&Stop"},
        {"cmdZoom", "&Zoom"},
        {"cmdRestore", "&Restore"},
        {"cmdSaveSelection", "Save Selection"},
        {"Frame1", "File Information"},
        {"Frame2", "Selection Position"},
        {"lblStat", "Ready."},
        // The rate is the rate; value labels are empty until there is a value.
        {"l_lblInfoSamples", "Sample rate"},
        {"lblInfoSamples", ""},
        {"l_lblInfoBits", "Info Bits"},
        {"lblInfoBits", ""},
        {"l_lblInfoChannels", "Info Channels"},
        {"lblInfoChannels", ""},
        {"l_lblNumOfSamples", "Num Of Samples"},
        {"lblNumOfSamples", ""},
        {"l_lblLength", "Length"},
        {"lblLength", ""},
        {"Label6", "Samples Start"},
        {"lblSamplesStart", ""},
        {"Label11", "Samples End"},
        {"lblSamplesEnd", ""},
        {"Label14", "Time Start"},
        {"lblTimeStart", ""},
        {"l_lblTimeEnd", "Time End"},
        {"lblTimeEnd", ""},
        {"Label12", "Selection"},
        {"lblSelection", ""},
    };
    for (const auto& c : cases) {
        if (QWidget* w = child(c.name)) {
            EXPECT_EQ(textOf(w), c.text) << c.name;
        }
    }
    // The separators between a row's caption and its value: five in Frame1 and five in Frame2.
    for (const char* dash : {"Label1", "Label3", "Label5", "Label7", "Label9", "Label4", "Label10",
                             "Label13", "Label17", "Label8"}) {
        if (QWidget* w = child(dash)) {
            EXPECT_EQ(textOf(w), "-") << dash;
        }
    }
    EXPECT_EQ(child("cmdSelectPath")->toolTip(), "Select a wav file.");
}

TEST_F(RealForm, NoCaptionIsCutOff) {
    for (QLabel* label : window->findChildren<QLabel*>())
        EXPECT_GE(label->width(), label->sizeHint().width()) << label->objectName().toStdString();
    // The measured text still includes the &, which is not drawn, so buttons with an access key
    // need slightly more room here than their visible caption takes.
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
        EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text()))
            << button->objectName().toStdString();
}

TEST_F(RealForm, FontsAreTahomaAndTheTitleIsLargeAndBold) {
    const QFont form = child("frmMain")->font();
    EXPECT_EQ(form.family(), "Tahoma");
    // The size is fractional, so it is read with pointSizeF(); pointSize() returns a whole number
    // and could not show the quarter point.
    EXPECT_DOUBLE_EQ(form.pointSizeF(), 8.25);
    EXPECT_EQ(child("cmdPlay")->font().pointSizeF(), 8.25) << "the window's font applies";
    const QFont title = child("lblTitleName")->font();
    EXPECT_EQ(title.family(), "Tahoma");
    EXPECT_EQ(title.pointSize(), 12);
    EXPECT_TRUE(title.bold());
}

TEST_F(RealForm, TheProgressBarRunsFromZeroToHundred) {
    auto* bar = child<QProgressBar>("ProgressBar1");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 100);
    // A new QProgressBar starts at -1, not 0, so this value has to be set by the form or the
    // window.
    EXPECT_EQ(bar->value(), 0);
}

TEST_F(RealForm, TheTitleBandIsDarkGreyWithWhiteText) {
    window->show();
    const QImage shot = window->grab().toImage();
    // Equal sizes mean one image pixel for each window pixel. On a scaled display the image would
    // be larger and the points below would hit other places.
    ASSERT_EQ(shot.size(), window->size());
    // Beside the texts, and at the band's right end where the window clips it.
    for (const QPoint p :
         {QPoint(px(7000), px(240)), QPoint(shot.width() - 1, 0), QPoint(0, px(855) - 1)})
        EXPECT_EQ(shot.pixelColor(p), QColor(63, 63, 63)) << p.x() << "," << p.y();
    // 855 twips are 57 pixels, so the band fills rows 0 to 56 and row 57 is the first one below
    // it. Picture1 is 657 pixels wide, more than the window's 583, which is why the band reaches
    // the right edge.
    EXPECT_NE(shot.pixelColor(0, px(855)), QColor(63, 63, 63)) << "the band ends at 855 twips";

    // The brightest pixel of each title label is white text on the band.
    for (const char* name : {"lblTitleName", "lblTitle"}) {
        QWidget* label = child(name);
        // The labels are children of Picture1, so their position is mapped to the window, whose
        // coordinates the image uses. QRect's bottom() and right() are the last pixels inside,
        // hence the <= in both loops.
        const QRect r(label->mapTo(window.get(), QPoint(0, 0)), label->size());
        int brightest = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                brightest = std::max(brightest, QColor(shot.pixel(x, y)).lightness());
        // The band's grey has a lightness of 63, so only the text can come near 250. The limit
        // lies below 255 because smoothed edges may leave thin strokes slightly darker than pure
        // white.
        EXPECT_GE(brightest, 250) << name;
    }
}

TEST_F(RealForm, AWiderWindowWidensTheControlAndAShorterOneScrolls) {
    window->show();
    QWidget* control = child("cAudioEditor1");
    window->resize(px(8745) + 200, px(8460) + 100);
    // Layouts react to a resize through events, so these must be processed before any geometry is
    // read.
    QCoreApplication::processEvents();
    EXPECT_EQ(control->width(), px(8055) + 200);
    EXPECT_EQ(control->pos(), QPoint(px(360), px(1560)));
    EXPECT_EQ(child("txtWavFile")->width(), px(7335) + 200);
    // The button keeps its width and moves right by the full 200 pixels, while the path box to its
    // left takes up the extra width.
    EXPECT_EQ(child("cmdSelectPath")->x(), px(7800) + 200);
    EXPECT_EQ(child("ProgressBar1")->width(), px(8055) + 200);
    // Below the control everything keeps its distance from it.
    EXPECT_EQ(child("cmdPlay")->y() - (control->y() + control->height()),
              px(4200) - (px(1560) + 174));
    // Smaller than the design: nothing shrinks, the content scrolls.
    window->resize(px(8745), 300);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->height(), 300);
    EXPECT_EQ(control->width(), px(8055));
    // frmMain is the content within the window. It keeps its 564 pixels in a window 300 high, and
    // the rest is reached by scrolling.
    EXPECT_EQ(child("frmMain")->height(), px(8460));
}
