// The script host's parser over arbitrary bytes: every line is read, every word turned
// into a value, and every string printed back and read again. Nothing may crash or read
// outside a buffer, and a printed string must read back as the same value.
#include "Tools/sonkara/ScriptParser.h"

#include <cstdint>
#include <cstdlib>

using sonkara::tools::ScriptLine;
using sonkara::tools::ScriptParser;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const QByteArray& text : input.split('\n')) {
        QString error;
        const auto line = ScriptParser::parse(text, error);
        if (!line)
            continue;
        for (const auto& word : line->words) {
            const auto v = ScriptParser::value(word);
            if (!v || !word.quoted)
                continue;
            // Printed as a call argument and read again, the string is the same.
            const auto again = ScriptParser::parse("M " + ScriptParser::format(*v).toUtf8(), error);
            if (!again || again->words.size() != 1 || !again->words[0].quoted ||
                again->words[0].text != word.text)
                std::abort();
        }
    }
    return 0;
}
