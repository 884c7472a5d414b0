// GmPerson: the person notices. A friend or guild member who comes on line or goes off
// line is held for two seconds, merged by character name with the other events of the
// same kind, then handed on; a player known as a friend and a guild member yields one
// notice. The list lives in the game view's context and is ticked by the game view.
#pragma once

#include <cstdint>

// The kinds of notice: went off line, came on line.
enum : uint32_t {
    PERSON_NOTIFY_OFFLINE = 0,
    PERSON_NOTIFY_ONLINE = 1,
    NOTIFICATION_TYPES = 2,
};

// How long a notice waits for its other half before it is handed on.
constexpr float PERSON_NOTIFY_DELAY_SECONDS = 2.0f;

// The list's life: made and destroyed with the game view's context, cleared with it.
void PersonCreate();
void PersonDestroy();
void PersonClear(); // drops every pending notice unseen

// A friend (friend name, character name) or guild member (member name, character
// name) went off line or came on line. An empty character name queues nothing.
void PersonNotifyFriendOffline(const char16_t* friendName, const char16_t* characterName);
void PersonNotifyFriendOnline(const char16_t* friendName, const char16_t* characterName);
void PersonNotifyGuildMemberOffline(const char16_t* guildMemberName, const char16_t* characterName);
void PersonNotifyGuildMemberOnline(const char16_t* guildMemberName, const char16_t* characterName);

// Ages the pending notices by a frame's elapsed seconds and hands on those whose time ran out.
void PersonTick(float seconds);

// ---- tests ----------------------------------------------------------------------------------
// A pending notice as the list holds it (texts empty, not null, when unset).
struct PersonNotice {
    uint32_t type;
    float secondsUntilDispatch;
    const char16_t* characterName;
    const char16_t* friendName;
    const char16_t* guildMemberName;
};
// The pending notices in list order; false past the end or without a list.
bool PersonGetPending(unsigned index, PersonNotice* notice);
// Called with each notice as it is handed on (null: none).
void PersonSetDispatchObserver(void (*observer)(const PersonNotice* notice));
