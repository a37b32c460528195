// The control on forms: Designer's view of its class and properties, a form saved the way
// Designer saves it reloaded through the plugin, and a form Qt Designer 6 saved compiled
// with uic into this program, which links libSonkara.so and not the plugin.
#include "cAudioEditor.h"
#include "ui_DesignerForm.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFormBuilder>
#include <QMetaEnum>
#include <QUiLoader>
#include <gtest/gtest.h>
#include <memory>

namespace {

std::unique_ptr<QUiLoader> pluginLoader() {
    auto loader = std::make_unique<QUiLoader>();
    loader->clearPluginPaths();
    loader->addPluginPath(QCoreApplication::applicationDirPath() + "/designer");
    return loader;
}

struct Expected {
    uint background, amplitude, selection;
    int border;
    int draw = 1; // StylePeaks, where the form does not store it
};

void expectControl(QWidget* w, const Expected& e) {
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w->metaObject()->className(), "cAudioEditor");
    EXPECT_EQ(w->property("BackgroundColor").toUInt(), e.background);
    EXPECT_EQ(w->property("AmplitudeColor").toUInt(), e.amplitude);
    EXPECT_EQ(w->property("SelectionColor").toUInt(), e.selection);
    EXPECT_EQ(w->property("BorderStyle").toInt(), e.border);
    EXPECT_EQ(w->property("DrawStyle").toInt(), e.draw);
    // The form's values reach the control, not only its property system.
    QVariantMap bag;
    QMetaObject::invokeMethod(w, "WriteProperties", Qt::DirectConnection,
                              Q_RETURN_ARG(QVariantMap, bag));
    EXPECT_EQ(bag.value("BorderStyle", 0).toInt(), e.border);
    EXPECT_EQ(bag.value("DrawStyle", 1).toInt(), e.draw);
    EXPECT_EQ(static_cast<uint>(bag.value("AmplitudeColor", int(0x8000000D)).toInt()), e.amplitude);
}

} // namespace

TEST(Designer, ThePluginNamesTheClassTheControlReportsAndTheHeaderHostsInclude) {
    const auto loader = pluginLoader();
    EXPECT_TRUE(loader->availableWidgets().contains("cAudioEditor"));
    std::unique_ptr<QWidget> w(loader->createWidget("cAudioEditor"));
    ASSERT_TRUE(w);
    EXPECT_STREQ(w->metaObject()->className(), "cAudioEditor");
    EXPECT_NE(qobject_cast<cAudioEditor*>(w.get()), nullptr)
        << "the plugin creates the class this program links";
}

TEST(Designer, BorderStyleIsAnEnumerationOfItsTwoStyles) {
    const QMetaObject& mo = cAudioEditor::staticMetaObject;
    const QMetaProperty p = mo.property(mo.indexOfProperty("BorderStyle"));
    ASSERT_TRUE(p.isValid());
    EXPECT_TRUE(p.isEnumType());
    const QMetaEnum e = p.enumerator();
    ASSERT_EQ(e.keyCount(), 2);
    EXPECT_STREQ(e.valueToKey(0), "StyleNone");
    EXPECT_STREQ(e.valueToKey(1), "StyleFixed");
    // Colours stay the OLE numbers the control stores.
    EXPECT_EQ(mo.property(mo.indexOfProperty("AmplitudeColor")).metaType(),
              QMetaType::fromType<uint>());
}

TEST(Designer, DrawStyleIsAnEnumerationOfItsTwoStyles) {
    const QMetaObject& mo = cAudioEditor::staticMetaObject;
    const QMetaProperty p = mo.property(mo.indexOfProperty("DrawStyle"));
    ASSERT_TRUE(p.isValid());
    ASSERT_TRUE(p.isEnumType());
    const QMetaEnum e = p.enumerator();
    ASSERT_EQ(e.keyCount(), 2);
    EXPECT_STREQ(e.valueToKey(0), "StyleClassic");
    EXPECT_STREQ(e.valueToKey(1), "StylePeaks");
}

TEST(Designer, AFormSavedWithTheControlReloadsWithItsClassAndValues) {
    const auto loader = pluginLoader();
    QWidget form;
    form.setObjectName("Form");
    QWidget* c = loader->createWidget("cAudioEditor", &form, "cAudioEditor1");
    ASSERT_NE(c, nullptr);
    // QFormBuilder (Qt 6.4) writes no value of an enumeration-typed property of a custom
    // class, so BorderStyle stays at its default here; Designer itself writes it by name
    // (the next test's form).
    const Expected e{0x80000008u, 0x000000FFu, 0x0000FF00u, 0};
    c->setProperty("BackgroundColor", e.background);
    c->setProperty("AmplitudeColor", e.amplitude);
    c->setProperty("SelectionColor", e.selection);
    QBuffer ui;
    ui.open(QIODevice::WriteOnly);
    QFormBuilder().save(&ui, &form);
    ui.close();
    const QByteArray xml = ui.data();
    EXPECT_TRUE(xml.contains("class=\"cAudioEditor\"")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("<UInt>2147483656</UInt>")) << "colours as their OLE numbers";

    ui.open(QIODevice::ReadOnly);
    std::unique_ptr<QWidget> back(loader->load(&ui));
    ASSERT_TRUE(back) << loader->errorString().toStdString();
    expectControl(back->findChild<QWidget*>("cAudioEditor1"), e);
}

TEST(Designer, AFormQtDesignerSavedLoadsAtRunTimeAndCompiledWithUic) {
    const Expected e{0x80000005u, 255u, 0x8000000Du, 1, 0};
    // Through the plugin, as the example loads its window.
    QFile file(SONKARA_DESIGNER_FORM);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto loader = pluginLoader();
    std::unique_ptr<QWidget> loaded(loader->load(&file));
    ASSERT_TRUE(loaded) << loader->errorString().toStdString();
    expectControl(loaded->findChild<QWidget*>("cAudioEditor1"), e);

    // Compiled: uic's code creates the control itself and sets the stored values.
    QWidget form;
    Ui::Form compiled;
    compiled.setupUi(&form);
    expectControl(compiled.cAudioEditor1, e);
    EXPECT_EQ(compiled.cAudioEditor1->BorderStyle(), 1);
    EXPECT_EQ(compiled.cAudioEditor1->Init(), 0);
    EXPECT_EQ(compiled.cAudioEditor1->ErrorTextOut(-101), "Error opening file");
    EXPECT_EQ(compiled.cAudioEditor1->DeInit(), 0);
}
