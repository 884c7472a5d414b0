// UiInterfaceState: the page-flow record of paged screens (see UiInterfaceState.h).
#include "Game/Ui/UiInterfaceState.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"

// Keeps the walked path of a paged screen as next and prev indices in m_links, with m_state as the
// current position. A screen sizes the table through Init or InitEmpty, records links with the
// setters, then moves with GoNext, GoBack or ChangeState. Moves check their target with
// ValidateState before m_state changes, so a refused move leaves the position as it was.
void UiInterfaceState::Init(unsigned stateCount, int32_t initialState) {
    // Must come first: ValidateState compares against the m_count set here.
    InitEmpty(stateCount);
    const int32_t newState = initialState;
    ASSERTMSG(ValidateState(newState), "ValidateState(newState)");
    m_state = ValidateState(newState) ? newState : STATE_NONE;
}

void UiInterfaceState::InitEmpty(unsigned stateCount) {
    ASSERTMSG(stateCount <= MAX_STATES, "stateCount <= MAX_STATES");
    // The clamp keeps m_count within m_links, so a state that passes ValidateState is a safe
    // index.
    m_count = stateCount <= MAX_STATES ? stateCount : MAX_STATES;
    for (Links& l : m_links)
        l = {STATE_NONE, STATE_NONE};
    m_state = STATE_NONE;
}

int32_t UiInterfaceState::GetNextState() const {
    return ValidateState(m_state) ? m_links[m_state].next : STATE_NONE;
}

int32_t UiInterfaceState::GetPrevState() const {
    return ValidateState(m_state) ? m_links[m_state].prev : STATE_NONE;
}

bool UiInterfaceState::CheckWrite(int32_t fromState) const {
    ASSERTMSG(ValidateState(fromState), "ValidateState(fromState)");
    return ValidateState(fromState);
}

void UiInterfaceState::SetState(int32_t state) {
    ASSERTMSG(ValidateState(state), "ValidateState(state)");
    if (ValidateState(state))
        m_state = state;
}

int UiInterfaceState::ChangeState(int32_t state) {
    if (state == m_state)
        return 0;
    const int32_t newState = state;
    ASSERTMSG(ValidateState(newState), "ValidateState(newState)");
    if (!ValidateState(newState))
        return 0;
    // Example: after GoNext from 0 to 1, ChangeState(2) sets next of 0 to 2 and prev of 2 to 0, so
    // GoBack from 2 reaches 0, not 1.
    const int32_t prev = GetPrevState();
    if (ValidateState(prev))
        m_links[prev].next = newState;
    m_links[newState].prev = prev;
    m_state = newState;
    return 1;
}

void UiInterfaceState::SetNextState(int32_t state) {
    SetNextOf(m_state, state);
}

void UiInterfaceState::SetNextOf(int32_t state, int32_t next) {
    const int32_t fromState = state, toState = next;
    ASSERTMSG(fromState != toState, "fromState != toState");
    // Only the source is range-checked; toState is stored as given, which lets -1 clear a link.
    if (CheckWrite(fromState))
        m_links[fromState].next = toState;
}

void UiInterfaceState::SetPrevOf(int32_t state, int32_t prev) {
    const int32_t fromState = state, toState = prev;
    ASSERTMSG(fromState != toState, "fromState != toState");
    if (CheckWrite(fromState))
        m_links[fromState].prev = toState;
}

int32_t UiInterfaceState::GoNext() {
    const int32_t newState = GetNextState();
    ASSERTMSG(ValidateState(newState), "ValidateState(newState)");
    if (!ValidateState(newState))
        return m_state;
    // Uses the old m_state, so it has to precede the assignment below.
    m_links[newState].prev = m_state;
    m_state = newState;
    return m_state;
}

int32_t UiInterfaceState::GoBack() {
    const int32_t newState = GetPrevState();
    ASSERTMSG(ValidateState(newState), "ValidateState(newState)");
    // Links stay untouched, so a later GoNext can return to the page just left if its link still
    // stands.
    if (ValidateState(newState))
        m_state = newState;
    return m_state;
}
