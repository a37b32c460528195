#pragma once

#include <QStringList>
#include <QUiLoader>
#include <QVariant>
#include <QWidget>
#include <map>

namespace sonkara::test {

// Stands in for the control on the example's form: answers late-bound calls the way the
// control does and records them, as "Name arg ..." for methods and "Name = value" for
// property writes. GetSecondsAsTimeString answers "<n>s" and is not recorded.
class FakeEditor final : public QWidget {
    Q_OBJECT
public:
    explicit FakeEditor(QWidget* parent) : QWidget(parent) {}

    QStringList calls;
    bool pausedAnswer = false;
    bool playingAnswer = true;
    // Raised by the named call, as the control raises Error inside a failing member.
    std::map<QString, std::pair<int, QString>> errorOn;

    Q_INVOKABLE QVariantMap Invoke(int dispId, int kind, const QVariantList& args) {
        static const std::map<int, QString> names = {
            {0x60030016, "IsPausedOut"},    {0x60030014, "PlayPause"},
            {0x60030015, "PlayUnPause"},    {0x6003001B, "Init"},
            {0x6003001C, "DeInit"},         {0x60030027, "GetSecondsAsTimeString"},
            {0x68030002, "SaveFrom"},       {0x68030001, "SaveLength"},
            {0x60030030, "OpenFile"},       {0x68030000, "Destination"},
            {0x60030032, "SaveSelection"},  {0x60030034, "OpenGraph"},
            {0x60030037, "StartPlay"},      {0x60030039, "StopPlay"},
            {0x6003003A, "ZoomIn"},         {0x6003003B, "ZoomRestore"},
            {0x60030028, "IsPlaying"},      {0x68030010, "SaveFromSample"},
            {0x68030011, "SaveSampleCount"}};
        const auto it = names.find(dispId);
        const QString name = it == names.end() ? QString::number(dispId, 16) : it->second;
        QVariantMap reply{{"error", 0}, {"args", args}};
        if (name == "GetSecondsAsTimeString") {
            reply["value"] = args.value(0).toString() + "s";
            return reply;
        }
        QString line = name;
        if (kind == 4)
            line += " =";
        else if (kind != 1)
            line += " kind " + QString::number(kind);
        for (const QVariant& a : args)
            line +=
                a.typeId() == QMetaType::QString ? " \"" + a.toString() + "\"" : " " + a.toString();
        calls << line;
        if (const auto e = errorOn.find(name); e != errorOn.end())
            emit Error(e->second.first, e->second.second);
        if (name == "IsPausedOut")
            reply["value"] = pausedAnswer;
        else if (name == "IsPlaying")
            reply["value"] = playingAnswer;
        else if (kind == 1)
            reply["value"] = 0;
        return reply;
    }
    Q_INVOKABLE QVariantList TypeInfo() const { return {}; }

signals:
    void FileInfo(int lSamples, int lBitsPerSec, int lChannels, int lTotalLength,
                  int lTotalSamples);
    void SelectedPosition(int lSamplesBeginning, int lSamplesEnd, int lTimeBeginning, int lTimeEnd);
    void Progress(int lPercent);
    void Done();
    void Aborted();
    void DonePlay();
    void Error(int lErrNum, const QString& sErrDescription);
    void Err(QString& FunctionName, int& ErrorNumber, QString& ErrorDecription);
};

// A form loader that puts a FakeEditor where the form has its cAudioEditor.
class FakeEditorLoader final : public QUiLoader {
public:
    FakeEditor* editor = nullptr;

    QWidget* createWidget(const QString& className, QWidget* parent, const QString& name) override {
        if (className != "cAudioEditor")
            return QUiLoader::createWidget(className, parent, name);
        editor = new FakeEditor(parent);
        editor->setObjectName(name);
        return editor;
    }
};

} // namespace sonkara::test
