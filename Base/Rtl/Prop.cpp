// Prop: per-thread current property context, the default context, the slot
// procedure tables and the product identity.
//
// The registration tables are written only by start-up steps, before any context
// exists, so they need no lock. A context is used by one thread at a time.
#include "Base/Rtl/Prop.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeHeap.h"

namespace {

PropCreateProc s_createProcs[PROP_SLOTS];
PropDestroyProc s_destroyProcs[PROP_SLOTS];

// All zero at load: interactive, no slots.
PropContext s_defaultContext;

thread_local PropContext* s_current;

PropContext* GetContextSafe() {
    return s_current ? s_current : &s_defaultContext;
}

} // namespace

unsigned PropSetCreateProc(unsigned slot, PropCreateProc proc) {
    ASSERT(slot < PROP_SLOTS);
    if (slot < PROP_SLOTS)
        s_createProcs[slot] = proc;
    return slot;
}

unsigned PropSetDestroyProc(unsigned slot, PropDestroyProc proc) {
    ASSERT(slot < PROP_SLOTS);
    if (slot < PROP_SLOTS)
        s_destroyProcs[slot] = proc;
    return slot;
}

PropContext* PropContextCreate(uint32_t flags) {
    PropContext* context = (PropContext*)MEM_ALLOC(sizeof(PropContext), MEM_FLAG_ZERO);
    context->flags = 1 - (flags & PROP_FLAG_INTERACTIVE);

    // The create procedures run with the new context current, so a module may
    // read the slots created before its own.
    PropContext* previous = s_current;
    s_current = context;
    if (!(flags & PROP_FLAG_NO_CREATE)) {
        for (unsigned slot = 0; slot < PROP_SLOTS; ++slot)
            if (s_createProcs[slot])
                context->slots[slot] = s_createProcs[slot]();
    }
    s_current = previous;
    return context;
}

void PropContextDestroy(PropContext* context) {
    ASSERT(context);
    if (!context)
        return;

    PropContext* previous = s_current;
    s_current = context;
    for (unsigned slot = PROP_SLOTS; slot-- > 0;)
        if (s_destroyProcs[slot] && context->slots[slot])
            s_destroyProcs[slot](context->slots[slot]);
    s_current = previous == context ? nullptr : previous;

    ASSERT(context != GetContextSafe());
    if (context == GetContextSafe())
        return;
    MemFree(context);
}

PropContext* PropContextGet() {
    return s_current;
}

bool PropIsDefault() {
    return s_current == nullptr;
}

void PropContextSet(PropContext* context) {
    s_current = context;
}

void* PropContextGetSlot(unsigned slot) {
    ASSERT(slot < PROP_SLOTS);
    if (slot >= PROP_SLOTS)
        return nullptr;
    return GetContextSafe()->slots[slot];
}

unsigned PropContextSetSlot(unsigned slot, void* value) {
    ASSERT(slot < PROP_SLOTS);
    if (slot < PROP_SLOTS)
        GetContextSafe()->slots[slot] = value;
    return slot;
}

bool PropIsInteractive() {
    return GetContextSafe()->flags == 0;
}

const char16_t* PropGetProductName() {
    return u"Veldrun";
}

const char16_t* PropGetProductPrefix() {
    return u"Qv";
}

const char16_t* PropGetProductCode() {
    return u"qv1";
}

unsigned RtlGetBuildId() {
    return 37550;
}

int RtlReturnOne() {
    return 1;
}
