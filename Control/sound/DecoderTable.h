#pragma once

namespace sonkara {

class cDecoderRegistry;

// Registers the decoders the control offers (its Init), one of each entry of the table
// in DecoderTable.cpp, in the order in which a file's extension is matched against them.
// A decoder for another kind of file is one more entry there and nothing else.
void AddDecoders(cDecoderRegistry& registry);

} // namespace sonkara
