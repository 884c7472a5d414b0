// UiInterfaceState: the navigation record of a multi-page screen: the current state,
// the state count, and for every state the state that follows it and the one before
// it (-1: none). Paged screens (account creation and management, say) keep one and
// show the page of GetState; a page's validity is recorded as a next state.
//
// STAND-IN: until the shell's own record lands, UiInterfaceState.cpp serves it with the
// operations the account screens call. The real module replaces both files.
#pragma once

#include <cstdint>

class UiInterfaceState {
public:
    static constexpr int32_t STATE_NONE = -1;
    static constexpr unsigned MAX_STATES = 32;

    // Every link -1 and the initial state current; asserts "ValidateState(newState)".
    void Init(unsigned stateCount, int32_t initialState);
    int32_t GetState() const { return m_state; }
    unsigned GetStateCount() const { return m_count; }
    // The next and previous state recorded for the current state (-1: none).
    int32_t GetNextState() const;
    int32_t GetPrevState() const;
    bool ValidateState(int32_t state) const { return state >= 0 && (unsigned)state < m_count; }
    // Makes a state current without touching the links.
    void SetState(int32_t state);
    // 0 when the state is current already; otherwise the current state's previous state
    // is linked forward to the new state, the new state gets that previous state, it
    // becomes current and the answer is 1.
    int ChangeState(int32_t state);
    // Records the next state of the current state (-1 clears it); asserts
    // "fromState != toState".
    void SetNextState(int32_t state);
    void SetNextOf(int32_t state, int32_t next);
    void SetPrevOf(int32_t state, int32_t prev);
    // The next state becomes current, with the old one as its previous state; nothing
    // without a next state.
    void GoNext();
    // The previous state becomes current and is returned (-1 and nothing without one).
    int32_t GoBack();

private:
    struct Links {
        int32_t next;
        int32_t prev;
    };
    int32_t m_state = STATE_NONE;
    unsigned m_count = 0;
    Links m_links[MAX_STATES] = {};
};
