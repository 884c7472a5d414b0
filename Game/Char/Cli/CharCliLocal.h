// CharCliLocal: the character client's context record and the records it holds. Only
// the module's own files include it (and its tests, which fill and inspect it).
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/BitArray.h"
#include "Game/Char/Cli/CharCli.h"

#include <cstdint>

struct CharCliMapPoint {
    float x, y;
    uint32_t plane;
    uint32_t pathHint;
};

// The account name record of messages 48 to 50: the name points into `buffer`.
struct CharCliAcctName {
    const char16_t* name;
    uint32_t values[6];
    uint32_t zero;
    char16_t buffer[32];
};

struct CharCliRewardItem {
    uint32_t kind, a, b, c;
};

struct CharCliDisplayRecord {
    uint32_t agent; // sort key
    uint32_t token;
    uint32_t classId;
};

struct CharCliTextValue {
    uint32_t value;
    char16_t* text; // owned
};

struct CharCliQuestLogEntry {
    uint32_t id;    // sort key
    char16_t* text; // owned
    uint32_t flags;
};

struct CharCliAgentValue {
    uint32_t agent, value;
};

struct CharCliNpcClass {
    CharClassData data;
    TArray<uint32_t> composites; // at most MONSTER_COMPOSITE_MAX_DWORDS file ids
};

struct CharCliPlayer {
    uint32_t agent;
    CharClassData data;
    char16_t* name; // owned plain name
    uint32_t leader;
    uint32_t value243;
    uint32_t groupOwner;
    uint32_t groupValue;
    TArray<uint32_t> members; // chunk 64
};

struct CharCliAgentChar {
    uint32_t appearance;
    uint32_t compositeItems[CHAR_COMPOSITE_SLOTS];
    uint32_t compositeColors[CHAR_COMPOSITE_SLOTS];
    uint32_t level;
    uint32_t modelOverride; // used when its top byte is not 0
    char16_t* name;         // owned; empty when it holds at most one byte
    bool touched;
};

struct CharCliTitle {
    uint32_t words[8];
    char16_t* name;
    char16_t* text;
};

struct CharCliTitleTier {
    uint32_t flags, value;
    char16_t* name;
};

// Stores whose contents later parts of the module define: each has its reset hook now
// so the context's reset already reaches it.
struct CharCliStore {
    TArray<uint32_t> words;
};

struct CharCliContext {
    CharCliAcctName* acctNameData;
    TArray<char16_t> pendingCodedText;
    TArray<char16_t> pendingCodedText2;
    TArray<uint32_t> accumIntList[2];
    TArray<uint8_t> accumMapInitData;
    uint32_t accumMapInitDims[2];
    uint32_t accumMapInitOffset;
    TArray<CharCliRewardItem> missionRewardList;
    TArray<uint32_t> pendingScoreList;
    TArray<uint32_t> charPoolArray; // per-agent pool records (their part defines the record)
    TArray<CharCliDisplayRecord> displaySortArray;
    CharCliMapPoint designatedPoint;
    CharCliStore attributeStore;
    void* charObjectList; // the character objects' list (their part owns it)
    TArray<CharCliTextValue> textValueList;
    CharCliStore effectStore;
    TBitArray questDoneBits;
    uint32_t activeQuest;
    TArray<uint32_t> challengeSortArray;
    uint32_t clientFlags;
    TArray<uint32_t> requestedFileIds;
    uint32_t pendingAnim[5];
    TArray<CharCliQuestLogEntry> questLogSortArray;
    TArray<uint32_t> agentRosterSet;
    CharCliStore heroStore;
    TBitArray mapBits;
    uint32_t mapDims[2];
    TArray<CharCliAgentValue> agentValueList;
    TBitArray missionPrimaryBits, missionSecondaryBits;
    TBitArray missionPrimaryAltBits, missionSecondaryAltBits;
    TBitArray missionFlagBits;
    CharCliStore moraleStore;
    uint32_t eventSourceValue;
    CharCliStore observerStore;
    uint32_t pendingStat;
    uint32_t controlledPlayerId;
    void* playerControlledChar;
    uint32_t formationMode;
    uint32_t serverUiValue;
    char16_t* controlledCharName;
    uint32_t serverValue124;
    CharCliMapPoint lastSentPos;
    uint32_t lastEvent64Agent;
    uint32_t playerTeamToken;
    CharCliStore petStore;
    CharCliStore professionStore;
    CharCliStore scoreStore;
    CharCliStore skillStore;
    TArray<uint32_t> soundHandles;
    uint32_t stat[CHAR_STATS][2];
    uint32_t faction[4];
    uint32_t playerFlags;
    TArray<CharCliAgentChar> agentCharArray;
    TArray<CharCliMarker> markerArray;
    TArray<CharCliNpcClass*> npcClassArray; // records made on first touch
    TArray<CharCliPlayer*> playerArray;     // records made on first touch
    TArray<CharCliTitle> titleArray;
    TArray<CharCliTitleTier> titleTierArray;
    TBitArray titleBits;
    uint32_t effectsBarValue[2];
};

// The context of the current property context (null when none was made).
CharCliContext* CharCliGetContext();
// Frees what the per-map records own (the reset and the destroy share it).
void CharCliFreeServerState(CharCliContext* context);
