// Fuzz target: template codes as players paste them and as template files hold them.
// The first byte chooses how the rest becomes text: odd, each byte one UTF-16 unit (so
// most inputs stay in the code's alphabet); even, the bytes as UTF-16LE units. Every
// text is classified and decoded by both decoders; no text may reach a table accessor
// with an id out of its range (its bound report ends the process, which fails the run).
// A valid template is encoded again, and the new code must decode to equal data of the
// same kind.
#include "Base/Rtl/Startup.h"
#include "Game/Account/Cli/AccountCli.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void TemplateCodeCheck(bool condition) {
    if (!condition)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartupRun(g_startupBase, g_startupBaseCount);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size || size > 8192)
        return 0;
    std::vector<char16_t> text;
    if (data[0] & 1) {
        for (size_t i = 1; i < size; ++i)
            text.push_back(data[i]);
    } else {
        for (size_t i = 1; i + 1 < size; i += 2)
            text.push_back((char16_t)(data[i] | data[i + 1] << 8));
    }
    text.push_back(0);

    const uint32_t type = AccountCliTemplateCodeGetType(text.data());
    TemplateCodeCheck(type <= ACCOUNT_TEMPLATE_CODE_INVALID);
    AccountTemplateDataSkill skill;
    AccountTemplateDataEquip equip;
    uint32_t skillError = 99, equipError = 99;
    const bool isSkill = AccountCliTemplateDecodeSkill(text.data(), &skill, &skillError);
    const bool isEquip = AccountCliTemplateDecodeEquip(text.data(), &equip, &equipError);
    TemplateCodeCheck(skillError == (isSkill ? ACCOUNT_TEMPLATE_ERROR_NONE : ACCOUNT_TEMPLATE_ERROR_CODE));
    TemplateCodeCheck(equipError == (isEquip ? ACCOUNT_TEMPLATE_ERROR_NONE : ACCOUNT_TEMPLATE_ERROR_CODE));
    TemplateCodeCheck(type != ACCOUNT_TEMPLATE_CODE_SKILL || isSkill);
    TemplateCodeCheck(type != ACCOUNT_TEMPLATE_CODE_EQUIP || isEquip);

    char16_t code[ACCOUNT_TEMPLATE_CODE_CHARS];
    if (isSkill) {
        AccountCliTemplateEncodeSkill(&skill, code);
        AccountTemplateDataSkill again;
        uint32_t error = 99;
        TemplateCodeCheck(AccountCliTemplateDecodeSkill(code, &again, &error));
        TemplateCodeCheck(!memcmp(&again, &skill, sizeof(skill)));
        TemplateCodeCheck(AccountCliTemplateCodeGetType(code) == ACCOUNT_TEMPLATE_CODE_SKILL);
    }
    if (isEquip) {
        AccountCliTemplateEncodeEquip(&equip, code);
        AccountTemplateDataEquip again;
        uint32_t error = 99;
        TemplateCodeCheck(AccountCliTemplateDecodeEquip(code, &again, &error));
        TemplateCodeCheck(!memcmp(&again, &equip, sizeof(equip)));
        TemplateCodeCheck(AccountCliTemplateCodeGetType(code) == ACCOUNT_TEMPLATE_CODE_EQUIP);
    }
    return 0;
}
