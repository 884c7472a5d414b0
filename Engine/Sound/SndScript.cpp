// SndScript: compiled sound scripts and the stack machine that runs them.
//
// A script file is outside data: every operand, jump, string number and stack access is
// checked before use, arithmetic wraps in two's complement, and a fault ends the script
// (the instruction under way still finishes) instead of reading outside the code, the
// strings, the stack or the locals. One run executes at most 499 instructions, so a
// looping script cannot stall the frame. Children are played with handles of their
// own, and the context closes every one of them when it is closed. At most
// SND_SCRIPT_COPIES_MAX contexts of one script live at once: a script that plays itself
// (or two that play each other) starts a new copy each frame, each waiting for its child,
// and without the bound their number and memory would grow as long as the first played.
// A copy past the bound is refused and its sound ends at once, so the chain winds down
// from its newest copy. Game thread only.
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Riff.h"
#include "Engine/Sound/SndLocal.h"
#include "Engine/Sound/SndReverbLocal.h"

#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t SCRIPT_CODE_KEY = HandleKey('s', 'c', 'o', 'd');
constexpr uint32_t SCRIPT_CONTEXT_KEY = HandleKey('s', 'c', 't', 'x');
constexpr uint32_t SCRIPT_CONTAINER_TYPE = 8;
constexpr uint32_t CHUNK_STRINGS = 1;
constexpr uint32_t CHUNK_CODE = 2;
// SndScriptCodeLoad adds this after the program, so code that runs off its end stops there.
constexpr uint8_t OP_END = 10;
constexpr unsigned OP_COUNT = 48;
constexpr unsigned STACK_SLOTS = 32;
constexpr unsigned LOCAL_SLOTS = 32;
// Counted anew for each run: a script that waits now and then can go on without limit, while one
// that reaches the count within a run is ended, not paused.
constexpr unsigned MAX_STEPS_PER_RUN = 499;
constexpr uint32_t POLL_MS = 100;       // an ended script whose children play on
constexpr uint32_t CHILD_WAIT_MS = 500; // waiting for children
constexpr uint32_t MAX_WAIT_MS = 300000;
// What a context keeps of its sound's flags: no handle, filter, 0x8000 and priority.
constexpr uint32_t START_FLAG_MASK = SND_FLAG_INTERNAL_NO_HANDLE | SND_FLAG_FILTER | 0x8000 | SND_FLAG_PRIORITY;
static_assert(START_FLAG_MASK == 0x8001A000);
constexpr uint32_t SCRIPT_TYPE = 1;
constexpr uint32_t MUSIC_TYPE = 3;
// Marks that the category has not been asked yet. Add3dMode acts only on 1 and 2.
constexpr uint32_t MODE_3D_UNSET = 3;
constexpr unsigned NAME_CHARS = 260;

class CSndScriptCode : public CHandleObject {
public:
    std::vector<uint8_t> m_code; // the byte code and the added end instruction
    // All strings back to back, each ended by a zero.
    std::vector<char16_t> m_chars;
    std::vector<uint32_t> m_strings; // where each string starts in m_chars
    // Empty for an archive script, which makes ChildName take its strings unchanged.
    char16_t m_folder[NAME_CHARS] = {};
    // Raised in SndScriptContextCreate, which refuses a context once the bound is reached, and
    // lowered in the context's destructor.
    unsigned m_contexts = 0; // live contexts running this code
};

class CSndScriptContext : public CHandleObject {
public:
    ~CSndScriptContext() override;

    // A counted reference: the code outlives its own closed handle while a context still runs it.
    CSndScriptCode* m_code = nullptr;
    // The template for the next child. Instructions fill it in, PlayChild and PlayMusic copy it,
    // and ClearTemplate resets its flags and envelopes; position, radius and category carry over
    // to later children.
    SndInfo m_info;
    std::vector<HSound> m_children;
    HMusic m_music = nullptr;
    bool m_environment = false;
    int32_t m_environmentIndex = -1;
    // The flags ClearTemplate goes back to; fixed when the context is created.
    uint32_t m_startFlags = 0;
    uint32_t m_3dMode = MODE_3D_UNSET;
    // The next instruction's place in the code, or -1 once the script has ended. Together with the
    // stack and locals it is kept between runs, so a waiting script goes on where it left off.
    int32_t m_pc = 0;
    // The number of values on the stack, which is also the next free slot.
    uint32_t m_sp = 0;
    int32_t m_stack[STACK_SLOTS] = {};
    int32_t m_locals[LOCAL_SLOTS] = {};
    // Written by instruction 44 or SndScriptSetValue and read by 45. SndScriptReset leaves these
    // values in place.
    std::unordered_map<uint32_t, int32_t> m_values;
};

// Bytes of each instruction, by opcode.
unsigned InstructionBytes(uint8_t op) {
    // The opcode byte plus its operand: a slot number for 0 and 1, a 32-bit value for 2, a 16-bit
    // jump target for 7 to 9. Any other opcode counts as one byte, and Run refuses those it does
    // not know.
    switch (op) {
        case 0:
        case 1:
            return 2;
        case 2:
            return 5;
        case 7:
        case 8:
        case 9:
            return 3;
        default:
            return 1;
    }
}

CSndScriptCode* CodeOf(HSndScriptCode code) {
    return (CSndScriptCode*)HandleGetObject(code, SCRIPT_CODE_KEY);
}

CSndScriptContext* ContextOf(HSndScriptContext context) {
    CSndScriptContext* c = (CSndScriptContext*)HandleGetObject(context, SCRIPT_CONTEXT_KEY);
    ASSERTMSG(c, "context");
    return c;
}

void LoadStrings(CSndScriptCode* code, const uint8_t* data, uint32_t bytes) {
    // An odd last byte is no character; an unterminated last string ends with the chunk.
    uint32_t chars = bytes / 2;
    code->m_chars.reserve(chars + 1);
    bool open = false;
    for (uint32_t i = 0; i < chars; ++i) {
        // Characters are stored low byte first: 0x41 0x00 reads as 'A'.
        char16_t c = (char16_t)(data[2 * i] | data[2 * i + 1] << 8);
        // A string starts at the first character after a terminator, even when that is a zero too.
        // Empty strings thus keep their number and the later ones do not shift.
        if (!open) {
            code->m_strings.push_back((uint32_t)code->m_chars.size());
            open = true;
        }
        code->m_chars.push_back(c);
        if (!c)
            open = false;
    }
    if (open)
        code->m_chars.push_back(0);
}

void CloseChildren(CSndScriptContext* c, bool stop, uint32_t fadeMs) {
    // Taken out first: closing a handle may end sounds, and nothing may see a half list.
    std::vector<HSound> children;
    children.swap(c->m_children);
    for (HSound child : children) {
        // Fading needs a live handle, so the stop comes before the close.
        if (stop)
            SndStop(child, fadeMs);
        HandleClose(child);
    }
}

void CloseMusic(CSndScriptContext* c) {
    // Cleared before closing, so whatever the close sets off finds no stale handle in the context.
    HMusic music = c->m_music;
    c->m_music = nullptr;
    SndMusicClose(music);
}

// A child's file: beside the script for a loose file, the string as it is otherwise.
void ChildName(const CSndScriptCode* code, int32_t index, char16_t* name) {
    // The index is used as it comes; PlayChild and PlayMusic check it against the string count
    // first.
    const char16_t* string = &code->m_chars[code->m_strings[index]];
    if (code->m_folder[0])
        PathJoin(name, code->m_folder, string, NAME_CHARS);
    else
        StrCopy(name, string, NAME_CHARS);
}

void ClearTemplate(CSndScriptContext* c) {
    // Pan, pitch and volume offset keep their old numbers, but without their flags. Category id,
    // position and radius are not touched.
    c->m_info.flags = c->m_startFlags;
    c->m_info.volumeEnvelope = SndEnvelope<int32_t>();
    c->m_info.panEnvelope = SndEnvelope<float>();
    c->m_info.pitchEnvelope = SndEnvelope<float>();
}

// The machine state of one run.
class CRun {
public:
    explicit CRun(CSndScriptContext* c) : m_c(c) {}
    uint32_t Run();

private:
    // Only marks the script as ended. The instruction goes on with a substitute value, so each
    // helper that calls this must still return something in range.
    void Fail() { m_c->m_pc = -1; }
    int32_t Pop() {
        if (!m_c->m_sp) {
            Fail();
            return m_c->m_stack[0];
        }
        return m_c->m_stack[--m_c->m_sp];
    }
    void Push(int32_t value) {
        // A push onto a full stack is dropped and, unlike a pop from an empty one, does not end
        // the script.
        if (m_c->m_sp < STACK_SLOTS)
            m_c->m_stack[m_c->m_sp++] = value;
    }
    // The slot of the value under a popped operand; an empty stack reads the bottom.
    int32_t& Top() {
        if (!m_c->m_sp) {
            Fail();
            return m_c->m_stack[0];
        }
        return m_c->m_stack[m_c->m_sp - 1];
    }
    float Percent(float low, float high) {
        // Scripts have no fractions and give hundredths: -50 becomes -0.5. A pitch of 250 becomes
        // 2.5, above the limit of 2.0, so the script ends and 0.2 is used for the rest of the
        // instruction.
        float value = (float)Pop() / 100.0f;
        if (!(value >= low && value <= high)) {
            Fail();
            value = low;
        }
        return value;
    }
    int32_t& Local(uint8_t index) {
        if (index >= LOCAL_SLOTS) {
            Fail();
            index = 0;
        }
        return m_c->m_locals[index];
    }
    int32_t Random(int64_t low, int64_t high) {
        // Spans up to 2^32 are possible with 32-bit ends: computed in 64 bits.
        uint64_t span = (uint64_t)(high - low) + 1;
        return (int32_t)(uint32_t)(low + (int64_t)(RandomSeedNext(SndGetRandomSeed()) % span));
    }
    void Add3dMode(uint32_t mode);
    void PlayChild(int32_t index);
    void PlayMusic(int32_t index, int32_t p1, int32_t p2, int32_t p3);
    void Execute(uint8_t op, const uint8_t* operand);

    CSndScriptContext* m_c;
    bool m_stopRun = false; // the run ends after this instruction
    bool m_jumped = false;
    uint32_t m_result = 0;
};

void CRun::Add3dMode(uint32_t mode) {
    // A child with a pan of its own is not also placed in 3-D.
    if (m_c->m_info.flags & SND_FLAG_PAN)
        return;
    if (mode == 1)
        m_c->m_info.flags |= SND_FLAG_3D | SND_FLAG_RADIUS;
    else if (mode == 2)
        m_c->m_info.flags |= SND_FLAG_3D | SND_FLAG_MOVABLE | SND_FLAG_RADIUS;
}

void CRun::PlayMusic(int32_t index, int32_t p1, int32_t p2, int32_t p3) {
    // Set before the open, because the music code hands these values over when it starts the
    // stream.
    SndMusicSetParams(p1, p2, p3);
    m_c->m_info.flags = (m_c->m_info.flags & ~SND_FLAG_TYPE_MASK) | MUSIC_TYPE;
    // The context holds one music handle at a time; closing the old one stops that music before
    // the new request is queued.
    CloseMusic(m_c);
    const CSndScriptCode* code = m_c->m_code;
    if (index < 0 || (uint32_t)index >= code->m_strings.size()) {
        Fail();
        return;
    }
    char16_t name[NAME_CHARS];
    ChildName(code, index, name);
    SndInfo info = m_c->m_info;
    // SndMusicOpen asserts that its caller wants a handle, and the context needs one to watch and
    // close the music.
    info.flags &= ~(SND_FLAG_NO_HANDLE | SND_FLAG_INTERNAL_NO_HANDLE);
    m_c->m_music = SndMusicOpen(name, &info);
}

void CRun::PlayChild(int32_t index) {
    const CSndScriptCode* code = m_c->m_code;
    if (index < 0 || (uint32_t)index >= code->m_strings.size()) {
        Fail();
        return;
    }
    // A template whose category made it music goes to the music queue, with the flag that makes
    // SndMusic use the file and not the interactive library.
    if ((m_c->m_info.flags & SND_FLAG_TYPE_MASK) == MUSIC_TYPE) {
        m_c->m_info.flags |= SND_FLAG_NO_INTERACTIVE_MUSIC;
        PlayMusic(index, 0, 0, 0);
        return;
    }
    if (m_c->m_3dMode == MODE_3D_UNSET) {
        m_c->m_3dMode = SndCategoryFind((uint32_t)m_c->m_info.category)->Get3dMode();
        Add3dMode(m_c->m_3dMode);
    }
    char16_t name[NAME_CHARS];
    ChildName(code, index, name);
    // A copy, so clearing the no-handle flags for this child leaves the template as it was.
    SndInfo info = m_c->m_info;
    info.flags &= ~(SND_FLAG_NO_HANDLE | SND_FLAG_INTERNAL_NO_HANDLE);
    // A child that gave no handle is not tracked, so the script does not wait for it.
    if (HSound child = SndPlayInfo(name, &info))
        m_c->m_children.push_back(child);
}

void CRun::Execute(uint8_t op, const uint8_t* operand) {
    SndInfo& info = m_c->m_info;
    switch (op) {
        case 0:
            Push(Local(operand[0]));
            break;
        case 1: {
            int32_t& local = Local(operand[0]);
            // Stores the top value without popping it. On an empty stack it reads the bottom slot
            // and the script goes on.
            local = m_c->m_sp ? m_c->m_stack[m_c->m_sp - 1] : m_c->m_stack[0];
            break;
        }
        case 2:
            // Low byte first: 10 27 00 00 in hex is 0x2710, or 10000. The unsigned casts keep the
            // shift into the top bit well defined.
            Push((int32_t)((uint32_t)operand[0] | (uint32_t)operand[1] << 8 | (uint32_t)operand[2] << 16 |
                           (uint32_t)operand[3] << 24));
            break;
        case 3:
            if (m_c->m_sp)
                --m_c->m_sp;
            break;
        case 4: {
            uint32_t b = (uint32_t)Pop();
            int32_t& top = Top();
            // Added as unsigned, because signed overflow is undefined in C++ while unsigned wraps.
            top = (int32_t)((uint32_t)top + b);
            break;
        }
        case 5: {
            uint32_t b = (uint32_t)Pop();
            // The value pushed last is taken away from the one below it: 7 then 3 leaves 4.
            int32_t& top = Top();
            top = (int32_t)((uint32_t)top - b);
            break;
        }
        case 6: {
            int32_t b = Pop();
            int32_t& top = Top();
            // Pushing 2 and then 5 leaves 1, since 2 < 5.
            top = top < b;
            break;
        }
        case 7:
        case 8:
        case 9: {
            // Counted from the start of the code, not from this instruction. A target past the end
            // makes the loop in Run stop.
            int32_t target = operand[0] | operand[1] << 8;
            // 7 jumps on zero, 8 on nonzero, and 9 always jumps and pops nothing.
            bool jump = op == 9 || (op == 7 ? Pop() == 0 : Pop() != 0);
            // Popping from an empty stack has already set m_pc to -1; without this check the jump
            // would bring the ended script back to life.
            if (jump && m_c->m_pc >= 0) {
                m_c->m_pc = target;
                // Lets an instruction jump to itself: Run would otherwise see an unchanged m_pc
                // and step past it.
                m_jumped = true;
            }
            break;
        }
        case 10:
            m_c->m_pc = -1;
            break;
        case 11: {
            int32_t ms = Pop();
            // After a bad time the run still returns 1 ms, and the next run finds the script
            // ended.
            if (ms < 1 || (uint32_t)ms > MAX_WAIT_MS) {
                Fail();
                ms = 1;
            }
            m_result = (uint32_t)ms;
            m_stopRun = true;
            break;
        }
        case 12: {
            int32_t a = Pop();
            int32_t b = Pop();
            // The two ends may come in either order.
            Push(a < b ? Random(a, b) : Random(b, a));
            break;
        }
        case 13:
            PlayChild(Pop());
            // Cleared whether or not the child started, so flags and envelopes set up before it
            // apply to one child only.
            ClearTemplate(m_c);
            break;
        case 14:
            info.pan = Percent(-1.0f, 1.0f);
            info.flags |= SND_FLAG_PAN;
            break;
        case 15:
            info.volumeOffset = SndVolumeToAttenuation(Percent(0.0f, 1.0f));
            info.flags |= SND_FLAG_VOLUME_OFFSET;
            break;
        case 16:
            info.pitch = Percent(0.2f, 2.0f);
            info.flags |= SND_FLAG_PITCH;
            break;
        case 17:
            Add3dMode((uint32_t)Pop());
            break;
        case 18:
            // The operand has no effect but must be popped to keep the stack in step.
            Pop();
            break;
        case 19: {
            int32_t duration = Pop();
            info.duration = duration;
            if (duration)
                info.flags |= SND_FLAG_DURATION;
            else if (!(m_c->m_startFlags & SND_FLAG_INTERNAL_NO_HANDLE))
                info.flags |= SND_FLAG_LOOPING;
            break;
        }
        case 20: {
            int32_t attenuation = Pop();
            // Scripts push the time first and the attenuation last. An attenuation outside -10000
            // to 0 ends the script and still adds a key, at -10000.
            if (attenuation < -10000 || attenuation > 0) {
                Fail();
                attenuation = -10000;
            }
            uint32_t time = (uint32_t)Pop();
            SndEnvelopeAddKey(&info.volumeEnvelope, attenuation, time);
            info.flags |= SND_FLAG_VOLUME_ENVELOPE | SND_FLAG_VOLUME_OFFSET;
            break;
        }
        case 21: {
            info.flags |= SND_FLAG_PAN_ENVELOPE | SND_FLAG_PAN;
            float pan = Percent(-1.0f, 1.0f);
            SndEnvelopeAddKey(&info.panEnvelope, pan, (uint32_t)Pop());
            break;
        }
        case 22: {
            info.flags |= SND_FLAG_PITCH_ENVELOPE | SND_FLAG_PITCH;
            float pitch = Percent(0.2f, 2.0f);
            SndEnvelopeAddKey(&info.pitchEnvelope, pitch, (uint32_t)Pop());
            break;
        }
        case 23: {
            int32_t attenuation = Pop();
            // An attenuation out of range becomes -10000 here, and the script goes on, unlike in
            // instruction 20.
            info.volumeOffset = attenuation < -10000 || attenuation > 0 ? -10000 : attenuation;
            info.flags |= SND_FLAG_VOLUME_OFFSET;
            break;
        }
        case 24: {
            int32_t id = Pop();
            // The type bits come from the category, so the child's type and category agree; a
            // music category sends the next instruction 13 down the music path.
            uint32_t type = SndCategoryFind((uint32_t)id)->GetSoundType() & SND_FLAG_TYPE_MASK;
            info.flags = (info.flags & ~SND_FLAG_TYPE_MASK) | SND_FLAG_CATEGORY | type;
            info.category = id;
            break;
        }
        case 25:
            Push(SndGetMusicState());
            break;
        case 26: {
            // The file's string number is on top, so a script pushes p3, p2, p1 and then the
            // index.
            int32_t index = Pop();
            int32_t p1 = Pop();
            int32_t p2 = Pop();
            int32_t p3 = Pop();
            PlayMusic(index, p1, p2, p3);
            break;
        }
        case 27:
            // Run drops ended children and music before it executes anything, so this test turns
            // false on the first run after the last of them has ended.
            if (!m_c->m_children.empty() || m_c->m_music) {
                m_result = CHILD_WAIT_MS;
                m_stopRun = true;
                m_jumped = true; // runs again next time
            }
            break;
        case 28: {
            int32_t b = Pop();
            int32_t& top = Top();
            top = top == b;
            break;
        }
        case 29:
            // Not checked here: SndReverbUpdate skips an index that names no environment.
            m_c->m_environmentIndex = Pop();
            m_c->m_environment = true;
            break;
        case 30:
            Push(SndMusicIsActive(m_c->m_music) ? 1 : 0);
            break;
        case 31:
            CloseMusic(m_c);
            break;
        case 32:
            SndSetMusicState(Pop(), 0);
            break;
        case 33:
            Push((int32_t)(info.flags & SND_FLAG_PRIORITY));
            break;
        case 34:
            Push(SndGetGlobal(SND_GLOBAL_MUSIC_ID));
            break;
        case 35: {
            int32_t bit = Pop();
            // The mask keeps the shift below 32, so bit 33 tests bit 1. The result is the bit's
            // own value and not 1: bit 3, when set, leaves 8.
            Push((int32_t)((uint32_t)SndGetGlobal(SND_GLOBAL_MUSIC_ID) & (1u << (bit & 31))));
            break;
        }
        case 36:
            info.flags |= SND_FLAG_FILTER;
            break;
        case 37:
            SndFireCallback((uint32_t)Pop());
            break;
        case 38: {
            // Only the script's own music ends; music others asked for plays on. A
            // negative time from the file means at once, not a fade of weeks.
            int32_t fadeMs = Pop();
            // The fade time must reach the music before CloseMusic, since closing the handle would
            // stop it with the time stored before.
            SndMusicStop(m_c->m_music, fadeMs > 0 ? (uint32_t)fadeMs : 0);
            CloseMusic(m_c);
            break;
        }
        case 39: {
            int64_t high = Pop();
            int64_t low = Pop();
            int64_t last = Pop();
            if (low > high)
                std::swap(low, high);
            int64_t x = (int32_t)Random(low, high);
            // A draw equal to the last one is moved on and wrapped round. From 1 to 4 with last 4,
            // x becomes 5 or 6 and then 1 or 2. When both ends are the same there is no other
            // value, and it is given again.
            if (x == last) {
                x += (int32_t)Random(1, high - low - 1 > 1 ? high - low - 1 : 1);
                if (x > high)
                    x = x + low - high - 1;
            }
            Push((int32_t)(uint32_t)x);
            break;
        }
        case 40: {
            int32_t b = Pop();
            int32_t& top = Top();
            top = top != b;
            break;
        }
        case 41: {
            int32_t type = Pop();
            float scale = (float)Pop() / 100.0f;
            uint32_t ms = (uint32_t)Pop();
            // Outside values would trip the volume setter's own checks.
            if (type >= 0 && (unsigned)type < SND_NUM_TYPES && scale >= 0.0f && scale <= 1.0f)
                SndSetTypeScale((unsigned)type, scale, ms);
            else
                Fail();
            break;
        }
        case 42: {
            float level = (float)Pop() / 100.0f;
            uint32_t ms = (uint32_t)Pop();
            if (level >= 0.0f && level <= 1.0f)
                SndDirectPathSet(level, ms);
            else
                Fail();
            break;
        }
        case 43:
            // The operand is scaled by 12. ClearTemplate leaves the radius alone, so it holds for
            // later children too.
            info.radius = 12.0f * (float)Pop();
            break;
        case 44: {
            // The key is on top and its value below it.
            uint32_t key = (uint32_t)Pop();
            m_c->m_values[key] = Pop();
            break;
        }
        case 45: {
            auto value = m_c->m_values.find((uint32_t)Pop());
            // A key that was never set reads as 0.
            Push(value != m_c->m_values.end() ? value->second : 0);
            break;
        }
        case 46: {
            uint32_t key = (uint32_t)Pop();
            SndSetGlobal(key, Pop());
            break;
        }
        case 47:
            Push(SndGetGlobal((uint32_t)Pop()));
            break;
        default:
            Fail();
            break;
    }
}

uint32_t CRun::Run() {
    // Children that have ended leave the list; the last one takes the freed place.
    for (size_t i = 0; i < m_c->m_children.size();) {
        if (SndIsActive(m_c->m_children[i])) {
            ++i;
            continue;
        }
        HandleClose(m_c->m_children[i]);
        // The index does not move on, so the child brought into this place is checked next.
        m_c->m_children[i] = m_c->m_children.back();
        m_c->m_children.pop_back();
    }
    // Music that has ended is let go here, so neither instruction 27 nor the wait at the end of
    // Run counts it.
    if (m_c->m_music && !SndMusicIsActive(m_c->m_music))
        CloseMusic(m_c);
    const std::vector<uint8_t>& code = m_c->m_code->m_code;
    unsigned steps = 0;
    while (m_c->m_pc >= 0 && (size_t)m_c->m_pc < code.size()) {
        uint8_t op = code[m_c->m_pc];
        size_t length = InstructionBytes(op);
        // The whole instruction must fit: opcode 2 needs 5 bytes, so with 3 left the script ends
        // before an operand is read.
        if (op >= OP_COUNT || (size_t)m_c->m_pc + length > code.size()) {
            m_c->m_pc = -1;
            break;
        }
        int32_t at = m_c->m_pc;
        m_jumped = false;
        m_stopRun = false;
        Execute(op, &code[at + 1]);
        // m_pc moves on only if the instruction left it alone. A fault has set it to -1, and a
        // jump, or instruction 27 while it waits, has set m_jumped.
        if (m_c->m_pc == at && !m_jumped)
            m_c->m_pc = at + (int32_t)length;
        // The place is already updated, so the next run goes on after a wait, or at instruction 27
        // again.
        if (m_stopRun)
            return m_result;
        if (++steps >= MAX_STEPS_PER_RUN) {
            m_c->m_pc = -1;
            break;
        }
    }
    m_c->m_pc = -1;
    // 0 says that nothing is left to wait for. While children or music play on, the caller is
    // asked to come back, so they are not cut short by the script's own end.
    return !m_c->m_children.empty() || m_c->m_music ? POLL_MS : 0;
}

CSndScriptContext::~CSndScriptContext() {
    CloseChildren(this, false, 0);
    CloseMusic(this);
    if (m_code) {
        // Lowered before the release, which may free the code object.
        --m_code->m_contexts;
        HandleObjectRelease(m_code);
    }
}

} // namespace

// ---- code -------------------------------------------------------------------------------------

HSndScriptCode SndScriptCodeLoad(const char16_t* name, const void* data, uint32_t bytes) {
    if (RiffGetType(bytes, data) != SCRIPT_CONTAINER_TYPE)
        return nullptr;
    // The container reads the caller's memory directly; strings and code are copied into the
    // object before it is closed.
    HRiff riff = RiffOpen(RIFF_CREATE_NOCOPY, bytes, data);
    if (!riff)
        return nullptr;
    CSndScriptCode* code = new CSndScriptCode;
    uint32_t chunkBytes = 0;
    // Neither chunk is required. Without strings any attempt to play a child ends the script, and
    // without code only the added end instruction runs.
    if (const uint8_t* strings = (const uint8_t*)RiffChunkLock(riff, CHUNK_STRINGS, &chunkBytes)) {
        LoadStrings(code, strings, chunkBytes);
        RiffChunkUnlock(riff, CHUNK_STRINGS);
    }
    if (const uint8_t* program = (const uint8_t*)RiffChunkLock(riff, CHUNK_CODE, &chunkBytes)) {
        code->m_code.assign(program, program + chunkBytes);
        RiffChunkUnlock(riff, CHUNK_CODE);
    }
    code->m_code.push_back(OP_END);
    HandleClose(riff);
    // Children of a loose file live beside it; an archive file's children are named whole.
    if (name && *name && !ExtractArchiveFileId(name, nullptr))
        PathGetDir(code->m_folder, name, NAME_CHARS);
    return (HSndScriptCode)HandleCreate(code, "HSndScriptCode", SCRIPT_CODE_KEY, nullptr, nullptr);
}

void SndScriptCodeClose(HSndScriptCode code) {
    HandleCloseSafe(code);
}

// ---- contexts ---------------------------------------------------------------------------------

HSndScriptContext SndScriptContextCreate(HSndScriptCode code, const float position[3], float radius, uint32_t flags) {
    CSndScriptCode* object = CodeOf(code);
    // Null means a bad code handle or too many live copies; the caller cannot tell which.
    if (!object || object->m_contexts >= SND_SCRIPT_COPIES_MAX)
        return nullptr;
    CSndScriptContext* c = new CSndScriptContext;
    c->m_code = object;
    // The count and the reference go up together and are given back together in the destructor.
    ++object->m_contexts;
    HandleObjectAddRef(object);
    c->m_startFlags = (flags & START_FLAG_MASK) | SCRIPT_TYPE;
    c->m_info.flags = c->m_startFlags;
    c->m_info.radius = radius;
    if (position)
        memcpy(c->m_info.position, position, sizeof(c->m_info.position));
    return (HSndScriptContext)HandleCreate(c, "HSndScriptContext", SCRIPT_CONTEXT_KEY, nullptr, nullptr);
}

void SndScriptContextClose(HSndScriptContext context) {
    HandleCloseSafe(context);
}

uint32_t SndScriptRun(HSndScriptContext context) {
    CSndScriptContext* c = ContextOf(context);
    if (!c)
        return 0;
    // What the script calls may close the context; it lives until the run is over.
    HandleObjectAddRef(c);
    uint32_t wait = CRun(c).Run();
    HandleObjectRelease(c);
    return wait;
}

void SndScriptStop(HSndScriptContext context, uint32_t fadeMs) {
    CSndScriptContext* c = ContextOf(context);
    if (!c)
        return;
    // The context stays valid; the next SndScriptRun finds no children and no music and returns 0.
    // fadeMs reaches only the children, while the music fades by the time stored in its own
    // record.
    c->m_pc = -1;
    CloseChildren(c, true, fadeMs);
    CloseMusic(c);
}

void SndScriptReset(HSndScriptContext context) {
    CSndScriptContext* c = ContextOf(context);
    if (!c)
        return;
    CloseChildren(c, false, 0);
    CloseMusic(c);
    // The script starts over from its first instruction with a zeroed stack and locals; the
    // template and the environment index stay.
    c->m_pc = 0;
    c->m_sp = 0;
    memset(c->m_stack, 0, sizeof(c->m_stack));
    memset(c->m_locals, 0, sizeof(c->m_locals));
}

void SndScriptSetPosition(HSndScriptContext context, const float position[3]) {
    CSndScriptContext* c = ContextOf(context);
    if (!c)
        return;
    // Kept in the template for children started later, then passed on to those already playing.
    memcpy(c->m_info.position, position, sizeof(c->m_info.position));
    for (HSound child : c->m_children)
        SndSetPosition(child, position);
}

void SndScriptSetVolume(HSndScriptContext context, float volume) {
    CSndScriptContext* c = ContextOf(context);
    if (!c)
        return;
    // Reaches only what plays now; the volume is not stored, so a child started later does not get
    // it.
    for (HSound child : c->m_children)
        SndSetSoundVolume(child, volume);
    SndMusicSetVolume(c->m_music, volume);
}

void SndScriptSetValue(HSndScriptContext context, uint32_t key, int32_t value) {
    if (CSndScriptContext* c = ContextOf(context))
        c->m_values[key] = value;
}

bool SndScriptPollEnvironment(HSndScriptContext context) {
    CSndScriptContext* c = ContextOf(context);
    if (!c)
        return false;
    // Read and cleared in one go, so each change of environment is reported once.
    bool set = c->m_environment;
    c->m_environment = false;
    return set;
}

int32_t SndScriptGetEnvironment(HSndScriptContext context) {
    CSndScriptContext* c = ContextOf(context);
    // Unlike the flag, the index stays after a poll. It is -1 until the script sets one.
    return c ? c->m_environmentIndex : -1;
}

float SndScriptGetLevel(HSndScriptContext context) {
    CSndScriptContext* c = ContextOf(context);
    if (!c)
        return 0.0f;
    // The first child with a nonzero level answers for the script; levels are not added up, and
    // its music is not asked.
    for (HSound child : c->m_children)
        if (float level = SndGetLevel(child))
            return level;
    return 0.0f;
}
