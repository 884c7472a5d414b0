// UiInterfaceState: the navigation record of a multi-page screen: the current state,
// the state count, and for every state the state that follows it and the one before
// it (-1: none). Paged screens (account creation and management, say) keep one and
// show the page of GetState; a page's validity is recorded as a next state, and
// "Next" and "Back" walk the path the screen decided as it went.
//
// Faults in a screen's state numbers are reported by assertion. Every link access checks
// its state first: a getter answers -1 for an invalid current state, and a writer given
// an invalid state writes nothing, so a table fault never reaches outside the links.
#pragma once

#include <cstdint>

class UiInterfaceState {
public:
    static constexpr int32_t STATE_NONE = -1;
    static constexpr unsigned MAX_STATES = 32;

    // Every link -1 and the initial state current; asserts "ValidateState(newState)"
    // (an invalid initial state leaves none current).
    void Init(unsigned stateCount, int32_t initialState);
    // Every link -1 and no state current.
    void InitEmpty(unsigned stateCount);
    int32_t GetState() const { return m_state; }
    unsigned GetStateCount() const { return m_count; }
    // The next and previous state recorded for the current state (-1: none, and for no
    // valid current state).
    int32_t GetNextState() const;
    int32_t GetPrevState() const;
    bool ValidateState(int32_t state) const { return state >= 0 && (unsigned)state < m_count; }
    // Makes a state current without touching the links; asserts "ValidateState(state)".
    void SetState(int32_t state);
    // 0 when the state is current already (or invalid: "ValidateState(newState)");
    // otherwise the current state's previous state is linked forward to the new state,
    // the new state gets that previous state, it becomes current and the answer is 1:
    // the new page replaces the current one in the walked path.
    int ChangeState(int32_t state);
    // Records the next state of the current state (-1 clears it); asserts
    // "fromState != toState" and, without a valid current state, "ValidateState(fromState)".
    void SetNextState(int32_t state);
    // The same for a given state; and the previous link of a state.
    void SetNextOf(int32_t state, int32_t next);
    void SetPrevOf(int32_t state, int32_t prev);
    // The next state becomes current, with the old one as its previous state; returns
    // the current state. Without a valid next state: "ValidateState(newState)", nothing
    // changes.
    int32_t GoNext();
    // The previous state becomes current and is returned; without one:
    // "ValidateState(newState)", nothing changes and the current state is returned.
    int32_t GoBack();

private:
    struct Links {
        int32_t next;
        int32_t prev;
    };
    // False (with the report) when the state has no links to write.
    bool CheckWrite(int32_t fromState) const;
    int32_t m_state = STATE_NONE;
    unsigned m_count = 0;
    Links m_links[MAX_STATES] = {};
};
