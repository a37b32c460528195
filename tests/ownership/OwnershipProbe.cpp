// A subsystem written as the control's subsystems are: it is handed the editor and its own
// part of the state record. What it does in allowed() compiles; each case below writes
// another owner's state and must be refused by the compiler, with the diagnostic that
// follows "refused:" (GCC's wording, then Clang's).
#include "Control/model/IEditor.h"

namespace sonkara::probe {

class cGraphLike final {
public:
    cGraphLike(IEditor& editor, GraphState& graph) : ed_(editor), graph_(graph) {}

    void allowed() {
        graph_.GraphLoaded = true;                        // its own part
        graph_.GraphSampleCount = ed_.state().PlayFromMs; // another's, read
        const SelectionState& selection = ed_.state();    // another's part, read
        graph_.GraphSeconds = selection.SelEndMs;
        ed_.selectFromStart(graph_.GraphSampleCount, 0); // asking the owner
    }

    void forbidden() {
        // Each case and its diagnostic stay on one line.
        // clang-format off
#if defined(PROBE_WRITES_SELECTION) // refused: member '[^']*PlayFromMs' in read-only object|returns a const value
        ed_.state().PlayFromMs = 0;
#elif defined(PROBE_WRITES_VIEW) // refused: member '[^']*ViewStartMs' in read-only object|returns a const value
        ed_.state().ViewStartMs = 0;
#elif defined(PROBE_WRITES_CURSOR) // refused: member '[^']*CursorX' in read-only object|returns a const value
        ed_.state().CursorX = 0;
#elif defined(PROBE_WRITES_PLAYBACK) // refused: member '[^']*PlayDone' in read-only object|returns a const value
        ed_.state().PlayDone = true;
#elif defined(PROBE_WRITES_SAVE) // refused: member '[^']*CancelRequested' in read-only object|returns a const value
        ed_.state().CancelRequested = false;
#elif defined(PROBE_TAKES_THE_RECORD) // refused: binding reference of type '[^']*EditorState&' to '[^']*' discards qualifiers|drops 'const' qualifier
        EditorState& record = ed_.state();
        record.SelStartMs = 0;
#elif defined(PROBE_TAKES_A_PART) // refused: binding reference of type '[^']*SelectionState&' to '[^']*' discards qualifiers|drops 'const' qualifier
        SelectionState& selection = ed_.state();
        selection.SelStartMs = 0;
#elif defined(PROBE_WRITES_THROUGH_ITS_PART) // refused: has no member named 'PlayToMs'|no member named 'PlayToMs'
        graph_.PlayToMs = 0;
#endif
        // clang-format on
    }

private:
    IEditor& ed_;
    GraphState& graph_;
};

} // namespace sonkara::probe
