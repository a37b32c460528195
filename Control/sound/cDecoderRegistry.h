#pragma once

#include "Control/sound/cSoundSTRM.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sonkara {

// The control's decoder list and its current source. Decoders are picked by the file
// name's extension; the current source is the registered decoder object itself, so one
// decoder serves every file in turn. The list only grows.
class cDecoderRegistry final {
public:
    // Receives every failure of a source opening: number 1 and one of the texts below.
    using ErrorCallback = std::function<void(std::int32_t lErrNum, const std::string& text)>;

    static constexpr const char* kFileMissing = "File doen't exist";
    static constexpr const char* kNoDecoder = "Format not supported";
    static constexpr const char* kCannotOpen = "Could not open file";

    cDecoderRegistry() = default;
    cDecoderRegistry(const cDecoderRegistry&) = delete;
    cDecoderRegistry& operator=(const cDecoderRegistry&) = delete;

    // The control's Error event (OpenFile) and Err event with FunctionName "" (the play
    // command's OpenPlaySource).
    void setErrorCallback(ErrorCallback callback) { onError_ = std::move(callback); }
    void setPlayErrorCallback(ErrorCallback callback) { onPlayError_ = std::move(callback); }

    void AddDecoder(std::unique_ptr<cSoundSTRM> decoder);
    std::int32_t DecoderCount() const { return static_cast<std::int32_t>(Decoders.size()); }
    // Decoders[index], 0 <= index < DecoderCount().
    cSoundSTRM& Decoder(std::int32_t index) const;

    cSoundSTRM* CurrentSource() const { return CurrentSource_; }
    // Drops the current source without closing it (DeInit).
    void ClearCurrentSource() {
        CurrentSource_ = nullptr;
        ++Opening_;
    }
    // Counts every change of the current source: each OpenFile, each play source opened
    // (when the file exists) and each drop.
    std::uint64_t Opening() const { return Opening_; }

    // The text after the last "." anywhere in the path, at most 12 characters.
    static std::string GetExtension(const std::string& fileName);
    // The first decoder whose ";"-joined extension list contains the extension, ignoring
    // case; an empty extension matches any list.
    cSoundSTRM* GetDecoderForFile(const std::string& fileName) const;

    // 0 open as the current source, 1 no such normal file, 2 no decoder for it, 3 no
    // decoder for it could open it (each one whose extensions match is tried in order,
    // and the first stays current, closed); every failure is reported through the error
    // callback.
    std::int32_t OpenFile(const std::string& strFile);
    // The same for the play command, reported through the play error callback.
    std::int32_t OpenPlaySource(const std::string& fileName);

    // Facts of the current source; a RuntimeError when there is none.
    std::int32_t Info_Bitrate() const;
    std::int32_t Info_BitsPerSample() const;
    std::int16_t Info_Channels() const;
    std::int32_t Info_Samplerate() const;
    double Info_Duration() const; // seconds

private:
    std::int32_t openSource(const std::string& path, const ErrorCallback& report);
    // GetDecoderForFile from Decoders[first] on.
    cSoundSTRM* decoderFrom(std::size_t first, const std::string& fileName) const;
    std::size_t indexOf(const cSoundSTRM* decoder) const;
    cSoundInf& currentInfo() const;

    std::vector<std::unique_ptr<cSoundSTRM>> Decoders;
    cSoundSTRM* CurrentSource_ = nullptr;
    std::uint64_t Opening_ = 0;
    ErrorCallback onError_;
    ErrorCallback onPlayError_;
};

} // namespace sonkara
