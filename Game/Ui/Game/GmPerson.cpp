// GmPerson: the person notices (see GmPerson.h).
//
// Guarantees: one pending notice per kind and character name (names compared without
// ASCII case); a later event of the same kind fills in its other name without
// restarting its delay; notices are handed on in the order they were made; every
// queued notice has a character name, so an event the server sent without one is
// logged and dropped rather than ending the program at the next walk.
#include "Game/Ui/Game/GmPerson.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

#include <string>

namespace Person {

struct Notification {
    TLink link;
    uint32_t type = 0;
    float secondsUntilDispatch = PERSON_NOTIFY_DELAY_SECONDS;
    std::u16string characterName;
    std::u16string friendName;
    std::u16string guildMemberName;
};

struct Context {
    TList<Notification> pending{LIST_OFFSET(Notification, link)};
};

Context* s_context;

} // namespace Person

namespace {

using Person::Notification;
using Person::s_context;

void (*s_dispatchObserver)(const PersonNotice* notice);

PersonNotice View(const Notification* node) {
    return {node->type, node->secondsUntilDispatch, node->characterName.c_str(), node->friendName.c_str(),
            node->guildMemberName.c_str()};
}

void DeleteAll(Person::Context* context) {
    while (Notification* node = context->pending.Head()) {
        context->pending.Unlink(node);
        delete node;
    }
}

Notification* FindOrCreate(uint32_t type, const char16_t* characterName) {
    TList<Notification>& list = s_context->pending;
    for (Notification* node = list.Head(); node; node = list.Next(node)) {
        ASSERTMSG(node->type < NOTIFICATION_TYPES, "iterator->type < NOTIFICATION_TYPES");
        ASSERTMSG(!node->characterName.empty(), "iterator->characterName.Count()");
        if (node->type == type && !StrCmpI(node->characterName.c_str(), characterName))
            return node;
    }
    Notification* node = new Notification;
    node->type = type;
    node->characterName = characterName;
    list.LinkBefore(node);
    return node;
}

// The common checks of the four events: our callers always pass both names and only
// call while the game view's context lives; the character name comes from the server
// and may be empty, which queues nothing.
bool MayQueue(const char* event, const char16_t* name, const char* nameText, const char16_t* characterName) {
    ASSERTMSG(s_context, "Person::s_context");
    ASSERTMSG(name, nameText);
    ASSERTMSG(characterName, "characterName");
    if (!s_context || !name || !characterName)
        return false;
    if (!*characterName) {
        LogMsgAnsi(LOG_ERROR, "GmPerson: %s without a character name; no notice", event);
        return false;
    }
    return true;
}

void NotifyFriend(uint32_t type, const char16_t* friendName, const char16_t* characterName) {
    if (MayQueue(type ? "a friend on line" : "a friend off line", friendName, "friendName", characterName))
        FindOrCreate(type, characterName)->friendName = friendName;
}

void NotifyGuildMember(uint32_t type, const char16_t* guildMemberName, const char16_t* characterName) {
    if (MayQueue(type ? "a guild member on line" : "a guild member off line", guildMemberName, "guildMemberName",
                 characterName))
        FindOrCreate(type, characterName)->guildMemberName = guildMemberName;
}

// Nothing is shown for a notice of either kind; the checks stay so a broken list is
// found where it is handed on.
void Dispatch(const Notification* node) {
    ASSERTMSG(node->type < NOTIFICATION_TYPES, "notification->type < NOTIFICATION_TYPES");
    ASSERTMSG(node->secondsUntilDispatch <= 0.0f, "notification->secondsUntilDispatch <= 0");
    ASSERTMSG(!node->characterName.empty(), "notification->characterName.Count()");
    if (s_dispatchObserver) {
        const PersonNotice notice = View(node);
        s_dispatchObserver(&notice);
    }
}

} // namespace

void PersonCreate() {
    ASSERTMSG(!s_context, "!Person::s_context");
    if (!s_context)
        s_context = new Person::Context;
}

void PersonDestroy() {
    ASSERTMSG(s_context, "Person::s_context");
    if (!s_context)
        return;
    DeleteAll(s_context);
    delete s_context;
    s_context = nullptr;
}

void PersonClear() {
    ASSERTMSG(s_context, "s_context");
    if (s_context)
        DeleteAll(s_context);
}

void PersonNotifyFriendOffline(const char16_t* friendName, const char16_t* characterName) {
    NotifyFriend(PERSON_NOTIFY_OFFLINE, friendName, characterName);
}

void PersonNotifyFriendOnline(const char16_t* friendName, const char16_t* characterName) {
    NotifyFriend(PERSON_NOTIFY_ONLINE, friendName, characterName);
}

void PersonNotifyGuildMemberOffline(const char16_t* guildMemberName, const char16_t* characterName) {
    NotifyGuildMember(PERSON_NOTIFY_OFFLINE, guildMemberName, characterName);
}

void PersonNotifyGuildMemberOnline(const char16_t* guildMemberName, const char16_t* characterName) {
    NotifyGuildMember(PERSON_NOTIFY_ONLINE, guildMemberName, characterName);
}

// The game view ticks every frame, also while it stands without the game-view context
// (before the interface's context is up, and in the harnesses that drive the view
// alone); with no list there is nothing to age.
void PersonTick(float seconds) {
    if (!s_context)
        return;
    TList<Notification>& list = s_context->pending;
    Notification* next = nullptr;
    for (Notification* node = list.Head(); node; node = next) {
        next = list.Next(node);
        node->secondsUntilDispatch -= seconds;
        if (node->secondsUntilDispatch > 0.0f)
            continue;
        Dispatch(node);
        list.Unlink(node);
        delete node;
    }
}

bool PersonGetPending(unsigned index, PersonNotice* notice) {
    if (!s_context)
        return false;
    const TList<Notification>& list = s_context->pending;
    for (const Notification* node = list.Head(); node; node = list.Next(node))
        if (!index--) {
            *notice = View(node);
            return true;
        }
    return false;
}

void PersonSetDispatchObserver(void (*observer)(const PersonNotice* notice)) {
    s_dispatchObserver = observer;
}
