// CharCliUiText: a listener frame that writes each UI message of the character client's
// server messages as one text line while its payload is alive ("0x1000007E {3, "ab"}"),
// texts with their non-printing units as \xNNNN, lists with their values, and floats
// with %g. The dialogue record's tail depends on the message that sent it: the test
// names the layout before sending (CharCliUiText::dialog), or only its head is written.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Game/Char/Cli/CharCli.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace CharCliUiTextLocal {

// A null pointer gives the bare word null, without quotes, so it stays apart from an empty text,
// which gives "". Units 32 to 126 are copied as they are, quote and backslash included; the rest
// become an escape, so a line feed is written as \x000A.
inline std::string TextOf(const char16_t* text) {
    if (!text)
        return "null";
    std::string out = "\"";
    for (; *text; ++text) {
        if (*text >= 32 && *text < 127) {
            out.push_back((char)*text);
        } else {
            // The backslash, the x, four digits and the terminator take seven bytes. A char16_t
            // never exceeds 0xFFFF, so four digits are enough.
            char hex[8];
            snprintf(hex, sizeof(hex), "\\x%04X", (unsigned)*text);
            out += hex;
        }
    }
    return out + "\"";
}

inline std::string Num(uint32_t v) {
    return std::to_string(v);
}
// Reads the same 32 bits as a signed number: 0xFFFFFFFF is written as -1, where Num gives
// 4294967295.
inline std::string Signed(uint32_t v) {
    return std::to_string((int32_t)v);
}
inline std::string Real(float f) {
    char text[32];
    snprintf(text, sizeof(text), "%g", (double)f);
    return text;
}
// Joins n words with commas and adds no brackets; the caller supplies those. It reads exactly n
// words, so the record behind w must hold at least that many.
inline std::string Words(const uint32_t* w, unsigned n) {
    std::string out;
    for (unsigned i = 0; i < n; ++i)
        out += (i ? ", " : "") + Num(w[i]);
    return out;
}
// Keeps three empty-looking cases apart: a null pointer with count 0 gives null, a null pointer
// with any other count gives [?], and a real pointer with count 0 gives []. Values are split by
// spaces, not commas, so a list of 5 and 6 reads [5 6] and can't be taken for two fields.
inline std::string ListOf(uint32_t count, const uint32_t* values) {
    if (!values)
        return count ? "[?]" : "null";
    std::string out = "[";
    for (uint32_t i = 0; i < count; ++i)
        out += (i ? " " : "") + Num(values[i]);
    return out + "]";
}
inline std::string Point(const CharCliPoint& p) {
    return "{" + Real(p.x) + ", " + Real(p.y) + ", " + Num(p.plane) + ", " + Num(p.pathHint) + "}";
}
// Writes the two leading words, then the items in braces with spaces between them: one item gives
// {0, 1, {2, 3, 4, 5}}. held and gained are read only when medalBits is set.
inline std::string Rewards(const CharCliRewardList& r, bool medalBits) {
    std::string out = "{" + Num(r.zero) + ", " + Num(r.count) + ", ";
    if (!r.items)
        out += "null";
    // The pointer is tested in the loop condition as well, so a null list with a count above 0
    // ends after the word null and no item is read.
    for (uint32_t i = 0; r.items && i < r.count; ++i)
        out += (i ? " " : "") + std::string("{") + Num(r.items[i].kind) + ", " + Num(r.items[i].a) + ", " +
               Num(r.items[i].b) + ", " + Num(r.items[i].c) + "}";
    if (medalBits)
        out += ", " + Num(r.held) + ", " + Num(r.gained);
    return out + "}";
}

// The order matters: the three WORDS shapes follow DIALOG_HEAD directly, and Format takes the
// distance from DIALOG_HEAD as the number of words to write. A new shape must not be put between
// them.
enum DialogShape {
    DIALOG_HEAD,
    DIALOG_WORDS1,
    DIALOG_WORDS2,
    DIALOG_WORDS3,
    DIALOG_TEXT,
    DIALOG_LIST,
    DIALOG_PAIRS,
    DIALOG_REAL
};

// Only one listener receives at a time, the one built last. The static Proc finds it through
// s_current, turns the payload into text at once with Format and appends the result to lines, so
// the stored lines hold no pointer into a message.
class CharCliUiText {
public:
    // s_current is set before the frame is created, so Proc has an object to write to from the
    // first subscribed message on.
    CharCliUiText() {
        s_current = this;
        m_frame = FrameCreate(0, 0, 0, Proc, nullptr, nullptr);
        for (uint32_t id : kIds)
            FrameSubscribe(m_frame, id);
    }
    // The pointer is cleared only if it still names this object; a listener built later keeps
    // receiving. Once it is null, Proc passes messages to FrameDefProc instead of writing to a
    // destroyed object.
    ~CharCliUiText() {
        if (s_current == this)
            s_current = nullptr;
    }
    // One entry per message in order of arrival. Nothing in this class clears it, so a test that
    // checks several steps sees the lines of the earlier ones too.
    std::vector<std::string> lines;
    // Read each time a dialogue record arrives, and it keeps its value afterwards. A test that
    // sends different layouts must set it again before each one.
    DialogShape dialog = DIALOG_HEAD;

    // An id needs both an entry here, to be subscribed, and a case in Format. With the entry alone
    // its line ends in a question mark.
    static constexpr uint32_t kIds[] = {
        0x10000007, 0x1000000C, 0x10000013, 0x10000017, 0x10000028, 0x10000029, 0x1000002A, 0x1000002B, 0x1000002C,
        0x10000031, 0x10000032, 0x10000034, 0x10000035, 0x10000036, 0x10000040, 0x10000041, 0x10000042, 0x10000043,
        0x10000044, 0x10000045, 0x10000046, 0x10000052, 0x10000053, 0x10000054, 0x1000005E, 0x10000061, 0x10000065,
        0x10000066, 0x10000067, 0x10000068, 0x10000069, 0x1000006A, 0x1000006B, 0x1000006C, 0x1000006D, 0x10000070,
        0x10000072, 0x10000073, 0x1000007E, 0x1000007F, 0x10000080, 0x10000081, 0x1000008E, 0x1000008F, 0x1000009C,
        0x1000009D, 0x1000009F, 0x100000A1, 0x100000A3, 0x100000A4, 0x100000B3, 0x100000B4, 0x100000B5, 0x100000B6,
        0x100000B7, 0x100000B8, 0x100000B9, 0x100000BA, 0x100000BB, 0x100000C0, 0x100000C5, 0x100000DF, 0x100000E0,
        0x10000146, 0x10000147, 0x10000148, 0x10000150, 0x10000151, 0x10000152, 0x10000153, 0x10000154, 0x10000155,
        0x10000156, 0x10000157, 0x10000158, 0x10000159, 0x1000015A,
    };

private:
    // The id alone decides which type msg is cast to, so a case must match the record its sender
    // passes. The result leaves out the id, which Proc puts in front; dialog matters only for
    // 0x100000B3.
    static std::string Format(uint32_t id, const void* msg, DialogShape dialog) {
        // Two readings of the same argument: w treats msg as the address of 32-bit words, value
        // treats the pointer itself as the number sent.
        const uint32_t* w = (const uint32_t*)msg;
        const uintptr_t value = (uintptr_t)msg;
        switch (id) {
            case 0x10000007:
            case 0x1000008F:
            case 0x10000054:
            case 0x10000061:
            case 0x10000065:
            case 0x10000066:
                // These ids carry their number in the pointer itself, so msg must not be
                // dereferenced here. The low 32 bits are written without braces.
                return Num((uint32_t)value);
            case 0x10000013:
            case 0x10000043:
            case 0x10000044:
            case 0x10000045:
            case 0x10000053:
            case 0x10000067:
            case 0x10000068:
            case 0x10000069:
            case 0x1000006A:
            case 0x1000008E:
            case 0x100000C5:
            case 0x10000148:
            case 0x10000159:
                // The payload is not read. The empty text tells Proc to write the id alone.
                return "";
            case 0x10000028:
                return TextOf((const char16_t*)msg);
            case 0x10000029: {
                const CharCliMsgAccount60& m = *(const CharCliMsgAccount60*)msg;
                return "{" + TextOf(m.a) + ", " + TextOf(m.b) + ", " + Num(m.c) + ", " + Real(m.minusOne) + ", " +
                       Num(m.d) + "}";
            }
            case 0x1000002A:
            case 0x1000002B:
            case 0x1000002C: {
                // The record starts with a pointer and seven words follow directly. Stepping over
                // sizeof(void*) instead of a fixed number of bytes finds them with 4-byte and
                // 8-byte pointers alike.
                const char16_t* name = *(const char16_t* const*)msg;
                const uint32_t* v = (const uint32_t*)((const char*)msg + sizeof(void*));
                return "{" + TextOf(name) + ", " + Words(v, 7) + "}";
            }
            case 0x10000031:
            case 0x10000042:
            case 0x10000046:
            case 0x1000006B:
            case 0x1000006C:
            case 0x100000B4:
            case 0x100000BB:
            case 0x100000C0:
                // Braces mark a record read through msg, in contrast to the bare numbers taken
                // from the pointer.
                return "{" + Words(w, 2) + "}";
            case 0x10000032:
            case 0x10000035:
            case 0x10000036:
            case 0x10000041:
            case 0x1000005E:
            case 0x100000B9:
            case 0x100000E0:
            case 0x10000156:
            case 0x10000157:
            case 0x1000015A:
                return "{" + Words(w, 1) + "}";
            case 0x10000040:
            case 0x100000A3:
            case 0x100000BA:
            case 0x10000146:
                return "{" + Words(w, 3) + "}";
            case 0x1000009D:
                // Three words as in the case above, but signed, so -5 is written as -5 and not as
                // 4294967291.
                return "{" + Signed(w[0]) + ", " + Signed(w[1]) + ", " + Signed(w[2]) + "}";
            case 0x10000034: {
                float f;
                // Copies the bits of the second word into a float. A plain conversion would turn
                // the word 0x3F800000 into about 1065353216 instead of 1.
                memcpy(&f, w + 1, 4);
                return "{" + Num(w[0]) + ", " + Real(f) + "}";
            }
            case 0x10000070:
            case 0x10000072:
            case 0x10000073: {
                // f and w look at the same bytes. 0x10000070 ends after two floats, so the third
                // word is touched only for the two ids that have more: a number for one, a whole
                // point from byte 8 on for the other.
                const float* f = (const float*)msg;
                std::string out = "{" + Real(f[0]) + ", " + Real(f[1]);
                if (id == 0x10000072)
                    out += ", " + Num(w[2]);
                if (id == 0x10000073)
                    out += ", " + Point(*(const CharCliPoint*)(w + 2));
                return out + "}";
            }
            case 0x1000009F:
                return Point(*(const CharCliPoint*)msg);
            case 0x1000007E:
            case 0x1000007F:
            case 0x10000080:
            case 0x10000081: {
                const CharCliCodedLine& m = *(const CharCliCodedLine*)msg;
                std::string out = "{" + Num(m.channel) + ", " + TextOf(m.text);
                // extra1 holds a text for this id and the next, but a number for 0x10000081, so
                // the cast has to follow the id. The closing 0 is fixed text and is not read from
                // the record.
                if (id == 0x1000007F)
                    out += ", " + TextOf((const char16_t*)m.extra1) + ", " + Num(m.extra2) + ", 0";
                if (id == 0x10000080)
                    out += ", " + TextOf((const char16_t*)m.extra1) + ", " + TextOf((const char16_t*)m.extra3);
                if (id == 0x10000081)
                    out += ", " + Num((uint32_t)(uintptr_t)m.extra1);
                return out + "}";
            }
            case 0x1000000C: {
                const CharCliText0C& m = *(const CharCliText0C*)msg;
                return "{" + Num(m.a) + ", " + TextOf(m.name) + ", " + TextOf(m.text) + ", " + Num(m.zero) + ", " +
                       Num(m.c) + "}";
            }
            case 0x10000017: {
                const CharCliText17& m = *(const CharCliText17*)msg;
                return "{" + Num(m.a) + ", " + TextOf(m.text) + ", " + Words(m.zero, 2) + "}";
            }
            case 0x100000A1: {
                const CharCliTextA1& m = *(const CharCliTextA1*)msg;
                return "{" + Num(m.a) + ", " + TextOf(m.text) + ", " + Num(m.b) + ", " + Num(m.c) + "}";
            }
            case 0x100000A4: {
                const CharCliTextA4& m = *(const CharCliTextA4*)msg;
                return "{" + Num(m.one) + ", " + Num(m.agent) + ", " + TextOf(m.text) + "}";
            }
            case 0x1000006D: {
                const CharCliName6D& m = *(const CharCliName6D*)msg;
                return "{" + Num(m.a) + ", " + TextOf(m.name) + "}";
            }
            case 0x10000147: {
                const CharCliTextValueMsg& m = *(const CharCliTextValueMsg*)msg;
                return "{" + TextOf(m.text) + ", " + Num(m.value) + "}";
            }
            case 0x10000155: {
                const CharCliQuestLogMsg& m = *(const CharCliQuestLogMsg*)msg;
                return "{" + Num(m.id) + ", " + TextOf(m.text) + ", " + Num(m.flags) + "}";
            }
            case 0x10000158: {
                const CharCliText158& m = *(const CharCliText158*)msg;
                return "{" + Num(m.a) + ", " + TextOf(m.text1) + ", " + Num(m.b) + ", " + TextOf(m.text2) + ", " +
                       Num(m.c) + "}";
            }
            case 0x10000152: {
                const CharCliMedal& m = *(const CharCliMedal*)msg;
                // The medal's count and items are wrapped in a reward list so that Rewards can
                // write them. The zeros are fillers: the first one appears in the line, the last
                // two do not, because medalBits is false.
                const CharCliRewardList list = {0, m.count, m.items, 0, 0};
                return "{" + TextOf(m.text) + ", " + Rewards(list, false) + ", " + Num(m.medal) + "}";
            }
            case 0x10000150:
            case 0x10000151:
            case 0x10000154:
                return Rewards(*(const CharCliRewardList*)msg, false);
            case 0x10000153:
                // The same record type as the three ids above, with held and gained written as
                // well.
                return Rewards(*(const CharCliRewardList*)msg, true);
            case 0x100000DF: {
                const CharCliHint& m = *(const CharCliHint*)msg;
                return "{" + Num(m.hintId) + ", " + TextOf(m.data) + ", " + Num(m.a) + ", " + Num(m.durationMs) + ", " +
                       Num(m.b) + "}";
            }
            case 0x1000009C: {
                const CharCliKnots& m = *(const CharCliKnots*)msg;
                std::string out = "{" + Num(m.a) + ", " + Num(m.b) + ", " + Num(m.count) + ", [";
                // count is the number of pairs, and knots is a flat array with twice as many
                // values: knot 1 lies at indexes 2 and 3.
                for (uint32_t i = 0; i < m.count; ++i)
                    out += (i ? " " : "") + std::string("(") + std::to_string(m.knots[2 * i]) + " " +
                           std::to_string(m.knots[2 * i + 1]) + ")";
                return out + "]}";
            }
            case 0x100000B5: {
                const CharCliRecordsMsg& m = *(const CharCliRecordsMsg*)msg;
                std::string out = "{" + Num(m.a) + ", " + Num(m.count);
                // Records lie 30 words apart and only the first nine words of each are written, so
                // record 1 starts at word 30. A change in words 9 to 29 does not show in the line.
                for (uint32_t i = 0; i < m.count; ++i)
                    out += ", [" + Words(m.records + 30 * i, 9) + "]";
                return out + "}";
            }
            case 0x100000B6: {
                const CharCliList1& m = *(const CharCliList1*)msg;
                return "{" + Num(m.a) + ", " + Num(m.count) + ", " + ListOf(m.count, m.values) + "}";
            }
            case 0x100000B7: {
                // One count serves both lists here, while 0x100000B8 below has a count for each.
                const CharCliList2& m = *(const CharCliList2*)msg;
                return "{" + Num(m.a) + ", " + Num(m.count) + ", " + ListOf(m.count, m.list0) + ", " +
                       ListOf(m.count, m.list1) + "}";
            }
            case 0x100000B8: {
                const CharCliListPayload& m = *(const CharCliListPayload*)msg;
                return "{" + Num(m.a) + ", " + Num(m.count0) + ", " + ListOf(m.count0, m.list0) + ", " + Num(m.count1) +
                       ", " + ListOf(m.count1, m.list1) + "}";
            }
            case 0x10000052: {
                const CharCliListSwap& m = *(const CharCliListSwap*)msg;
                // List 1 comes before list 0, the reverse of 0x100000B8, and there is no leading
                // word.
                return "{" + Num(m.count1) + ", " + ListOf(m.count1, m.list1) + ", " + Num(m.count0) + ", " +
                       ListOf(m.count0, m.list0) + "}";
            }
            case 0x100000B3: {
                // Every layout begins with this head, so it is written first. The tail is then
                // read by casting the same msg to the type that dialog names; a wrong shape would
                // read the tail as something it is not.
                const CharCliDialogHead& h = *(const CharCliDialogHead*)msg;
                std::string out = "{" + Num(h.kind) + ", " + Num(h.agent) + ", " + Num(h.w2) + ", " + Num(h.fresh);
                // The subtraction gives the number of words from b on: DIALOG_WORDS2 writes two.
                if (dialog >= DIALOG_WORDS1 && dialog <= DIALOG_WORDS3)
                    out += ", " + Words(&((const CharCliDialogWords*)msg)->b, dialog - DIALOG_HEAD);
                if (dialog == DIALOG_TEXT) {
                    const CharCliDialogText& m = *(const CharCliDialogText*)msg;
                    out += ", " + Real(m.one) + ", " + Num(m.count) + ", " + ListOf(m.count, m.values) + ", " +
                           TextOf(m.text) + ", " + Num(m.first);
                }
                // Both shapes use one record type. For pairs, count is the number of pairs, so a
                // count of 3 writes six values.
                if (dialog == DIALOG_LIST || dialog == DIALOG_PAIRS) {
                    const CharCliDialogList& m = *(const CharCliDialogList*)msg;
                    out +=
                        ", " + Num(m.count) + ", " + ListOf(dialog == DIALOG_PAIRS ? 2 * m.count : m.count, m.values);
                }
                if (dialog == DIALOG_REAL) {
                    const CharCliDialogReal& m = *(const CharCliDialogReal*)msg;
                    out += ", " + Real(m.b) + ", " + Num(m.count) + ", " + ListOf(m.count, m.values);
                }
                return out + "}";
            }
            default:
                return "?";
        }
    }

    // Messages below FRAME_MSG_EX, and those that arrive while no listener lives, take the default
    // path. The rest are written to lines and answered with 0; result is left untouched.
    static int32_t Proc(const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId < FRAME_MSG_EX || !s_current)
            return FrameDefProc(hdr, msg, result);
        char id[16];
        snprintf(id, sizeof(id), "0x%08X", hdr->msgId);
        const std::string body = Format(hdr->msgId, msg, s_current->dialog);
        // An empty body adds no space after the id, so expected lines have no trailing blank.
        s_current->lines.push_back(body.empty() ? std::string(id) : std::string(id) + " " + body);
        return 0;
    }

    static inline CharCliUiText* s_current = nullptr;
    uint32_t m_frame = 0;
};

} // namespace CharCliUiTextLocal
