// GrCmdDecoder: the command stream decoder (see the header). The field lists follow
// the record layouts of GrDdi.h, one table row per command type.
#include "Tests/Fixtures/GrCmdDecoder.h"

#include "Engine/Gr/GrDdi.h"

#include <cstdarg>
#include <cstdio>
#include <map>
#include <regex>

namespace {

// Turns a raw command buffer into text by a table-driven walk. A row of the layout table gives a
// command's name, its least size and its printable fields, and the field kind picks how a value is
// read and printed. GrCmdDecode steps through the top-level records and, inside a draw batch,
// through its items; both go through DecodeRecord, which checks sizes before it reads fields and
// answers how far to step. GrCmdNumberByAppearance works on the finished text, so it depends on
// the name=value form written here.
enum FieldKind { U32, HEX, I32, F32, PTR };

// The offset counts bytes from the start of the record, header included: the readers get the same
// pointer that yields the size at 0 and the type at 4.
struct Field {
    const char* name;
    unsigned offset;
    FieldKind kind;
};

// Rows may stand in any order, as the lookup goes by type. A new command needs a row, and also a
// case in VariableSize and AppendTail if a count word sets its length.
struct Layout {
    uint32_t type;
    const char* name;
    unsigned size; // fixed size, or the fixed part of a variable record
    // Slots a row leaves out are zero-filled, so a null name marks an unused one.
    Field fields[12];
};

// clang-format off
const Layout s_layouts[] = {
    {DDI_CMD_CLEAR, "clear", DdiClear::SIZE, {{"flags", DdiClear::FLAGS, HEX}, {"color", DdiClear::COLOR, HEX}}},
    {DDI_CMD_CLIP_PLANES, "clip-planes", DdiClipPlanes::SIZE,
     {{"apply", DdiClipPlanes::APPLY_NOW, U32}, {"count", DdiClipPlanes::COUNT, U32}}},
    {DDI_CMD_DESTROY_WINDOW, "destroy-window", DDI_HEADER, {}},
    {DDI_CMD_COPY_BACK_BUFFER, "copy-back-buffer", DdiCopyBackBuffer::SIZE,
     {{"texture", DdiCopyBackBuffer::TEXTURE, U32}}},
    {DDI_CMD_CURSOR, "cursor", DdiCursor::SIZE,
     {{"texture", DdiCursor::TEXTURE, HEX}, {"x", DdiCursor::HOT_X, I32}, {"y", DdiCursor::HOT_Y, I32}}},
    {DDI_CMD_DESTROY_CONTEXT, "destroy-context", DDI_HEADER, {}},
    {DDI_CMD_DISABLE_CAPS, "disable-caps", DdiDisableCaps::SIZE, {{"caps", DdiDisableCaps::CAPS, HEX}}},
    {DDI_CMD_DRIVER_INFO, "driver-info", DdiDriverInfo::SIZE,
     {{"result", DdiDriverInfo::RESULT_PTR, PTR}, {"capacity", DdiDriverInfo::CAPACITY, U32},
      {"buffer", DdiDriverInfo::BUFFER_PTR, PTR}}},
    {DDI_CMD_WINDOW_HANDLE, "window-handle", DdiWindowHandle::SIZE, {{"result", DdiWindowHandle::RESULT_PTR, PTR}}},
    {DDI_CMD_HAZE, "haze", DdiHaze::SIZE,
     {{"color", DdiHaze::COLOR, HEX}, {"near", DdiHaze::NEAR, F32}, {"far", DdiHaze::FAR, F32},
      {"in-frame", DdiHaze::IN_FRAME, U32}}},
    {DDI_CMD_HAZE_HEIGHT, "haze-height", DdiHazeHeight::SIZE,
     {{"low", DdiHazeHeight::LOW, F32}, {"high", DdiHazeHeight::HIGH, F32},
      {"in-frame", DdiHazeHeight::IN_FRAME, U32}}},
    {DDI_CMD_WINDOW_OP, "window-op", DdiWindowOp::SIZE,
     {{"op", DdiWindowOp::OPERATION, U32}, {"first", DdiWindowOp::FIRST, U32},
      {"second", DdiWindowOp::SECOND, U32}}},
    {DDI_CMD_CREATE_CONTEXT, "create-context", DdiCreateContext::SIZE,
     {{"adapter", DdiCreateContext::ADAPTER, U32}, {"callbacks", DdiCreateContext::TABLE_PTR, PTR}}},
    {DDI_CMD_RESTORE, "restore", DDI_HEADER, {}},
    {DDI_CMD_PERF_OVERLAY, "perf-overlay", DdiPerfOverlay::SIZE, {{"on", DdiPerfOverlay::ON, U32}}},
    {DDI_CMD_PRESENT, "present", DdiPresent::SIZE, {{"skip", DdiPresent::SKIP, U32}}},
    {DDI_CMD_CAPTURE, "capture", DdiCapture::SIZE,
     {{"fill", DdiCapture::FILL_PTR, PTR}, {"format", DdiCapture::FORMAT, U32}, {"width", DdiCapture::WIDTH, U32},
      {"height", DdiCapture::HEIGHT, U32}, {"bits", DdiCapture::BITS_PTR, PTR}}},
    {DDI_CMD_APPLY_CHANGES, "apply-changes", DdiApplyChanges::SIZE, {{"bits", DdiApplyChanges::BITS, HEX}}},
    {DDI_CMD_RENDER_TARGET, "render-target", DdiRenderTarget::SIZE,
     {{"texture", DdiRenderTarget::TEXTURE, HEX}, {"depth", DdiRenderTarget::USE_DEPTH, U32}}},
    {DDI_CMD_VIEWPORT, "viewport", DdiViewport::SIZE,
     {{"x0", DdiViewport::X0, F32}, {"y0", DdiViewport::Y0, F32}, {"x1", DdiViewport::X1, F32},
      {"y1", DdiViewport::Y1, F32}, {"apply", DdiViewport::APPLY_NOW, U32}}},
    {DDI_CMD_DRAW_BATCH, "draw-batch", DdiDrawBatch::SIZE,
     {{"ambient", DdiDrawBatch::AMBIENT, HEX}, {"length", DdiDrawBatch::LENGTH, U32}}},
    {DDI_ITEM_SECOND_KEY, "second-key", DdiSecondKey::SIZE,
     {{"key", DdiSecondKey::KEY, U32}, {"min-depth", DdiSecondKey::MIN_DEPTH, F32}}},
    {DDI_ITEM_DRAW_DYNASET, "draw-dynaset", DdiDraw::SIZE,
     {{"model", DdiDraw::MODEL, U32}, {"submodel", DdiDraw::SUBMODEL, U32}, {"dynaset", DdiDraw::OBJECT, U32},
      {"view", DdiDraw::VIEW, U32}, {"material-flags", DdiDraw::MATERIAL_FLAGS, HEX},
      {"color", DdiDraw::COLOR, HEX}, {"section", DdiDraw::SECTION, U32}, {"lights", DdiDraw::LIGHT_MASK, HEX},
      {"keyed", DdiDraw::KEYED_PTR, PTR}, {"keyed-count", DdiDraw::KEYED_COUNT, U32}}},
    {DDI_ITEM_DRAW_GEOSET, "draw-geoset", DdiDraw::SIZE,
     {{"model", DdiDraw::MODEL, U32}, {"submodel", DdiDraw::SUBMODEL, U32}, {"geoset", DdiDraw::OBJECT, U32},
      {"view", DdiDraw::VIEW, U32}, {"material-flags", DdiDraw::MATERIAL_FLAGS, HEX},
      {"color", DdiDraw::COLOR, HEX}, {"section", DdiDraw::SECTION, U32}, {"lights", DdiDraw::LIGHT_MASK, HEX},
      {"keyed", DdiDraw::KEYED_PTR, PTR}, {"keyed-count", DdiDraw::KEYED_COUNT, U32}}},
    {DDI_ITEM_STATE, "state", DdiState::SIZE,
     {{"shader", DdiState::SHADER, U32}, {"shader-flags", DdiState::SHADER_FLAGS, HEX}}},
    {DDI_CMD_ADAPTER_QUERY, "adapter-query", DdiAdapterQuery::SIZE,
     {{"adapter", DdiAdapterQuery::ADAPTER, U32}, {"name-chars", DdiAdapterQuery::NAME_CHARS, U32},
      {"name", DdiAdapterQuery::NAME_PTR, PTR}, {"flags", DdiAdapterQuery::FLAGS_PTR, PTR},
      {"memory", DdiAdapterQuery::MEMORY_PTR, PTR}, {"caps", DdiAdapterQuery::CAPS_PTR, PTR}}},
    {DDI_CMD_MODE_QUERY, "mode-query", DdiModeQuery::SIZE,
     {{"adapter", DdiModeQuery::ADAPTER, U32}, {"mode", DdiModeQuery::MODE, U32},
      {"width", DdiModeQuery::WIDTH_PTR, PTR}, {"height", DdiModeQuery::HEIGHT_PTR, PTR},
      {"color-bits", DdiModeQuery::COLOR_BITS_PTR, PTR}, {"refresh", DdiModeQuery::REFRESH_PTR, PTR}}},
    {DDI_CMD_FREE, "free", DdiFree::SIZE, {{"kind", DdiFree::KIND, U32}, {"id", DdiFree::ID, U32}}},
    {DDI_CMD_LIGHT, "light", DdiLight::SIZE,
     {{"slot", DdiLight::SLOT, U32}, {"kind", DdiLight::KIND, U32}}},
    {DDI_CMD_PERF_VALUES, "perf-values", DdiPerfValues::SIZE,
     {{"graph", DdiPerfValues::GRAPH, U32}, {"values", DdiPerfValues::VALUES_PTR, PTR}}},
    {DDI_CMD_VALIDATE_SHADER, "validate-shader", DdiValidateShader::SIZE,
     {{"shader", DdiValidateShader::SHADER, U32}}},
    {DDI_CMD_RESIDENCY, "residency", DdiResidency::SIZE, {{"count", DdiResidency::COUNT, U32}}},
    {DDI_CMD_TEXTURE_UPDATE, "texture-update", DdiTextureUpdate::SIZE,
     {{"texture", DdiTextureUpdate::TEXTURE, U32}, {"x0", DdiTextureUpdate::RECT, U32},
      {"y0", DdiTextureUpdate::RECT + 4, U32}, {"x1", DdiTextureUpdate::RECT + 8, U32},
      {"y1", DdiTextureUpdate::RECT + 12, U32}}},
};
// clang-format on

const Layout* LayoutOf(uint32_t type) {
    for (const Layout& layout : s_layouts)
        if (layout.type == type)
            return &layout;
    // Null makes DecodeRecord print the record as unknown and step over it by its size word.
    return nullptr;
}

// The attribute lets the compiler check the values against the format. It sits on a separate
// declaration because GCC does not accept it there on a definition.
void Append(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string* out, const char* format, ...) {
    // One call adds at most 127 characters, as vsnprintf cuts longer text to leave room for the
    // ending zero. Text of open length has to be added piece by piece, as the tails do.
    char text[128];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    *out += text;
}

// The caller must have checked that the record is long enough for the field.
// GrCmdNumberByAppearance searches for the name=value form written here, so a change of form must
// be matched in its pattern.
void AppendField(std::string* out, const uint8_t* record, const Field& field) {
    switch (field.kind) {
        case U32:
            Append(out, " %s=%u", field.name, DdiGetU32(record, field.offset));
            break;
        case HEX:
            Append(out, " %s=0x%x", field.name, DdiGetU32(record, field.offset));
            break;
        // The same 32 bits read as signed: 0xffffffff prints as -1 here and as 4294967295 under
        // U32.
        case I32:
            Append(out, " %s=%d", field.name, (int32_t)DdiGetU32(record, field.offset));
            break;
        // %g gives six significant digits, so 0.1f prints as 0.1, and floats that differ only
        // beyond that look alike in the text.
        case F32:
            Append(out, " %s=%g", field.name, (double)DdiGetF32(record, field.offset));
            break;
        case PTR:
            Append(out, " %s=%s", field.name, DdiGetPtr(record, field.offset) ? "ptr" : "null");
            break;
    }
}

// The variable tails: planes of command 1, words of command 33, values of command 29.
void AppendTail(std::string* out, const uint8_t* record, uint32_t type, uint32_t size) {
    if (type == DDI_CMD_CLIP_PLANES) {
        uint32_t count = DdiGetU32(record, DdiClipPlanes::COUNT);
        // A plane is printed only if its four floats, 16 bytes, end within the record: plane 1
        // needs PLANES + 32 <= size. A count of 0 adds nothing to the line.
        for (uint32_t i = 0; i < count && DdiClipPlanes::PLANES + 16 * (i + 1) <= size; ++i) {
            unsigned at = DdiClipPlanes::PLANES + 16 * i;
            Append(out, " plane=(%g %g %g %g)", (double)DdiGetF32(record, at), (double)DdiGetF32(record, at + 4),
                   (double)DdiGetF32(record, at + 8), (double)DdiGetF32(record, at + 12));
        }
    } else if (type == DDI_CMD_RESIDENCY) {
        uint32_t count = DdiGetU32(record, DdiResidency::COUNT);
        *out += " words=(";
        // The first word goes without a leading blank, so two words print as words=(0x1 0x2) and a
        // count of 0 as words=().
        for (uint32_t i = 0; i < count && DdiResidency::WORDS + 4 * (i + 1) <= size; ++i)
            Append(out, i ? " 0x%x" : "0x%x", DdiGetU32(record, DdiResidency::WORDS + 4 * i));
        *out += ")";
    } else if (type == DDI_CMD_LIGHT) {
        *out += " values=(";
        // The number of values is a constant of the layout, so no count is read from the record.
        for (unsigned i = 0; i < DdiLight::VALUE_COUNT; ++i)
            Append(out, i ? " %g" : "%g", (double)DdiGetF32(record, DdiLight::VALUES + 4 * i));
        *out += ")";
    }
}

// The size a record needs for the count it states. This reads the count word, so the fixed part
// must already be known to fit; DecodeRecord tests that first.
uint32_t VariableSize(const uint8_t* record, uint32_t type) {
    if (type == DDI_CMD_CLIP_PLANES)
        return DdiClipPlanes::SIZE + DdiClipPlanes::PLANE_BYTES * DdiGetU32(record, DdiClipPlanes::COUNT);
    if (type == DDI_CMD_RESIDENCY)
        return DdiResidency::SIZE + 4 * DdiGetU32(record, DdiResidency::COUNT);
    // Zero never exceeds a record's size, so for the other types only the fixed size decides.
    return 0;
}

// One record at `record` with `left` bytes; returns the bytes it takes, 0 to stop.
size_t DecodeRecord(std::string* out, const uint8_t* record, size_t left, const char* indent) {
    if (left < DDI_HEADER) {
        Append(out, "%sshort bytes=%zu\n", indent, left);
        return 0;
    }
    const uint32_t size = DdiGetU32(record, 0);
    const uint32_t type = DdiGetU32(record, 4);
    const Layout* layout = LayoutOf(type);
    // The order matters: the size is held against the header, the bytes left and the fixed layout
    // before VariableSize reads a count from the record. A size larger than needed is accepted,
    // and the surplus is stepped over without being printed.
    if (size < DDI_HEADER || size > left || (layout && size < layout->size) ||
        (layout && VariableSize(record, type) > size)) {
        Append(out, "%sshort type=%u size=%u\n", indent, type, size);
        // Zero cannot be mistaken for a length, since an accepted record takes at least DDI_HEADER
        // bytes.
        return 0;
    }
    if (!layout) {
        Append(out, "%sunknown type=%u size=%u\n", indent, type, size);
        return size;
    }
    *out += indent;
    *out += layout->name;
    for (const Field& field : layout->fields)
        if (field.name)
            AppendField(out, record, field);
    // The tail comes after the fields, so a count stands before the list it counts.
    AppendTail(out, record, type, size);
    *out += "\n";
    return size;
}

} // namespace

// With a count of 0 the loop is not entered, so the bytes may then be null and the text is empty.
std::string GrCmdDecode(const void* bytes, size_t count) {
    std::string out;
    const uint8_t* p = (const uint8_t*)bytes;
    size_t at = 0;
    while (at < count) {
        const uint8_t* record = p + at;
        const size_t left = count - at;
        size_t used = DecodeRecord(&out, record, left, "");
        if (!used)
            break;
        // A batch's size word covers only its own record, while its length word covers that record
        // and the items. The length can be read here because DecodeRecord has already held the
        // size against the batch layout.
        if (DdiGetU32(record, 4) == DDI_CMD_DRAW_BATCH) {
            size_t length = DdiGetU32(record, DdiDrawBatch::LENGTH);
            // A length equal to the bytes used is a batch without items. A smaller one would step
            // back into the batch record, a larger one than the bytes left would lead past the
            // buffer.
            if (length < used || length > left) {
                Append(&out, "  short batch length=%zu\n", length);
                break;
            }
            // Item offsets count from the batch record. With used = 16 and length = 40, items lie
            // from 16 up to 40, and each may take only length - item bytes, so none reaches into
            // the next command. A short item ends the whole decode, not just the batch.
            for (size_t item = used; item < length;) {
                size_t itemUsed = DecodeRecord(&out, record + item, length - item, "  ");
                if (!itemUsed)
                    return out;
                item += itemUsed;
            }
            // Step over the items too, or they would be decoded again as top-level records.
            used = length;
        }
        at += used;
    }
    return out;
}

// Copies the text and swaps the numbers on the way: the text between two matches passes through
// unchanged. Thus "model=7 view=7 model=9 model=7" becomes "model=#0 view=#0 model=#1 model=#0".
std::string GrCmdNumberByAppearance(const std::string& decoded) {
    // The word boundary keeps submodel=3 from matching as model, and the equals sign keeps out
    // shader-flags. The hex form is tried first, as otherwise 0x1f would match only up to its 0.
    static const std::regex id("\\b(model|geoset|view|slot|lights|shader|key|texture)=(0x[0-9a-f]+|[0-9]+)");
    std::map<std::string, std::map<std::string, unsigned>> seen;
    std::string out;
    auto at = decoded.cbegin();
    for (std::sregex_iterator m(decoded.begin(), decoded.end(), id), end; m != end; ++m) {
        out.append(at, (*m)[0].first);
        at = (*m)[0].second;
        // A texture written in hex is a fixed target (the back buffer), not a made one.
        if ((*m)[1] == "texture" && (*m)[2].str().rfind("0x", 0) == 0) {
            out += (*m)[0].str();
            continue;
        }
        // Each field name counts on its own. Values are compared as text, and a light mask gets
        // one number as a whole, not one for each bit.
        std::map<std::string, unsigned>& numbers = seen[(*m)[1].str()];
        // The map's size is taken before the insert, so the first value gets 0 and the next new
        // one 1. For a value already seen, emplace changes nothing and returns the old entry.
        const auto found = numbers.emplace((*m)[2].str(), (unsigned)numbers.size()).first;
        out += (*m)[1].str() + "=#" + std::to_string(found->second);
    }
    // The rest after the last match, or the whole text if nothing matched.
    out.append(at, decoded.cend());
    return out;
}
