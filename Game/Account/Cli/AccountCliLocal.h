// AccountCliLocal: the account client's state record and the internals its files share.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/BitArray.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/IdMgr.h"
#include "Game/Account/Cli/AccountCli.h"

#include <cstdint>

struct AccountCliFeature {
    uint32_t id, total, used;
};
struct AccountCliPromotion {
    uint32_t id;
    uint32_t showSeconds; // how long it is shown once it is first
    uint32_t showEnd;     // absolute, TimeGetSeconds units
    uint32_t end;         // absolute
    uint32_t warned;      // bit j: the warning of threshold j was given or passed
};
static_assert(sizeof(AccountCliFeature) == 12 && sizeof(AccountCliPromotion) == 20);

// One PvP unlock's modifiers in its modifier array.
struct AccountCliUnlockIndex {
    uint32_t id, start, count;
};
static_assert(sizeof(AccountCliUnlockIndex) == 12);

struct AccountCliUnlocks {
    TBitArray heroBits;
    TArray<uint32_t> pvpModifiers;
    TArray<AccountCliUnlockIndex> pvpIndex; // sorted by id
    TBitArray pvpBits;
    TArray<uint32_t> stagedModifiers;
    TArray<AccountCliUnlockIndex> stagedIndex; // arrival order
    TBitArray stagedBits;
    TBitArray skillBits;
    uint32_t flags; // bit 0: a complete list was committed
};
constexpr uint32_t ACCOUNT_CLI_UNLOCKS_COMPLETE = 1;
constexpr uint32_t ACCOUNT_CLI_UNLOCK_MODIFIERS_MAX = 64;

// A template known to the store; data counts as cached when its first word is nonzero.
struct AccountTemplateRecord {
    THashLink link;
    uint32_t templateId;
    char16_t* name; // relative to the type's folder, no extension, backslashes between folders
    uint32_t store;
    uint32_t type;
    union {
        AccountTemplateDataSkill skill;
        AccountTemplateDataEquip equip;
    } data;
};
struct AccountTemplateDirRecord {
    THashLink link;
    uint32_t dirId;
    char16_t* path;
    uint32_t type;
};

class AcctCliTemplate {
public:
    AcctCliTemplate();
    ~AcctCliTemplate();
    AcctCliTemplate(const AcctCliTemplate&) = delete;
    AcctCliTemplate& operator=(const AcctCliTemplate&) = delete;

    uint32_t m_state[ACCOUNT_TEMPLATE_TYPES]; // 0 not loaded, 1 loading, 2 ready
    TIdMgr<AccountTemplateDirRecord> m_templateDirIdManager;
    THash<AccountTemplateDirRecord> m_dirHash;
    TIdMgr<AccountTemplateRecord> m_templateIdManager;
    THash<AccountTemplateRecord> m_templateHash;
};

struct AccountCliContext {
    TArray<AccountCliFeature> features;     // sorted by id
    TArray<AccountCliPromotion> promotions; // arrival order; the first is shown
    AcctCliTemplate templates;
    AccountCliUnlocks unlocks;
};

AccountCliContext* AccountCliGetContext();

// The unlock store's and the template store's parts of create, reset and destroy.
void AccountCliUnlocksInit(AccountCliUnlocks* unlocks);
void AccountCliUnlocksResetStaged(AccountCliUnlocks* unlocks);
void AccountCliUnlocksFree(AccountCliUnlocks* unlocks);
// Destroys every record of the store (0x10000003 for each template); both states 0.
void AccountCliTemplateClear(AcctCliTemplate* store);
