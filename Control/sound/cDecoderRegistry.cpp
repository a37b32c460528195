/*
 * Keeps the registered decoders in order and opens a file with the first one that both matches its
 * extension and accepts it. Both public open calls run through openSource and differ only in the
 * callback that hears of a failure. The decoder chosen there is kept as a plain pointer into the
 * owned list, and the Info_ getters read through it, so they need a current source first.
 */
#include "Control/sound/cDecoderRegistry.h"

#include "Control/sound/cSoundInf.h"
#include "Platform/base/RuntimeError.h"
#include "Platform/file/DirectoryQuery.h"

#include <algorithm>
#include <cctype>

namespace sonkara {

namespace {

std::string lowered(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 127 may be.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return text;
}

} // namespace

void cDecoderRegistry::AddDecoder(std::unique_ptr<cSoundSTRM> decoder) {
    // Refusing null here lets the search loops dereference each entry unchecked.
    if (!decoder)
        raise(RuntimeError::InvalidCall);
    Decoders.push_back(std::move(decoder));
}

cSoundSTRM& cDecoderRegistry::Decoder(std::int32_t index) const {
    if (index < 0 || index >= DecoderCount())
        raise(RuntimeError::InvalidCall);
    return *Decoders[static_cast<std::size_t>(index)];
}

std::string cDecoderRegistry::GetExtension(const std::string& fileName) {
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string::npos)
        return {};
    // A name ending in "." gives an empty text, since substr accepts a start equal to the length.
    return fileName.substr(dot + 1, 12);
}

cSoundSTRM* cDecoderRegistry::GetDecoderForFile(const std::string& fileName) const {
    return decoderFrom(0, fileName);
}

cSoundSTRM* cDecoderRegistry::decoderFrom(std::size_t first, const std::string& fileName) const {
    const std::string ext = lowered(GetExtension(fileName));
    for (std::size_t i = first; i < Decoders.size(); ++i) {
        std::string joined;
        for (const std::string& e : Decoders[i]->Extensions()) {
            if (!joined.empty())
                joined += ';';
            joined += e;
        }
        // This is a substring test on the joined list: with "wav;mp3", both "MP3" and "mp" match.
        if (lowered(joined).find(ext) != std::string::npos)
            return Decoders[i].get();
    }
    return nullptr;
}

std::int32_t cDecoderRegistry::openSource(const std::string& path, const ErrorCallback& report) {
    const auto fail = [&](std::int32_t result, const char* text) {
        if (report)
            report(1, text);
        return result;
    };
    if (!platform::FindNormalFile(path))
        return fail(1, kFileMissing); // the previous source stays as it was
    // Counted before the outcome is known, so a failed opening changes the number too.
    ++Opening_;
    // Closed before the search, because the same decoder object may be picked again for the new
    // file.
    if (CurrentSource_)
        CurrentSource_->CloseSource();
    CurrentSource_ = GetDecoderForFile(path);
    if (!CurrentSource_)
        return fail(2, kNoDecoder);
    if (CurrentSource_->OpenSource(path) == SOUND_OK)
        return 0;
    // The decoders after it that take the extension are tried in turn: a file the first
    // one refuses (a WAV file DecWAV cannot read) may be another's.
    for (std::size_t i = indexOf(CurrentSource_) + 1; i < Decoders.size(); ++i) {
        cSoundSTRM* next = decoderFrom(i, path);
        if (!next)
            break;
        if (next->OpenSource(path) == SOUND_OK) {
            CurrentSource_ = next;
            return 0;
        }
        // Skips to the decoder just refused, and ++i then passes it: if 0 and 2 match, i goes 1,
        // 2, 3.
        i = indexOf(next);
    }
    return fail(3, kCannotOpen); // the first decoder stays current, closed
}

std::size_t cDecoderRegistry::indexOf(const cSoundSTRM* decoder) const {
    for (std::size_t i = 0; i < Decoders.size(); ++i)
        if (Decoders[i].get() == decoder)
            return i;
    // Not found gives the list's size, one past the last valid index.
    return Decoders.size();
}

std::int32_t cDecoderRegistry::OpenFile(const std::string& strFile) {
    return openSource(strFile, onError_);
}

std::int32_t cDecoderRegistry::OpenPlaySource(const std::string& fileName) {
    return openSource(fileName, onPlayError_);
}

cSoundInf& cDecoderRegistry::currentInfo() const {
    if (!CurrentSource_)
        raise(RuntimeError::ObjectNotSet);
    return CurrentSource_->info();
}

std::int32_t cDecoderRegistry::Info_Bitrate() const {
    return currentInfo().Bitrate();
}

std::int32_t cDecoderRegistry::Info_BitsPerSample() const {
    return currentInfo().bitspersample();
}

std::int16_t cDecoderRegistry::Info_Channels() const {
    return currentInfo().channels();
}

std::int32_t cDecoderRegistry::Info_Samplerate() const {
    return currentInfo().samplerate();
}

double cDecoderRegistry::Info_Duration() const {
    // Duration() is in milliseconds; dividing by 1000.0 keeps the fraction, so 1500 gives 1.5.
    return currentInfo().Duration() / 1000.0;
}

} // namespace sonkara
