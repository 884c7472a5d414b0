// UiInterfaceState: STAND-IN for the shell's page-flow record (see UiInterfaceState.h).
// States outside the count are refused with an assertion and change nothing, so a
// screen's table fault never writes past the links.
#include "Game/Ui/UiInterfaceState.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"

void UiInterfaceState::Init(unsigned stateCount, int32_t initialState) {
    ASSERTMSG(stateCount <= MAX_STATES, "stateCount <= MAX_STATES");
    m_count = stateCount <= MAX_STATES ? stateCount : MAX_STATES;
    for (Links& l : m_links)
        l = {STATE_NONE, STATE_NONE};
    const int32_t newState = initialState;
    ASSERTMSG(ValidateState(newState), "ValidateState(newState)");
    m_state = ValidateState(newState) ? newState : STATE_NONE;
}

int32_t UiInterfaceState::GetNextState() const {
    const int32_t fromState = m_state;
    ASSERTMSG(ValidateState(fromState), "ValidateState(fromState)");
    return ValidateState(fromState) ? m_links[fromState].next : STATE_NONE;
}

int32_t UiInterfaceState::GetPrevState() const {
    return ValidateState(m_state) ? m_links[m_state].prev : STATE_NONE;
}

void UiInterfaceState::SetState(int32_t state) {
    ASSERTMSG(ValidateState(state), "ValidateState(state)");
    if (ValidateState(state))
        m_state = state;
}

int UiInterfaceState::ChangeState(int32_t state) {
    if (state == m_state)
        return 0;
    ASSERTMSG(ValidateState(state), "ValidateState(state)");
    if (!ValidateState(state))
        return 0;
    const int32_t prev = GetPrevState();
    if (ValidateState(prev))
        m_links[prev].next = state;
    m_links[state].prev = prev;
    m_state = state;
    return 1;
}

void UiInterfaceState::SetNextState(int32_t state) {
    const int32_t fromState = m_state, toState = state;
    ASSERTMSG(fromState != toState, "fromState != toState");
    if (ValidateState(fromState) && fromState != toState && (toState == STATE_NONE || ValidateState(toState)))
        m_links[fromState].next = toState;
}

void UiInterfaceState::SetNextOf(int32_t state, int32_t next) {
    if (ValidateState(state) && (next == STATE_NONE || ValidateState(next)))
        m_links[state].next = next;
}

void UiInterfaceState::SetPrevOf(int32_t state, int32_t prev) {
    if (ValidateState(state) && (prev == STATE_NONE || ValidateState(prev)))
        m_links[state].prev = prev;
}

void UiInterfaceState::GoNext() {
    const int32_t next = GetNextState();
    if (!ValidateState(next))
        return;
    m_links[next].prev = m_state;
    m_state = next;
}

int32_t UiInterfaceState::GoBack() {
    const int32_t prev = GetPrevState();
    if (ValidateState(prev))
        m_state = prev;
    return ValidateState(prev) ? prev : STATE_NONE;
}
