// Prop: property contexts (per-context module state) and the product's identity.
//
// A module keeps its mutable state in one of 24 slots of a property context, so
// that several independent game states can live side by side (one per event
// context) and each call finds the state of the context it runs in. Each module
// registers a create and a destroy procedure for its slot at start-up; creating a
// context runs every create procedure in slot order with the new context current,
// destroying it runs every destroy procedure in reverse order. The current context
// is per thread; a thread without one falls back to the static default context,
// which counts as interactive and whose slots are filled only explicitly.
#pragma once

#include <cstdint>

constexpr unsigned PROP_SLOTS = 24;

// Slot numbers of the modules that keep per-context state.
enum : unsigned {
    PROP_SLOT_RANDOM = 0,
    PROP_SLOT_TIME = 1,
    PROP_SLOT_AGENT = 2,
    PROP_SLOT_EVENT = 3,
    PROP_SLOT_MAP = 5,
    PROP_SLOT_TEXT = 6,
    PROP_SLOT_FILE_CLIENT = 8,
    PROP_SLOT_MESSAGE = 9,
    PROP_SLOT_ACCOUNT = 10,
    PROP_SLOT_CHARACTER = 11,
    PROP_SLOT_CINEMATIC = 12,
    PROP_SLOT_GADGET = 14,
    PROP_SLOT_GUILD = 15,
    PROP_SLOT_ITEM = 16,
    PROP_SLOT_MISSION = 17,
    PROP_SLOT_PARTY = 19,
    PROP_SLOT_TRADE = 22,
};

// Creation flags.
enum : uint32_t {
    PROP_FLAG_INTERACTIVE = 1, // the context of the interactive game
    PROP_FLAG_NO_CREATE = 2,   // run no create procedures: every slot stays null
};

struct PropContext {
    void* slots[PROP_SLOTS]; // each a module's state, or null
    uint32_t flags;          // 0 interactive, 1 any other
};

typedef void* (*PropCreateProc)();
typedef void (*PropDestroyProc)(void* state);

// Register a slot's procedures (start-up only; not locked). Return the slot.
unsigned PropSetCreateProc(unsigned slot, PropCreateProc proc);
unsigned PropSetDestroyProc(unsigned slot, PropDestroyProc proc);

// Creates a context and runs the create procedures (unless PROP_FLAG_NO_CREATE)
// with it current; the caller's current context is restored afterwards.
PropContext* PropContextCreate(uint32_t flags);
// Runs the destroy procedures of the non-null slots with the context current, then
// frees it. The thread's former current context is restored, or none when it was
// this one.
void PropContextDestroy(PropContext* context);

PropContext* PropContextGet();         // the thread's current context, or null
bool PropIsDefault();                  // no current context
void PropContextSet(PropContext* ctx); // null: back to the default context
// Read / write a slot of the current context, or of the default context when the
// thread has none.
void* PropContextGetSlot(unsigned slot);
unsigned PropContextSetSlot(unsigned slot, void* value);
// True when the current (or the default) context is interactive.
bool PropIsInteractive();

// ---- product identity -------------------------------------------------------------
const char16_t* PropGetProductName();   // "Veldrun"
const char16_t* PropGetProductPrefix(); // "Qv": file names
const char16_t* PropGetProductCode();   // "qv1": the network client's requests
unsigned RtlGetBuildId();               // written into reports, log-in and recordings
int RtlReturnOne();                     // a shared constant-1 procedure for tables
