// ItemName: composes the coded names and descriptions of items (see ItemName.h).
//
// A composition resets the composer, writes the preamble lines, describes the modifier
// words group by group (a group ends after a word with bit 19), writes the postamble lines
// and builds the outputs. Each word is checked against the tables it indexes before it has
// any effect, so an out-of-range word leaves the state exactly as it found it.
#include "Game/Item/ItemName.h"

#include "Base/Rtl/Log.h"
#include "Engine/Text/Text.h"
#include "Game/Const/ConstItem.h"
#include "Game/Const/ConstSkill.h"
#include "Game/Const/Programmer/ConstChar.h"
#include "Game/Item/ItemCode.h"

namespace {

constexpr uint32_t TEXTSTRS = TEXT_STRING_ID_NONE;
// Indexed by the colour that ResolveColor answers. Entry 2 has no text because 2 is a placeholder
// that ResolveColor replaces with 3 to 7 before the lookup.
constexpr uint32_t kColorText[ITEM_NAME_COLORS] = {2366, 2363, TEXTSTRS, 2364, 2370, 2368, 2371, 65820, 71727};
// Shared by several word ids that start at different entries: 611 indexes it directly, while 606
// adds 3 to its argument. An entry equal to TEXTSTRS prints nothing.
constexpr uint32_t kTableU[] = {100298, 2444, 2445, 2446, 2448, 2449, 2450, 2447, 74690, 74699, 100298, 84431, 84432};
constexpr uint32_t kTableV[] = {69416, 69417, 69418, 69419, 69420};
// Row r holds the attribute names of group 45 + r. The zeros pad the shorter groups, and loops
// over a row must skip them.
constexpr uint32_t kGroupAttribs[6][6] = {
    {2104, 2078, 2092, 2098, 2146, 0}, {2078, 2080, 2082, 2084, 0, 0}, {2092, 2086, 2090, 2088, 0, 0},
    {2098, 2094, 2096, 2100, 2102, 0}, {2104, 2106, 2110, 2108, 0, 0}, {2144, 2148, 2150, 2146, 0, 0},
};
constexpr uint32_t kLevelText[3] = {2394, 2395, 2396};

struct ClassText {
    uint8_t itemClass;
    uint32_t text;
};
// Searched by ItemNameClassText. Classes with no row, such as 13 or 22, answer
// TEXT_STRING_ID_NONE, and the callers then leave the whole word undescribed.
constexpr ClassText kClassText[] = {
    {1, 34036}, {2, 931},  {3, 956},    {4, 948},    {5, 946},  {6, 950},    {7, 936},    {8, 940},
    {9, 32224}, {10, 960}, {11, 32222}, {12, 952},   {14, 911}, {15, 944},   {16, 942},   {19, 923},
    {20, 938},  {21, 958}, {23, 32219}, {24, 32220}, {25, 954}, {26, 38863}, {27, 36382}, {28, 18450},
    {29, 51773},
};

// The word's fields.
uint32_t Low8(uint32_t w) {
    return w & 0xFF;
}
// Low8 and Arg split the 18 bits of Value18 between them: a value of 0x0532 has argument 5 and low
// byte 0x32. An id uses either the two parts or the whole.
uint32_t Arg(uint32_t w) {
    return (w >> 8) & 0x3FF;
}
uint32_t Value18(uint32_t w) {
    return w & 0x3FFFF;
}
uint32_t Id(uint32_t w) {
    return (w >> 20) & 0x3FF;
}
// Two's complement in ten bits: 0x1FF is 511, 0x200 is -512 and 0x3FF is -1.
int32_t Signed10(uint32_t w) {
    const int32_t a = (int32_t)Arg(w);
    return a >= 0x200 ? a - 0x400 : a;
}
// The same rule over 18 bits: 0x1FFFF stays positive and 0x3FFFF is -1.
int32_t Signed18(uint32_t w) {
    const int32_t v = (int32_t)Value18(w);
    return v >= 0x20000 ? v - 0x40000 : v;
}

// A buffer that holds nothing but a terminator counts as empty too, so separators are not written
// after text of zero length.
bool Empty(const TArray<char16_t>& a) {
    return a.Count() == 0 || a.Data()[0] == 0;
}
void Clear(TArray<char16_t>* a) {
    ArraySetCount(a, 0);
}

// ---- the families of line words with one label and one number ---------------------------
enum NumberFrom : uint8_t { NUM_LOW8, NUM_ARG, NUM_100_MINUS_ARG, NUM_VALUE18 };
// The condition queued with a line. Rows with REQ_PLAIN take its text id from reqText; the other
// kinds ignore reqText and build the condition from the word itself.
enum ReqKind : uint8_t {
    REQ_NONE,
    REQ_PLAIN,      // T(req)
    REQ_2439_ARG,   // 2439 {10: T(2376), 1: arg}
    REQ_2439_LOW8,  // 2439 {10: T(2376), 1: low8}
    REQ_2492_ARG,   // 2492 {10: T(2386), 1: arg}
    REQ_2491_ARG,   // 2491 {10: T(2386), 1: arg}
    REQ_DAMAGE_ARG, // 2476 {10: T(damage name of arg)}
    REQ_KIND_ARG,   // 2479 {10: T(kind name of arg)}
};
// One row describes a whole word id. Section picks one of the three description parts, joined in
// the order 0, 1, 2, and colour 2 means "by the item's flags" (see ResolveColor).
struct LabelRow {
    uint16_t id;
    uint16_t lineText;
    uint32_t label;
    NumberFrom number;
    ReqKind req;
    uint32_t reqText;
    uint8_t section;
    uint8_t color;
};
constexpr LabelRow kLabelRows[] = {
    // line 2430, low byte
    {514, 2430, 2372, NUM_LOW8, REQ_PLAIN, 2485, 1, 2},
    {519, 2430, 56143, NUM_LOW8, REQ_2439_ARG, 0, 1, 2},
    {520, 2430, 56143, NUM_LOW8, REQ_PLAIN, 2487, 1, 2},
    {521, 2430, 56143, NUM_LOW8, REQ_PLAIN, 2488, 1, 2},
    {522, 2430, 56143, NUM_LOW8, REQ_PLAIN, 2490, 1, 2},
    {523, 2430, 2383, NUM_LOW8, REQ_NONE, 0, 1, 2},
    {524, 2430, 2385, NUM_LOW8, REQ_NONE, 0, 1, 2},
    {525, 2430, 2386, NUM_LOW8, REQ_NONE, 0, 1, 2},
    {526, 2430, 2387, NUM_LOW8, REQ_NONE, 0, 1, 2},
    {639, 2430, 56143, NUM_ARG, REQ_NONE, 0, 1, 2},
    // line 2431
    {515, 2431, 2374, NUM_100_MINUS_ARG, REQ_NONE, 0, 1, 2},
    {516, 2431, 2375, NUM_100_MINUS_ARG, REQ_NONE, 0, 1, 2},
    {517, 2431, 2379, NUM_LOW8, REQ_NONE, 0, 1, 2},
    {518, 2431, 2380, NUM_LOW8, REQ_NONE, 0, 1, 2},
    // line 2436, low byte
    {528, 2436, 2372, NUM_LOW8, REQ_NONE, 0, 1, 2},
    {529, 2436, 2372, NUM_LOW8, REQ_DAMAGE_ARG, 0, 1, 2},
    {530, 2436, 2372, NUM_LOW8, REQ_PLAIN, 2477, 1, 2},
    {531, 2436, 2372, NUM_LOW8, REQ_PLAIN, 2477, 1, 2},
    {532, 2436, 2372, NUM_LOW8, REQ_KIND_ARG, 0, 1, 2},
    {533, 2436, 2372, NUM_LOW8, REQ_PLAIN, 2480, 1, 2},
    {534, 2436, 2372, NUM_LOW8, REQ_PLAIN, 2480, 1, 2},
    {535, 2436, 2372, NUM_LOW8, REQ_PLAIN, 2484, 1, 2},
    {536, 2436, 2372, NUM_LOW8, REQ_PLAIN, 2485, 1, 2},
    {537, 2436, 2372, NUM_LOW8, REQ_PLAIN, 2487, 1, 2},
    {538, 2436, 2372, NUM_LOW8, REQ_2492_ARG, 0, 1, 2},
    {539, 2436, 2372, NUM_LOW8, REQ_2491_ARG, 0, 1, 2},
    {540, 2436, 2372, NUM_LOW8, REQ_PLAIN, 2488, 1, 2},
    {557, 2436, 2383, NUM_LOW8, REQ_NONE, 0, 1, 2},
    {559, 2436, 2383, NUM_LOW8, REQ_PLAIN, 2487, 1, 2},
    {560, 2436, 2383, NUM_LOW8, REQ_2492_ARG, 0, 1, 2},
    {561, 2436, 2383, NUM_LOW8, REQ_2491_ARG, 0, 1, 2},
    {562, 2436, 2383, NUM_LOW8, REQ_PLAIN, 2488, 1, 2},
    // line 2436, argument
    {564, 2436, 2386, NUM_ARG, REQ_NONE, 0, 1, 2},
    {566, 2436, 2386, NUM_ARG, REQ_PLAIN, 2487, 1, 2},
    {567, 2436, 2386, NUM_ARG, REQ_PLAIN, 2488, 1, 2},
    {568, 2436, 2386, NUM_ARG, REQ_PLAIN, 2490, 1, 2},
    {628, 2436, 2372, NUM_ARG, REQ_PLAIN, 53730, 1, 2},
    // line 2437
    {541, 2437, 2374, NUM_ARG, REQ_NONE, 0, 1, 2},
    {547, 2437, 2380, NUM_LOW8, REQ_NONE, 0, 1, 2},
    {549, 2437, 2380, NUM_LOW8, REQ_PLAIN, 2478, 1, 2},
    {550, 2437, 2380, NUM_LOW8, REQ_PLAIN, 2487, 1, 2},
    {551, 2437, 2380, NUM_LOW8, REQ_2492_ARG, 0, 1, 2},
    {552, 2437, 2380, NUM_LOW8, REQ_2491_ARG, 0, 1, 2},
    {553, 2437, 2380, NUM_LOW8, REQ_PLAIN, 2488, 1, 2},
    {554, 2437, 2380, NUM_LOW8, REQ_PLAIN, 2490, 1, 2},
    {574, 2437, 2373, NUM_LOW8, REQ_NONE, 0, 1, 2},
    {575, 2437, 2373, NUM_LOW8, REQ_2439_ARG, 0, 1, 2},
    // line 2438
    {572, 2438, 2372, NUM_ARG, REQ_NONE, 0, 0, 1},
    {581, 2438, 2377, NUM_VALUE18, REQ_NONE, 0, 1, 0},
    {593, 2438, 2384, NUM_LOW8, REQ_NONE, 0, 1, 2},
    {594, 2438, 2388, NUM_ARG, REQ_NONE, 0, 1, 2},
    {635, 2438, 2372, NUM_ARG, REQ_NONE, 0, 0, 1},
    // line 2439
    {596, 2439, 2391, NUM_LOW8, REQ_NONE, 0, 1, 2},
};

// Signed lines: label, section, colour; 548 uses the 2431/2437 form, 649 reads value18.
struct SignedRow {
    uint16_t id;
    uint32_t label;
    uint8_t section;
    uint8_t color;
};
// Searched after kLabelRows. The sign of the word's number picks the line text in SignedLine, so a
// row stores just the label and the placement.
constexpr SignedRow kSignedRows[] = {
    {527, 2372, 1, 2}, {546, 2382, 1, 2}, {556, 2071, 0, 1}, {558, 2072, 1, 2}, {563, 2069, 1, 2},
    {565, 2070, 1, 2}, {613, 2071, 1, 2}, {619, 56143, 1, 2}, {636, 2071, 0, 1}, {637, 2069, 0, 1},
    {641, 2372, 1, 2}, {649, 2069, 1, 2}, {548, 2382, 1, 2},
};

// Ids that Describe drops without a line. 633 is among them because Preamble has already read it
// by the time the list is described.
bool IsIgnored(uint32_t id) {
    static constexpr uint16_t kIgnored[] = {576, 586, 588, 590, 591, 592, 597, 598, 599, 604,
                                            605, 612, 614, 616, 617, 618, 630, 633, 647, 648};
    for (uint16_t i : kIgnored)
        if (i == id)
            return true;
    return false;
}

// Works for both row types since each has an id member. The first match wins, so a second row with
// the same id would have no effect.
template <class Row>
const Row* FindRow(const Row* rows, unsigned count, uint32_t id) {
    for (unsigned i = 0; i < count; ++i)
        if (rows[i].id == id)
            return &rows[i];
    return nullptr;
}

// ---- the composition ------------------------------------------------------------------------------
class Composition {
public:
    // All state lives in the composer that c points to. The Composition object holds just that
    // pointer, so it must not outlive the composer.
    explicit Composition(ItemNameComposer* c) : m(c) {}

    // Takes the next of eight ring buffers, so the eighth slot taken afterwards overwrites this
    // text. A result may feed the expression it is built in but must not be kept across words.
    const char16_t* T(uint32_t id) {
        TArray<char16_t>* buffer = &m->m_temp[m->m_tempNext++ % 8];
        return TextMakeCodedInto(buffer, id);
    }
    // A coded text with parameters in the composer's own ring, apart from T's: every
    // result is used before eight more are made, and the buffers keep their storage, so
    // composing does not take a scratch buffer of the text engine per text.
    const char16_t* Make(uint32_t id, std::initializer_list<TextParam> params) {
        TArray<char16_t>* buffer = &m->m_made[m->m_madeNext++ % 8];
        return TextMakeCodedIntoParams(buffer, id, params);
    }

    // Section and colour are applied by Flush, not when text is appended, so the last call before
    // a flush places all the text pending in m_line.
    void SetLine(uint32_t section, uint32_t color) {
        m->m_section = section;
        m->m_colorCurr = color;
    }
    // Appends to the pending line and writes nothing to a section yet. Two calls without a Flush
    // between them would run together as one line.
    void Line(uint32_t text, std::initializer_list<TextParam> params, uint32_t section = 1, uint32_t color = 2) {
        SetLine(section, color);
        TextAppendCodedIntoParams(&m->m_line, text, params);
    }
    void LineCoded(const char16_t* coded, uint32_t section = 1, uint32_t color = 2) {
        SetLine(section, color);
        TextAppendCodedStringInto(&m->m_line, coded);
    }
    // Conditions pile up in m_requirement, joined by text 2475, until Flush has a line to attach
    // them to. A word that states just a condition therefore applies to the line of a later word:
    // id 3 followed by id 541 gives one line with condition 2477 behind it.
    void Requirement(const char16_t* coded) {
        if (!Empty(m->m_requirement))
            TextAppendCodedInto(&m->m_requirement, 2475);
        TextAppendCodedStringInto(&m->m_requirement, coded);
    }
    // The sign chooses the sentence and the number is printed as a magnitude: -5 prints 5 with
    // text 2430, or 2431 when alt is set. Zero takes the non-negative form, 2436 or 2437.
    void SignedLine(uint32_t label, int32_t x, bool alt, uint32_t section, uint32_t color) {
        if (x < 0)
            Line(alt ? 2431 : 2430, {TextParamCoded(10, T(label)), TextParamNumber(1, (uint32_t)-x)}, section, color);
        else
            Line(alt ? 2437 : 2436, {TextParamCoded(10, T(label)), TextParamNumber(1, (uint32_t)x)}, section, color);
    }

    // Turns placeholder 2 into a colour by the item's flags; any other colour passes through. The
    // first matching flag wins, so the order matters: 0x10 beats 0x400000, which beats 0x20000.
    // Name tests the last two the other way round, so an item with both, but not 0x10, has lines
    // in 2370 and a name in 2368.
    uint32_t ResolveColor(uint32_t color) const {
        if (color != 2)
            return color;
        const uint32_t f = m->m_itemFlags;
        if (f & 0x10)
            return (f & 0x10000000) ? 7 : 6;
        if (f & 0x400000)
            return 4;
        if (f & 0x20000)
            return 5;
        return 3;
    }

    // Moves the pending line, then its conditions, into the chosen section and empties both.
    // Calling it with nothing pending is harmless, which lets DescribeList flush after each
    // described word whether or not the word wrote a line.
    void Flush() {
        // Returning before the requirement is touched is what carries a condition over to the next
        // line; clearing it here would lose the conditions that stand in words of their own.
        if (Empty(m->m_line))
            return;
        // A section number of 3 or more lands in the last section.
        TArray<char16_t>* section = &m->m_sections[m->m_section < 3 ? m->m_section : 2];
        // Text 2 is the line break. It goes in front of a line when the section already has text,
        // so a section neither starts nor ends with one.
        if (!Empty(*section))
            TextAppendCodedInto(section, 2);
        // Remembers that at least one line used the placeholder colour. Name reads this bit and
        // picks 2367 over 2365 for an item whose flags choose no colour of their own.
        if (m->m_colorCurr == 2)
            m->m_flags |= 0x1;
        const uint32_t color = ResolveColor(m->m_colorCurr);
        // Colour is added just when the caller asked for it (display flag 0x1, kept as 0x4).
        // Otherwise the line goes in as it is.
        if ((m->m_flags & 0x4) && color < ITEM_NAME_COLORS && kColorText[color] != TEXTSTRS)
            TextAppendCodedIntoParams(section, kColorText[color], {TextParamCoded(10, m->m_line.Data())});
        else
            TextAppendCodedStringInto(section, m->m_line.Data());
        if (!Empty(m->m_requirement)) {
            const char16_t* r = Make(2472, {TextParamCoded(10, m->m_requirement.Data())});
            // 0x604 needs three things at once: colour wanted (0x4), display flag 0x200, and a
            // condition that set 0x400, such as an attribute one. All three give colour text 2369;
            // colour alone gives 2366.
            if ((m->m_flags & 0x604) == 0x604)
                TextAppendCodedIntoParams(section, 2369, {TextParamCoded(10, r)});
            else if (m->m_flags & 0x4)
                TextAppendCodedIntoParams(section, 2366, {TextParamCoded(10, r)});
            else
                TextAppendCodedStringInto(section, r);
            // 0x400 describes the conditions just written, so it has to go with them; left set, it
            // would recolour the next line's condition.
            m->m_flags &= ~0x400u;
            Clear(&m->m_requirement);
        }
        Clear(&m->m_line);
    }

    // Logs a word that selects no row of a table (once per composition).
    bool Refuse(uint32_t word) {
        if (!m->m_reported) {
            m->m_reported = true;
            LogMsgAnsi(LOG_ERROR, "ItemName: item %u: modifier word 0x%08X is out of range, not described",
                       m->m_itemId, word);
        }
        return false;
    }

    // Writes the lines that depend on the item's flags and type, and sets up what the later steps
    // read: bit 0x100 for the list price, 0x800 for the closing hint, 0x80 to skip the modifier
    // list, and the attribute with its value. It must therefore run before DescribeList and
    // Postamble.
    void Preamble(uint32_t displayFlags, uint32_t listPrice, const uint32_t* code, uint32_t count) {
        // A list price of 0 counts as none even when the caller asks for it, so neither the price
        // line nor the name's 71729 ending appears.
        if ((displayFlags & 0x8) && listPrice)
            m->m_flags |= 0x100;
        if (displayFlags & 0x20)
            m->m_flags |= 0x800;
        const uint32_t f = m->m_itemFlags, type = m->m_type;
        if (f & 0x800000) {
            Line(2453, {}, 1, 2);
            Flush();
        }
        // Tests bits 26 and 27 as one field: bit 27 set with bit 26 clear matches, both set does
        // not.
        if (((f >> 26) & 3) == 2) {
            Line(55327, {}, 2, 2);
            Flush();
        }
        if ((f & 0x2) && (f & 0x4000) && type != 0) {
            Line(70534, {}, 2, 1);
            Flush();
        }
        // ItemNameCompose checks this bit before DescribeList, so an item of type 17 gets no
        // modifier lines. The search for word 633 below still runs.
        if (type == 17)
            m->m_flags |= 0x80;
        if (displayFlags & 0x40) {
            uint32_t text = 0;
            switch (type) {
            case 0:
            case 17: text = 2461; break;
            case 8: text = 2454; break;
            case 21: text = 2460; break;
            case 11:
                // An item of type 11 with flag 0x100 or 0x20000 gets no hint. Without them, flag
                // 0x20 chooses between the two texts.
                if (!(f & 0x20100))
                    text = (f & 0x20) ? 2458 : 2457;
                break;
            default: break;
            }
            if (text) {
                Line(text, {}, 0, 1);
                Flush();
            }
        }
        if ((f & 0x200000) && type != 5) {
            Line(type == 32 ? 2451 : 2452, {}, 2, 0);
            Flush();
        }
        // Word 633 names the attribute (argument) and the value (low byte) that other words refer
        // to. It is read ahead of the list so that they find it wherever it stands. With several,
        // the last in range wins, and one out of range leaves the earlier choice in place.
        for (uint32_t i = 0; i < count && code[i] < ITEM_CODE_TERMINATOR; ++i)
            if (Id(code[i]) == 633) {
                if (Arg(code[i]) < ITEM_NAME_ATTRIBS) {
                    m->m_attribValue = Low8(code[i]);
                    m->m_attribRestrict = Arg(code[i]);
                } else {
                    Refuse(code[i]);
                }
            }
    }

    // Writes the closing lines into section 2, after whatever the modifier words put there: first
    // the total value, then the list price, then the hint for the type.
    void Postamble(uint32_t quantity, uint32_t unitValue, uint32_t displayFlags, uint32_t listPrice) {
        const uint32_t type = m->m_type;
        // The total needs display flag 0x80, a unit value above 0 and item flag 0x1, and types 3
        // and 20 never show it. Three items of 150 print 450 gold.
        if ((displayFlags & 0x80) && unitValue && type != 20 && type != 3 && (m->m_itemFlags & 0x1)) {
            Line(2442, {TextParamCoded(10, T(2393)), TextParamCoded(11, ItemNameFormatGold(quantity * unitValue, 1))},
                 2, 0);
            Flush();
        }
        // Preamble set this bit, so listPrice is known to be above 0 here.
        if (m->m_flags & 0x100) {
            Line(2442, {TextParamCoded(10, T(71728)), TextParamCoded(11, ItemNameFormatGold(listPrice, 1))}, 2, 8);
            Flush();
        }
        if (m->m_flags & 0x800) {
            uint32_t text = 0;
            switch (type) {
            case 0:
            case 17: text = 2462; break;
            case 8: text = 2455; break;
            case 10: text = 2456; break;
            case 14: text = 2459; break;
            case 31: text = 2463; break;
            case 33: text = 771; break;
            case 34: text = 770; break;
            default: break;
            }
            if (text) {
                Line(text, {}, 2, 0);
                Flush();
            }
        }
    }

    // ---- the checks of a word's table indexes ------------------------------------------------
    bool SkillOk(uint32_t skill) const { return skill < SKILLS && ConstSkillGet(skill); }
    // Tells whether Describe may use the word's table indexes. Some answers depend on words seen
    // earlier (m_scratch, m_keptSkill), so DescribeList has to ask right before it describes the
    // word, not for the whole list in advance. A new case that indexes a table needs its check
    // here.
    bool WordInRange(uint32_t w, const uint32_t* group, uint32_t index, uint32_t end) const {
        const uint32_t id = Id(w), a = Arg(w), l = Low8(w), v = Value18(w);
        switch (id) {
        case 1:
        case 14:
        case 542:
        case 543:
        case 577: return a < ITEM_NAME_ATTRIBS;
        case 8:
        case 532: return a < ITEM_NAME_KINDS;
        case 7:
        // With 0x1000 set, Describe skips attribute words without reading their index, so any
        // index is accepted. Otherwise the index is bits 1 to 16.
        case 595: return m->m_flags & 0x1000 ? true : ((w >> 1) & 0xFFFF) < ITEM_ATTRIBUTES;
        case 529:
        // 587 may also carry ITEM_NAME_DAMAGES itself, the value ItemNameCompose stores for "no
        // damage type"; 529 may not, since it looks the name up.
        case 587: return a < ITEM_NAME_DAMAGES + (id == 587);
        case 629:
        case 646: return l < ITEM_NAME_DAMAGES;
        case 545:
        case 569: return l < ITEM_NAME_ATTRIBS;
        // Both the attribute and the skill are needed, and the attribute comes from an earlier
        // word 579 through m_scratch[1].
        case 578: return m->m_scratch[1] < ITEM_NAME_ATTRIBS && SkillOk(v);
        case 582:
        case 583: return SkillOk(v);
        case 600: return SkillOk(v);
        // m_keptSkill starts as SKILLS, so a word 601 with no word 600 before it fails here.
        case 601: return SkillOk(m->m_keptSkill);
        case 638: return SkillOk(v & 0xFFFF);
        // The value ITEM_NAME_CONDITIONS passes on purpose: it means "no condition", and Describe
        // prints nothing for it.
        case 631: return l <= ITEM_NAME_CONDITIONS && a <= ITEM_NAME_CONDITIONS;
        case 645: return a <= ITEM_NAME_CONDITIONS;
        case 603: return a < ITEM_TYPES;
        case 632: return v < ITEM_DESCRIPTIONS;
        case 589: return a < ITEM_COLORS;
        // Describe takes the name for 644 from the first 542 after it in the group, so that word's
        // attribute is checked here. With no 542 it uses a fixed text and there is nothing to
        // check.
        case 644:
            for (uint32_t j = index + 1; j < end; ++j)
                if (Id(group[j]) == 542)
                    return Arg(group[j]) < ITEM_NAME_ATTRIBS;
            return true;
        default: return true;
        }
    }

    // Looks strictly after index, so a word never finds itself. Describe uses it to let the last
    // 556, 572 or 584 of a group replace the earlier ones, and to hold a 600 back until its 601.
    static bool LaterInGroup(const uint32_t* group, uint32_t index, uint32_t end, uint32_t id) {
        for (uint32_t j = index + 1; j < end; ++j)
            if (Id(group[j]) == id && group[j] < ITEM_CODE_TERMINATOR)
                return true;
        return false;
    }

    // The name of an attribute or of an attribute group's first member.
    static uint32_t AttribName(uint32_t attrib) { return attrib < ITEM_NAME_ATTRIBS ? ConstAttribGet(attrib) : TEXTSTRS; }

    // Adds the condition from word 633, with its name and value. The 0x400 bit lets Flush give it
    // the other colour.
    void AttribRequirement() {
        if (m->m_attribRestrict >= ITEM_NAME_ATTRIBS)
            return; // no attribute named: the line stands alone
        Requirement(Make(2473, {TextParamCoded(10, T(AttribName(m->m_attribRestrict))),
                                TextParamNumber(1, m->m_attribValue)}));
        m->m_flags |= 0x400;
    }

    // Calls each(attribute text) for every attribute of m_attribRestrict's group, or once
    // with the attribute's own name.
    template <class F>
    void ForEachRestrictAttrib(F each) {
        const uint32_t r = m->m_attribRestrict;
        // For 45 this runs five times, with 2104, 2078, 2092, 2098 and 2146. A value outside 45 to
        // 50 gives one call, and one with no name passes TEXTSTRS, for which DamageLine adds no
        // condition.
        if (r >= 45 && r <= 50) {
            for (uint32_t t : kGroupAttribs[r - 45])
                if (t)
                    each(t);
        } else {
            each(r < ITEM_NAME_ATTRIBS ? AttribName(r) : TEXTSTRS);
        }
    }

    // The first suffix wins; later calls do nothing. Word 589 goes round this rule by clearing the
    // suffix itself.
    void SetSuffix(const char16_t* coded) {
        if (Empty(m->m_suffix))
            TextAppendCodedStringInto(&m->m_suffix, coded);
    }
    // False when item flag 0x10 is set without 0x10000000. Such an item takes no prefix or suffix
    // from attribute, damage or skill words; with both bits set it does.
    bool AffixAllowed() const { return (m->m_itemFlags & 0x10000010) != 0x10; }

    // Levels 1 to 3 add the matching kLevelText entry after the name. Level 0, or 4 and above,
    // gives the bare name.
    const char16_t* LevelName(uint32_t nameText, uint32_t level) {
        if (level >= 1 && level <= 3)
            return Make(2443, {TextParamCoded(10, T(nameText)), TextParamCoded(11, T(kLevelText[level - 1]))});
        return T(nameText);
    }

    // Prints a skill's effect at a level and, when the word follows a suffix attribute word, names
    // the item after the skill. It flushes its own line, so the conditions queued here belong to
    // this line alone.
    void SkillLine(uint32_t skill, uint32_t level, bool suffixKind) {
        const ConstSkillData* s = ConstSkillGet(skill);
        if (!s)
            return;
        if (suffixKind && AffixAllowed())
            SetSuffix(Make(8, {TextParamCoded(10, LevelName(s->text[0], level))}));
        // Both flags may be set; Requirement then joins the two conditions into one.
        if (s->flags & 0x10000)
            Requirement(Make(8, {TextParamCoded(10, T(2481))}));
        if (s->flags & 0x20000)
            Requirement(Make(8, {TextParamCoded(10, T(2482))}));
        // Turns a level into the rank the skill's numbers are scaled at: levels 1, 2, 3 and 4 give
        // 0, 8, 15 and 23. Level 2, for instance, is (30 - 14) >> 1 = 8. Level 0 is handled apart,
        // because 15 * 0 - 14 would wrap around, and gives rank 0.
        const int rank = (int)((level ? 15 * level - 14 : 1) >> 1);
        const int v = ConstSkillScaleValue(rank, s->scaleA0, s->scaleA15);
        const char16_t* d = Make(s->text[1], {TextParamNumber(1, (uint32_t)v)});
        Line(8, {TextParamCoded(10, d)}, 1, 2);
        Flush();
    }

    // The word stores a base amount d, and the item's type sets the factor: 1 for types 4, 13 and
    // 16, 2 for 19 and 3 for 7. Other types print three lines, one for each factor with its own
    // condition.
    void ArmourLine(uint32_t text, const char16_t* label, uint32_t d) {
        switch (m->m_type) {
        case 4:
        case 13:
        case 16: Line(text, {TextParamCoded(10, label), TextParamNumber(1, d)}); break;
        case 7: Line(text, {TextParamCoded(10, label), TextParamNumber(1, d * 3)}); break;
        case 19: Line(text, {TextParamCoded(10, label), TextParamNumber(1, d * 2)}); break;
        default: {
            static constexpr uint32_t kReq[3] = {51815, 51816, 51817};
            // With d = 5 this prints 15, 10 and 5 under conditions 51815, 51816 and 51817. The
            // flush inside the loop keeps each condition with its own amount.
            for (uint32_t i = 0; i < 3; ++i) {
                Requirement(T(kReq[i]));
                Line(text, {TextParamCoded(10, label), TextParamNumber(1, d * (3 - i))});
                Flush();
            }
        }
        }
    }

    // Prints the two numbers of w as a range, low byte first, with the damage type that a word 587
    // left in m_damage. With withAttrib it prints one line per attribute of the restriction, each
    // with its condition.
    void DamageLine(uint32_t w, bool withAttrib) {
        auto one = [&](uint32_t attribText) {
            // ITEM_NAME_DAMAGES means that no type was named, so the text without a type name is
            // used.
            if (m->m_damage >= ITEM_NAME_DAMAGES)
                Line(2440, {TextParamCoded(10, T(2382)), TextParamNumber(1, Low8(w)), TextParamNumber(2, Arg(w))}, 0,
                     1);
            else
                Line(2441,
                     {TextParamCoded(10, T(2382)), TextParamCoded(11, T(ConstCharGetDamageText(m->m_damage))),
                      TextParamNumber(1, Low8(w)), TextParamNumber(2, Arg(w))},
                     0, (m->m_flags & 0x2) ? 2 : 1);
            if (withAttrib && attribText != TEXTSTRS) {
                Requirement(Make(2473, {TextParamCoded(10, T(attribText)), TextParamNumber(1, m->m_attribValue)}));
                m->m_flags |= 0x400;
            }
            // Needed between the lines of a group of attributes. Without attributes there is one
            // line, and DescribeList flushes it.
            if (withAttrib)
                Flush();
        };
        if (withAttrib)
            ForEachRestrictAttrib(one);
        else
            one(TEXTSTRS);
        // Cleared after the loop, so all lines of a group share the colour that a word 587 asked
        // for, while a later damage word goes back to colour 1.
        m->m_flags &= ~0x2u;
    }

    // Prints the same amount (the argument of w) once per entry, each line under its own
    // condition. The entry is an attribute name when attribList is set and a number otherwise;
    // classText adds the class named by the low byte. Word 622 with argument 5 gives three lines
    // of 5, with 1, 3 and 5 in their conditions.
    void ListLines(uint32_t w, uint32_t reqText, const uint32_t* entries, unsigned n, bool classText, bool attribList) {
        for (unsigned i = 0; i < n; ++i) {
            const uint32_t e = entries[i];
            if (attribList)
                Requirement(Make(2473, {TextParamCoded(10, T(e)), TextParamNumber(1, Low8(w))}));
            else if (classText)
                Requirement(Make(reqText, {TextParamCoded(10, T(ItemNameClassText(Low8(w)))), TextParamNumber(1, e)}));
            else if (reqText == 2491)
                Requirement(Make(2491, {TextParamCoded(10, T(2386)), TextParamNumber(1, e)}));
            else
                Requirement(Make(reqText, {TextParamNumber(1, e)}));
            Line(2436, {TextParamCoded(10, T(2372)), TextParamNumber(1, Arg(w))});
            Flush();
        }
    }

    // Queues the row's condition and then its line. Both stay pending until DescribeList flushes,
    // so the condition ends up behind this line.
    void LabelLine(const LabelRow& row, uint32_t w) {
        switch (row.req) {
        case REQ_NONE: break;
        case REQ_PLAIN: Requirement(T(row.reqText)); break;
        case REQ_2439_ARG: Requirement(Make(2439, {TextParamCoded(10, T(2376)), TextParamNumber(1, Arg(w))})); break;
        case REQ_2439_LOW8: Requirement(Make(2439, {TextParamCoded(10, T(2376)), TextParamNumber(1, Low8(w))})); break;
        case REQ_2492_ARG: Requirement(Make(2492, {TextParamCoded(10, T(2386)), TextParamNumber(1, Arg(w))})); break;
        case REQ_2491_ARG: Requirement(Make(2491, {TextParamCoded(10, T(2386)), TextParamNumber(1, Arg(w))})); break;
        case REQ_DAMAGE_ARG:
            Requirement(Make(2476, {TextParamCoded(10, T(ConstCharGetDamageText(Arg(w))))}));
            break;
        case REQ_KIND_ARG: Requirement(Make(2479, {TextParamCoded(10, T(ConstCharGetKind(Arg(w))))})); break;
        }
        uint32_t n = 0;
        switch (row.number) {
        case NUM_LOW8: n = Low8(w); break;
        case NUM_ARG: n = Arg(w); break;
        case NUM_100_MINUS_ARG: n = 100 - Arg(w); break;
        case NUM_VALUE18: n = Value18(w); break;
        }
        Line(row.lineText, {TextParamCoded(10, T(row.label)), TextParamNumber(1, n)}, row.section, row.color);
    }

    // Two bits of the word say how the attribute text is used: bit 17 as a text of its own, else
    // bit 0 as a suffix, else as a prefix. The value 0x0B is attribute 5 as a suffix. The kind is
    // left in m_pendingKind for the word that follows.
    void AttribWord(uint32_t w) {
        const uint32_t a = (w >> 1) & 0xFFFF;
        const uint32_t text = ConstItemGetAttribute(a);
        if (w & 0x20000) {
            m->m_pendingKind = 1;
            // Flags 0x10, 0x20 and 0x40 let just the first attribute word of each kind act. They
            // are set even when that word added no text, so a later word of the same kind does not
            // step in for it.
            if (!(m->m_flags & 0x10)) {
                m->m_attribText = text;
                // For type 8 the text is kept without a line, because Name builds the whole name
                // from it.
                if (m->m_type != 8 && text != TEXTSTRS) {
                    Line(56261, {TextParamCoded(10, T(text))}, 1, 2);
                    Flush();
                }
            }
            m->m_flags |= 0x10;
        } else if (w & 0x1) {
            m->m_pendingKind = 4;
            if (!(m->m_flags & 0x40) && text != TEXTSTRS && AffixAllowed())
                SetSuffix(T(text));
            m->m_flags |= 0x40;
        } else {
            m->m_pendingKind = 2;
            if (!(m->m_flags & 0x20) && text != TEXTSTRS && AffixAllowed() && Empty(m->m_prefix))
                TextAppendCodedStringInto(&m->m_prefix, T(text));
            m->m_flags |= 0x20;
        }
    }

    // Describes one word; kind is the kind of the attribute word just before it (0: none).
    void Describe(const uint32_t* group, uint32_t index, uint32_t end, uint32_t kind, bool kindBefore) {
        const uint32_t w = group[index], id = Id(w), a = Arg(w), l = Low8(w), v = Value18(w);
        const bool suffixKind = kind == 4 && AffixAllowed();
        if (id == 7 || id == 595) {
            // With display flag 0x100 neither the attribute word nor the word after it is
            // described; m_skipNext tells DescribeList to drop the second.
            if (m->m_flags & 0x1000) {
                m->m_skipNext = true;
                return;
            }
            // Notes the sequence 8, attribute word, 546 or 548. Describe uses it two words later
            // to take the suffix from the kind that word 8 stored.
            m->m_kindBeforeAttrib = index > 0 && Id(group[index - 1]) == 8;
            AttribWord(w);
            return;
        }
        if (const LabelRow* row = FindRow(kLabelRows, sizeof(kLabelRows) / sizeof(kLabelRows[0]), id)) {
            // The last 572 of a group stands for all of them, so an earlier one prints nothing.
            if ((id == 572) && LaterInGroup(group, index, end, 572))
                return;
            LabelLine(*row, w);
            if (id == 635)
                AttribRequirement();
            return;
        }
        if (const SignedRow* row = FindRow(kSignedRows, sizeof(kSignedRows) / sizeof(kSignedRows[0]), id)) {
            if (id == 556 && LaterInGroup(group, index, end, 556))
                return;
            // The suffix needs an attribute word of the suffix kind just before this one and a
            // word 8 before that, which left its kind in m_scratch[0]. The range test is repeated
            // because word 579 writes the same slot.
            if ((id == 546 || id == 548) && suffixKind && kindBefore && m->m_scratch[0] < ITEM_NAME_KINDS)
                SetSuffix(T(ConstCharGetKindSlaying(m->m_scratch[0])));
            const int32_t x = id == 649 ? Signed18(w) : Signed10(w);
            // Restriction 45 covers several attributes, so the line is repeated for each name in
            // the first group row, with the condition and flush inside the loop to keep the pairs
            // together. Other restrictions take the single line below.
            if (id == 636 && m->m_attribRestrict == 45) {
                for (uint32_t t : kGroupAttribs[0]) {
                    if (!t)
                        continue;
                    SignedLine(row->label, x, false, row->section, row->color);
                    Requirement(Make(2473, {TextParamCoded(10, T(t)), TextParamNumber(1, m->m_attribValue)}));
                    m->m_flags |= 0x400;
                    Flush();
                }
                return;
            }
            // 548 alone uses the alternative pair of texts, 2431 and 2437.
            SignedLine(row->label, x, id == 548, row->section, row->color);
            if (id == 636 || id == 637 || id == 641)
                AttribRequirement();
            return;
        }
        if (IsIgnored(id))
            return;
        switch (id) {
        // ---- requirements --------------------------------------------------------------
        case 1:
        case 14:
            Requirement(Make(id == 1 ? 2473 : 2483, {TextParamCoded(10, T(AttribName(a))), TextParamNumber(1, l)}));
            m->m_flags |= 0x400;
            break;
        case 2: break;
        case 3: Requirement(T(2477)); break;
        case 4: Requirement(T(2480)); break;
        case 5:
            // WordInRange does not cover id 5, so the range is tested here, and text 3 stands in
            // for a damage type the table lacks.
            Requirement(Make(2476, {TextParamCoded(10, T(a < ITEM_NAME_DAMAGES ? ConstCharGetDamageText(a) : 3))}));
            break;
        case 6:
            // The top two bits choose the form: 2 makes this a condition for a later line, 0 or 1
            // a line of its own in section 2. The value 3 cannot arrive, as DescribeList skips
            // words from ITEM_CODE_TERMINATOR up.
            if ((w >> 30) != 2) {
                Line(2474, {TextParamCoded(10, T(2389)), TextParamNumber(1, a)}, 2, 0);
            } else {
                Requirement(Make(2473, {TextParamCoded(10, T(2390)), TextParamNumber(1, a)}));
                m->m_flags |= 0x400;
            }
            break;
        case 8:
            Requirement(Make(2479, {TextParamCoded(10, T(ConstCharGetKind(a)))}));
            // Kept for a later 546 or 548, which may name the item after this kind.
            m->m_scratch[0] = a;
            break;
        case 9: Requirement(T(2484)); break;
        case 10: Requirement(T(2496)); break;
        case 11:
        case 20:
            if (ItemNameClassText(a) != TEXTSTRS) {
                Requirement(Make(id == 11 ? 52124 : 52125, {TextParamCoded(10, T(ItemNameClassText(a)))}));
                m->m_flags |= 0x400;
            }
            break;
        case 12: Requirement(T(2489)); break;
        case 13: Requirement(T(2495)); break;
        case 15: Requirement(Make(27726, {TextParamNumber(1, a)})); break;
        case 16: Requirement(Make(31874, {TextParamNumber(1, a)})); break;
        case 17: Requirement(T(2490)); break;
        case 18: Requirement(T(52062)); break;
        case 19: Requirement(T(52064)); break;
        case 513:
            Requirement(T(2484));
            Line(2430, {TextParamCoded(10, T(2372)), TextParamNumber(1, l)});
            break;
        // ---- scaled, plain and versus lines ----------------------------------------------
        case 573:
            Requirement(T(51163));
            // With a value, the number lies between l and a in twentieths, rounded down: l = 3, a
            // = 15 and value 10 give 3 + 10 * 12 / 20 = 9, and value 20 gives 15. With value 0
            // both ends are printed.
            if (m->m_value)
                Line(2438, {TextParamCoded(10, T(2372)), TextParamNumber(1, l + m->m_value * (a - l) / 20)}, 0, 1);
            else
                Line(2440, {TextParamCoded(10, T(2372)), TextParamNumber(1, l), TextParamNumber(2, a)}, 0, 1);
            break;
        case 555: Line(2466, {TextParamNumber(1, l)}); break;
        case 571:
            Requirement(Make(2439, {TextParamCoded(10, T(2376)), TextParamNumber(1, l)}));
            Line(2465, {});
            break;
        case 580: Line(2464, {TextParamNumber(1, a)}, 0, 1); break;
        case 602:
            Requirement(Make(2439, {TextParamCoded(10, T(2376)), TextParamNumber(1, l)}));
            Line(2467, {});
            break;
        case 607: Line(2470, {}); break;
        case 608: Line(2469, {}); break;
        case 610: Line(2505, {}, 1, 1); break;
        case 544:
        case 545:
        case 569:
        case 570:
        case 640:
        case 642:
        case 643: {
            // Shared by all seven ids above: the argument is the number in the condition. What
            // differs is the line, and whether the attribute comes from this word's low byte (545,
            // 569) or from word 633 (640, 642, 643). Without a word 633 the last three use a text
            // that names no attribute.
            Requirement(Make(2439, {TextParamCoded(10, T(2376)), TextParamNumber(1, a)}));
            if (id == 544)
                Line(2432, {TextParamCoded(10, T(2375))});
            else if (id == 545 || id == 569)
                Line(2433, {TextParamCoded(10, T(id == 545 ? 2375 : 2392)), TextParamCoded(11, T(AttribName(l)))});
            else if (id == 570)
                Line(2432, {TextParamCoded(10, T(2392))}, l == 1 ? 0 : 1, l == 1 ? 1 : 2);
            else if (id == 643)
                Line(2436,
                     {TextParamCoded(10, T(m->m_attribRestrict >= ITEM_NAME_ATTRIBS ? 56454
                                                                                     : AttribName(m->m_attribRestrict))),
                      TextParamNumber(1, 1)});
            else if (m->m_attribRestrict >= ITEM_NAME_ATTRIBS)
                Line(56260, {TextParamCoded(10, T(id == 640 ? 2375 : 2392))});
            else
                Line(2433, {TextParamCoded(10, T(id == 640 ? 2375 : 2392)),
                            TextParamCoded(11, T(AttribName(m->m_attribRestrict)))});
            break;
        }
        // ---- attribute lines ------------------------------------------------------------------
        case 542:
        case 543:
            if (suffixKind) {
                // The low byte serves twice: as the level in the suffix when it is 1 to 3, and
                // below as the amount on the line whatever its size.
                if (l >= 1 && l <= 3)
                    SetSuffix(Make(2443, {TextParamCoded(10, T(AttribName(a))), TextParamCoded(11, T(kLevelText[l - 1]))}));
                else
                    SetSuffix(T(AttribName(a)));
            }
            Requirement(T(id == 542 ? 2482 : 2481));
            Line(2436, {TextParamCoded(10, T(AttribName(a))), TextParamNumber(1, l)});
            break;
        case 577:
            if (suffixKind)
                SetSuffix(T(AttribName(a)));
            Requirement(Make(2497, {TextParamNumber(1, l)}));
            // The amount is fixed at 1 here; the low byte went into the condition above.
            Line(2436, {TextParamCoded(10, T(AttribName(a))), TextParamNumber(1, 1)});
            break;
        case 578: {
            const ConstSkillData* s = ConstSkillGet(v);
            if (suffixKind)
                SetSuffix(Make(8, {TextParamCoded(10, T(s->text[0]))}));
            Requirement(Make(2494, {TextParamCoded(10, T(s->text[0]))}));
            // Attribute and amount both come from the word 579 that ran earlier; this word
            // supplies just the skill.
            Line(2436, {TextParamCoded(10, T(AttribName(m->m_scratch[1]))), TextParamNumber(1, m->m_scratch[0])});
            break;
        }
        case 579:
            // Prints nothing. It stores the amount and attribute that a following 578 prints, so
            // the order of the two words matters.
            m->m_scratch[0] = l;
            m->m_scratch[1] = a;
            break;
        case 644: {
            uint32_t text = 56454;
            for (uint32_t j = index + 1; j < end; ++j)
                if (Id(group[j]) == 542) {
                    text = AttribName(Arg(group[j]));
                    break;
                }
            Requirement(T(2481));
            Line(2436, {TextParamCoded(10, T(text)), TextParamNumber(1, l)});
            break;
        }
        // ---- skills and conditions -----------------------------------------------------------
        case 600:
            // A 601 later in the group carries the level, so the skill is kept and printed there.
            // Without one it is printed now at level 1.
            if (LaterInGroup(group, index, end, 601)) {
                m->m_keptSkill = v;
                break;
            }
            SkillLine(v, 1, suffixKind);
            break;
        case 601: SkillLine(m->m_keptSkill, v + 1, suffixKind); break;
        // One word holds both parts: the skill in bits 0 to 15 and the level less one in bits 16
        // and 17. The value 0x10123 is skill 0x123 at level 2.
        case 638: SkillLine(v & 0xFFFF, ((v >> 16) & 3) + 1, suffixKind); break;
        case 582:
        case 583:
            Requirement(T(2481));
            Line(id == 582 ? 2468 : 2471, {TextParamCoded(10, T(ConstSkillGet(v)->text[0]))});
            break;
        case 631:
            // One missing condition is enough to drop the whole word, including the condition that
            // is present.
            if (l == ITEM_NAME_CONDITIONS || a == ITEM_NAME_CONDITIONS)
                break;
            for (uint32_t condition : {l, a}) {
                Requirement(T(2482));
                Line(2471, {TextParamCoded(10, T(ConstCharGetCondition(condition)))});
                Flush();
            }
            break;
        case 645:
            if (a == ITEM_NAME_CONDITIONS)
                break;
            Requirement(T(2481));
            Line(2471, {TextParamCoded(10, T(ConstCharGetCondition(a)))});
            break;
        // ---- damage and armour -------------------------------------------------------------------
        case 584:
            // When a group has several damage ranges without attributes, the last one is printed.
            if (LaterInGroup(group, index, end, 584))
                break;
            DamageLine(w, false);
            break;
        case 634: DamageLine(w, true); break;
        case 620: ArmourLine(2436, T(2383), l); break;
        case 621: ArmourLine(2436, T(2386), a); break;
        case 629:
        case 646: ArmourLine(53729, T(ConstCharGetDamageText(l)), a); break;
        // ---- lists ---------------------------------------------------------------------------------
        case 622: {
            static constexpr uint32_t e[] = {1, 3, 5};
            ListLines(w, 27726, e, 3, false, false);
            break;
        }
        case 623: {
            static constexpr uint32_t e[] = {1, 2, 3};
            ListLines(w, 31874, e, 3, false, false);
            break;
        }
        case 626: {
            static constexpr uint32_t e[] = {1, 3, 5};
            ListLines(w, 52063, e, 3, false, false);
            break;
        }
        case 625:
            // A class without a name would leave gaps in all four conditions, so the word is
            // dropped.
            if (ItemNameClassText(l) != TEXTSTRS) {
                static constexpr uint32_t e[] = {1, 2, 3, 4};
                ListLines(w, 52126, e, 4, true, false);
            }
            break;
        case 627: {
            static constexpr uint32_t e[] = {80, 60, 40, 20};
            ListLines(w, 2491, e, 4, false, false);
            break;
        }
        case 624: {
            static constexpr uint32_t e[] = {2094, 2096, 2100, 2102};
            ListLines(w, 2473, e, 4, false, true);
            break;
        }
        // ---- texts ---------------------------------------------------------------------------------
        case 603: {
            const uint32_t typeText = ItemTypeGetTextId(a);
            if (typeText == TEXTSTRS)
                break;
            const char16_t* t = Make(37404, {TextParamCoded(10, T(typeText))});
            // The second text wraps the first, so the order of the two steps matters.
            if (m->m_type == 8 && (m->m_itemFlags & 0x4000000))
                t = Make(56363, {TextParamCoded(10, t)});
            LineCoded(t, 2, 0);
            break;
        }
        case 611:
        case 606:
            // 606 is shown just when the caller set display flag 0x20, which Preamble kept as
            // 0x800; 611 has no such test.
            if (id == 606 && !(m->m_flags & 0x800))
                break;
            // The argument is not checked by WordInRange, so the bounds are tested here. Argument
            // 0 of 606 is entry 3, text 2446; argument 1 of 611 is text 2444.
            if (const uint32_t index2 = a + (id == 606 ? 3 : 0); index2 < sizeof(kTableU) / 4 && kTableU[index2] != TEXTSTRS)
                Line(kTableU[index2], {}, 2, 0);
            break;
        case 615:
            if (l + 2 < sizeof(kTableU) / 4 && kTableU[l + 2] != TEXTSTRS)
                Line(kTableU[l + 2], {TextParamNumber(1, a)}, 2, 1);
            break;
        case 609:
            // The line appears for items of type 5 alone; on other types the word has no effect.
            if (m->m_type == 5 && a < sizeof(kTableV) / 4)
                Line(69415, {TextParamCoded(10, T(kTableV[a]))}, 2, 0);
            break;
        case 632:
            if (ConstItemGetDescription(v) != TEXTSTRS)
                Line(ConstItemGetDescription(v), {}, 2, 0);
            break;
        // ---- state and colour ----------------------------------------------------------------------
        case 587:
            // Stays in force for the damage words that follow until another 587 replaces it, so
            // this word must come before the damage it names.
            m->m_damage = a;
            // After a prefix attribute word the damage name takes the place of the prefix that
            // word wrote. Bit 0x2 then gives the next typed damage line colour 2.
            if (kind == 2 && a < ITEM_NAME_DAMAGES && AffixAllowed()) {
                Clear(&m->m_prefix);
                TextAppendCodedStringInto(&m->m_prefix, T(ConstCharGetDamageText2(a)));
                m->m_flags |= 0x2;
            }
            if (m->m_type == 8 && a < ITEM_NAME_DAMAGES)
                Line(2443, {TextParamCoded(10, T(2380)), TextParamCoded(11, T(ConstCharGetDamageText(a)))});
            break;
        case 589:
            if (a == 0)
                break;
            // Colour 1 also gets a line of its own. The steps below run for it as well, so its
            // name is both a line and the suffix.
            if (a == 1)
                Line(2442, {TextParamCoded(10, T(2378)), TextParamCoded(11, T(ConstItemGetColor(a)))}, 0, 1);
            // Replaces a suffix set earlier, unlike SetSuffix. Bit 0x2000 makes Name use the
            // patterns meant for a colour in that place.
            Clear(&m->m_suffix);
            TextAppendCodedIntoParams(&m->m_suffix, 8, {TextParamCoded(10, T(ConstItemGetColor(a)))});
            m->m_flags |= 0x2000;
            break;
        default: break; // ids without a description
        }
    }

    // Splits the list into groups and describes each word with its group at hand, since some words
    // look ahead within it. With bit 19 on the second of four words, the groups are words 0 to 1
    // and 2 to 3. A last group without bit 19 ends at count.
    void DescribeList(const uint32_t* code, uint32_t count) {
        uint32_t start = 0;
        while (start < count) {
            uint32_t end = start;
            while (end < count && !(code[end] & 0x80000))
                ++end;
            if (end < count)
                ++end; // the word with bit 19 ends its group
            for (uint32_t i = start; i < end; ++i) {
                const uint32_t w = code[i];
                // Read and then cleared, so the kind reaches just the word directly after the
                // attribute word, even when that word opens the next group. Clearing it after
                // Describe would wipe out the kind that Describe has just set.
                const uint32_t kind = m->m_pendingKind;
                const bool kindBefore = m->m_kindBeforeAttrib;
                m->m_pendingKind = 0;
                // Tested before anything else, so the word after a skipped attribute word is
                // dropped without a range check or a log message.
                if (m->m_skipNext) {
                    m->m_skipNext = false;
                    continue;
                }
                // Words with bit 18, or at or above the terminator, are passed over and the loop
                // goes on; count ends the list here. Preamble, in contrast, stops at the
                // terminator.
                if ((w & 0x40000) || w >= ITEM_CODE_TERMINATOR)
                    continue;
                if (!WordInRange(w, code + start, i - start, end - start)) {
                    Refuse(w);
                    continue;
                }
                Describe(code + start, i - start, end - start, kind, kindBefore);
                // Flushing after each word keeps the lines of neighbouring words apart.
                Flush();
            }
            Flush();
            start = end;
        }
    }

    // The name with quantity n into out.
    void Name(TArray<char16_t>* out, uint32_t n) {
        Clear(out);
        const uint32_t f = m->m_itemFlags;
        // An item of type 8 with an attribute text is named by that text alone: base name,
        // quantity, affixes and colour are all left out.
        if (m->m_type == 8 && m->m_attribText != TEXTSTRS) {
            TextAppendCodedIntoParams(out, 56261, {TextParamCoded(10, T(m->m_attribText))});
        } else {
            const bool pre = !Empty(m->m_prefix), suf = !Empty(m->m_suffix), colored = m->m_flags & 0x2000;
            const char16_t* base = m->m_baseName;
            // Flag 0x8 (display flag 0x400) asks for the form with a number even when n is 1. Each
            // form has its own text for prefix and suffix, prefix, suffix, or neither.
            if (n > 1 || (m->m_flags & 0x8)) {
                if (pre && suf)
                    TextAppendCodedIntoParams(out, colored ? 2360 : 2359,
                                              {TextParamNumber(1, n), TextParamCoded(10, base),
                                               TextParamCoded(11, m->m_prefix.Data()),
                                               TextParamCoded(12, m->m_suffix.Data())});
                else if (pre)
                    TextAppendCodedIntoParams(
                        out, 2358,
                        {TextParamNumber(1, n), TextParamCoded(10, base), TextParamCoded(11, m->m_prefix.Data())});
                else if (suf)
                    TextAppendCodedIntoParams(
                        out, colored ? 2362 : 2361,
                        {TextParamNumber(1, n), TextParamCoded(10, base), TextParamCoded(11, m->m_suffix.Data())});
                else
                    TextAppendCodedIntoParams(out, 2357, {TextParamNumber(1, n), TextParamCoded(10, base)});
            } else {
                if (pre && suf)
                    TextAppendCodedIntoParams(out, colored ? 2354 : 2353,
                                              {TextParamCoded(10, base), TextParamCoded(11, m->m_prefix.Data()),
                                               TextParamCoded(12, m->m_suffix.Data())});
                else if (pre)
                    TextAppendCodedIntoParams(out, 2352,
                                              {TextParamCoded(10, base), TextParamCoded(11, m->m_prefix.Data())});
                else if (suf)
                    TextAppendCodedIntoParams(out, colored ? 2356 : 2355,
                                              {TextParamCoded(10, base), TextParamCoded(11, m->m_suffix.Data())});
                else
                    TextAppendCodedStringInto(out, base);
            }
            if (m->m_flags & 0x4) {
                // The first match wins: 0x10 with 0x10000000, then 0x10, 0x20000 and 0x400000. An
                // item with none of them gets 2367 if Flush printed a line in the placeholder
                // colour, otherwise 2365.
                uint32_t c = 2365;
                if ((f & 0x10) && (f & 0x10000000))
                    c = 65820;
                else if (f & 0x10)
                    c = 2371;
                else if (f & 0x20000)
                    c = 2368;
                else if (f & 0x400000)
                    c = 2370;
                else if (m->m_flags & 0x1)
                    c = 2367;
                // The finished name becomes a parameter of the text that replaces it in the same
                // buffer, so it is copied to a ring buffer before out is cleared.
                TArray<char16_t>* tmp = &m->m_temp[m->m_tempNext++ % 8];
                Clear(tmp);
                TextAppendCodedStringInto(tmp, out->Data());
                Clear(out);
                TextAppendCodedIntoParams(out, c, {TextParamCoded(10, tmp->Data())});
            }
        }
        // Outside the branch above, so names of type 8 get this ending as well.
        if (m->m_flags & 0x100)
            TextAppendCodedInto(out, 71729);
    }

private:
    ItemNameComposer* m;
};

} // namespace

ItemNameComposer::ItemNameComposer() {
    TArray<char16_t>* arrays[] = {&m_requirement, &m_prefix,  &m_line, &m_sections[0], &m_sections[1],
                                  &m_sections[2], &m_suffix,  &m_name, &m_single,      &m_description};
    for (TArray<char16_t>* a : arrays)
        a->m_chunkSize = 128;
    for (TArray<char16_t>& a : m_temp)
        a.m_chunkSize = 128;
    for (TArray<char16_t>& a : m_made)
        a.m_chunkSize = 128;
    for (TArray<char16_t>* a : {&m_sections[0], &m_sections[1], &m_sections[2], &m_requirement, &m_prefix, &m_suffix})
        ArrayReserveMore(a, 128);
    m_attribText = TEXT_STRING_ID_NONE;
}

// Runs one composition from a fresh state. The results point into the composer's own buffers, so
// they hold until the next composition on the same composer. It returns the description, or the
// single name when there is none.
const char16_t* ItemNameCompose(ItemNameComposer* c, const char16_t* baseName, uint32_t quantity, uint32_t type,
                                uint32_t value, uint32_t displayFlags, uint32_t itemFlags, uint32_t unitValue,
                                uint32_t listPrice, uint32_t codeCount, const uint32_t* code, const char16_t** name,
                                const char16_t** singleName, const char16_t** description) {
    // 1. State.
    c->m_baseName = baseName;
    // State left from the previous item would leak into this one, so each field that the words
    // read or change is set here. The values ITEM_NAME_ATTRIBS, ITEM_NAME_DAMAGES and SKILLS lie
    // just past their tables and mean "none yet".
    c->m_itemFlags = itemFlags;
    c->m_type = type;
    c->m_value = value;
    c->m_attribValue = 0;
    c->m_attribRestrict = ITEM_NAME_ATTRIBS;
    c->m_colorCurr = 1;
    c->m_damage = ITEM_NAME_DAMAGES;
    c->m_attribText = TEXT_STRING_ID_NONE;
    c->m_scratch[0] = c->m_scratch[1] = 0;
    c->m_section = 2;
    c->m_pendingKind = 0;
    c->m_kindBeforeAttrib = false;
    c->m_skipNext = false;
    c->m_reported = false;
    c->m_keptSkill = SKILLS;
    c->m_quantity = quantity;
    // m_name and m_single are absent because Name clears its output buffer itself.
    for (TArray<char16_t>* a : {&c->m_requirement, &c->m_prefix, &c->m_line, &c->m_sections[0], &c->m_sections[1],
                                &c->m_sections[2], &c->m_suffix, &c->m_description})
        Clear(a);
    // Moves the caller's bits to the composer's own: 0x1 to 0x4, 0x200 unchanged, 0x400 to 0x8 and
    // 0x100 to 0x1000. Display flags 0x301 become 0x1204. Preamble adds the bits that also depend
    // on the item.
    c->m_flags = ((displayFlags & 0x1) ? 0x4 : 0) | (displayFlags & 0x200) | ((displayFlags & 0x400) ? 0x8 : 0) |
                 ((displayFlags & 0x100) ? 0x1000 : 0);
    // Name always needs a base text, so a null or empty one is replaced before any step can read
    // it.
    if (!baseName || !*baseName)
        c->m_baseName = baseName = TextMakeCoded(0);

    Composition comp(c);
    // 2. Preamble.
    comp.Preamble(displayFlags, listPrice, code ? code : nullptr, code ? codeCount : 0);
    // 3. The modifier list.
    if (!(c->m_flags & 0x80) && code)
        comp.DescribeList(code, codeCount);
    // 4. Postamble.
    comp.Postamble(quantity, unitValue, displayFlags, listPrice);
    // 5. Outputs.
    comp.Name(&c->m_name, type == 20 ? unitValue : quantity);
    comp.Name(&c->m_single, 1);
    const char16_t* last = c->m_single.Data();
    bool any = false;
    // Joins the sections in index order, whatever order the lines were written in.
    for (TArray<char16_t>& s : c->m_sections) {
        if (Empty(s))
            continue;
        // A line break only between sections, so no description starts with an empty line.
        if (any)
            TextAppendCodedInto(&c->m_description, 2);
        TextAppendCodedStringInto(&c->m_description, s.Data());
        any = true;
    }
    if (name)
        *name = c->m_name.Data();
    if (singleName)
        *singleName = c->m_single.Data();
    // Callers get null, not an empty text, when no section has a line.
    if (description)
        *description = any ? c->m_description.Data() : nullptr;
    if (any)
        last = c->m_description.Data();
    return last;
}

// Splits the amount at 1000 and leaves out a part that is zero: 450 prints 450 gold, 3000 prints 3
// platinum and 2350 prints 2 and 350. An amount of 0 prints as 0 gold. The flag matters just when
// both parts are shown.
const char16_t* ItemNameFormatGold(uint32_t amount, uint32_t flag) {
    const uint32_t platinum = amount / 1000, gold = amount % 1000;
    if (platinum == 0)
        return TextMakeCodedParams(2498, {TextParamNumber(1, gold)});
    if (gold == 0)
        return TextMakeCodedParams(2499, {TextParamNumber(1, platinum)});
    return TextMakeCodedParams(flag ? 2500 : 2501, {TextParamNumber(1, platinum), TextParamNumber(2, gold)});
}

// A linear search through the short table. Callers must test for TEXT_STRING_ID_NONE before they
// use the answer as a text.
uint32_t ItemNameClassText(uint32_t itemClass) {
    for (const ClassText& row : kClassText)
        if (row.itemClass == itemClass)
            return row.text;
    return TEXT_STRING_ID_NONE;
}
