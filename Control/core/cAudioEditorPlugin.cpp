/*
 * Creates the control for a form and supplies the XML from which Designer makes a new one.
 */
#include "Control/core/cAudioEditorPlugin.h"

#include "Control/core/cAudioEditor.h"

namespace sonkara {

QWidget* cAudioEditorPlugin::createWidget(QWidget* parent) {
    // A non-null parent owns the control and deletes it.
    return new cAudioEditor(parent);
}

QString cAudioEditorPlugin::domXml() const {
    return R"(<ui language="c++">
 <widget class="cAudioEditor" name="cAudioEditor1">
  <property name="geometry"><rect><x>0</x><y>0</y><width>537</width><height>174</height></rect></property>
 </widget>
</ui>)";
}

} // namespace sonkara
