// QvPeer: the loopback servers of the test suites as a program of its own, for runs
// of the whole client. It serves the file protocol on 127.0.0.2 to 127.0.0.4, the
// authentication protocol on 127.0.0.5 and the game protocol on 127.0.0.6, all on one
// port (the client's own, 6112 unless given; 0 picks a free one and prints it), which
// is how the client finds them: it connects to the named hosts on the file servers'
// port. A sandbox's hosts file maps the servers' names to these addresses.
//
// The file servers publish a small catalogue made here: a dependency list naming a
// few files of the start-up manifest, those files, the login-client library (the
// stand-in built beside this program, which the client writes out and binds), and the
// executable's file id equal to the one built into the client, so that the client's
// start-up update downloads the start-up content and goes on without replacing itself.
//
// The authentication side is a server of accounts (AuthPeer::AccountServer) with one
// account, printed at start: the portal login through the stand-in library, judged by
// the password; the account's two characters, each with a look and a map; the message
// of the day; deletion, renaming and play, whose redirect names the game side; the map
// request. The game side answers a transfer: after a play (or a map request for the
// character the login named), the map load of the character's map, which brings the
// loading screen, and the world: the character's agent and three others on the
// content set's map, who walk its tracks and stop, answers to the character's
// movement requests and its chat lines sent back; after a creation request, the
// creation screen's ready message and then the creation of a character by the
// server's name rules. Every message the client sends is written, decoded, to the
// record file (one line each: side, id, fields), rewritten as messages arrive, so a
// test can compare the client's messages with the ones it expects; the first message
// of each kind is also printed. SIGINT or SIGTERM ends the program with exit code 0;
// it is built beside the client and never linked into Qv.exe.
//
// Given a sandbox folder (the client's QV_ROOT), it first makes the folder one it
// serves: the hosts table sends the file servers' and the authentication server's
// names here, the client counts as installed there (the registry's install path names
// the sandbox's Qv.exe, beside its archive), and the network profile in the archive
// names the port.
//
// Given a fourth argument, the file servers name a newer executable instead, served
// with that file's bytes, so that the client's start-up update replaces itself.
//
// QV_PEER_HOSTILE_SEED=<n> (nonzero) makes the game side hostile for tests of the
// client: every world entry after the first brings the world's messages in an order
// drawn from n, the last one cut short.
//
//   QvPeer [port] [record file] [sandbox folder] [new executable]
#include "Base/Os/Posix/Exe/ExeAddr.h"
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/Install/InInstall.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Os/Posix/OsReg.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Array.h"
#include "Base/Services/Profile.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Const/ConstMission.h"
#include "Game/Const/ConstText.h"
#include "Game/Main/Main.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Ui/Char/UiChar.h"
#include "Tests/Fixtures/FileListWriter.h"
#include "Tests/Peers/AuthPeer.h"
#include "Tests/Peers/FilePeer.h"
#include "Tests/Peers/GamePeer.h"
#include "Tools/ContentPack.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <arpa/inet.h>
#include <unistd.h>

namespace {

std::atomic<bool> s_stop{false};

void OnSignal(int) {
    s_stop = true;
}

std::string Field(const PeerField& f) {
    static const char digits[] = "0123456789abcdef";
    if (!f.text.empty()) {
        std::string out = "\"";
        for (char16_t c : f.text)
            out += c < 0x80 ? (char)c : '?';
        return out + "\"";
    }
    if (!f.bytes.empty()) {
        std::string out;
        for (uint8_t b : f.bytes) {
            out += digits[b >> 4];
            out += digits[b & 15];
        }
        return out;
    }
    return std::to_string(f.w[0]);
}

void Append(std::string* out, const char* side, const std::vector<PeerMsg>& messages) {
    for (const PeerMsg& msg : messages) {
        *out += side;
        *out += ' ' + std::to_string(msg.id);
        for (const PeerField& f : msg.fields)
            *out += ' ' + Field(f);
        *out += '\n';
    }
}

void Write(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".new";
    if (FILE* file = fopen(temporary.c_str(), "wb")) {
        fwrite(text.data(), 1, text.size(), file);
        fclose(file);
        rename(temporary.c_str(), path.c_str());
    }
}

constexpr unsigned kFilePeers = 3;    // 127.0.0.2 to 127.0.0.4
constexpr unsigned kStartupFiles = 4; // of the start-up manifest
constexpr uint32_t kDependencyList = 0x2001;
constexpr uint32_t kVersionOffset = 0x01000000; // version ids beside the base ids

// This program's own path; empty when it cannot be read.
std::string SelfPath() {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    return n > 0 ? std::string(self, (size_t)n) : std::string();
}

// A path beside this program (the stand-in libraries and the content set are built
// there); empty when this program's own cannot be read.
std::string PathBeside(const char* name) {
    const std::string self = SelfPath();
    return self.empty() ? self : self.substr(0, self.rfind('/') + 1) + name;
}

// A file beside this program; empty when absent.
FileBytes ReadBeside(const char* name) {
    FileBytes bytes;
    const std::string path = PathBeside(name);
    if (FILE* file = path.empty() ? nullptr : fopen(path.c_str(), "rb")) {
        uint8_t chunk[4096];
        for (size_t got; (got = fread(chunk, 1, sizeof(chunk), file)) > 0;)
            bytes.insert(bytes.end(), chunk, chunk + got);
        fclose(file);
    }
    return bytes;
}

// The sample content set: the one the test build wrote beside this program
// (ContentPackSet, by the ContentPack program, once a build), when it is whole and newer
// than this program; otherwise made here, which under the sanitizers costs more than
// the rest of a start. The folder holds each file's packed form too, which the file
// servers send as it is; a set made here has none, and they compress each file they send.
struct ContentSetForms {
    const ContentPackFiles* files;
    ContentPackFiles packed;
};

const ContentSetForms& ContentSet() {
    static const ContentSetForms s_set = [] {
        const std::string self = SelfPath(), folder = PathBeside("ContentPackSet");
        struct stat made, built;
        static ContentPackFiles s_read;
        ContentSetForms set = {&s_read, {}};
        if (!self.empty() && stat((folder + "/index").c_str(), &made) == 0 && stat(self.c_str(), &built) == 0 &&
            made.st_mtim.tv_sec >= built.st_mtim.tv_sec && ContentPackReadFolder(folder, &s_read, &set.packed))
            return set;
        set.files = &ContentPackShared();
        return set;
    }();
    return s_set;
}

// The catalogue: the first files of manifest 0 (each its own version id), the
// login-client library, their dependency list, and the executable the client was built
// as, or a newer one; with the packed forms of the content set's files by version id.
FilePeerShared Catalogue(const FileBytes* newExecutable, const FileBytes& loginLibrary, uint32_t* programId) {
    FilePeerShared shared;
    std::map<uint32_t, FileBytes>& catalogue = shared.catalogue;
    *programId = ConstManifestGetFileId();
    if (newExecutable) {
        *programId += 1;
        catalogue[*programId] = *newExecutable;
    }
    unsigned count = 0;
    const uint32_t* ids = ConstManifestGet(0, &count);
    std::vector<FileListRecord> records;
    for (unsigned k = 0; k < count && k < kStartupFiles; ++k) {
        const uint32_t version = ids[k] + kVersionOffset;
        records.push_back({version, ids[k], {}});
        const std::string text = "Start-up file " + std::to_string(ids[k]) + " from QvPeer\n";
        catalogue[version] = FileBytes(text.begin(), text.end());
    }
    // The library is no file of the start-up manifest: the manifest's first file names
    // it as a dependency, which the client's update fetches with it.
    if (!loginLibrary.empty() && !records.empty()) {
        const uint32_t version = GC_DLL_FILE_PORTAL + kVersionOffset;
        records.front().deps.push_back(GC_DLL_FILE_PORTAL);
        records.push_back({version, GC_DLL_FILE_PORTAL, {}});
        catalogue[version] = loginLibrary;
    }
    // The sample content set (Tools/ContentPack.h) rides on the first start-up file as its
    // dependencies, so the same update brings it into the client's archive. Its packed
    // forms go under the same version ids.
    const ContentSetForms& set = ContentSet();
    if (!set.packed.empty()) {
        std::vector<FileListRecord> same = records;
        ContentPackPublish(set.packed, kVersionOffset, &same, &shared.packed);
    }
    ContentPackPublish(*set.files, kVersionOffset, &records, &catalogue);
    catalogue[kDependencyList] = FileListBytes(records);
    return shared;
}

// The file servers on one port (port 0: the first free one the three share), serving one
// catalogue held once.
bool StartFilePeers(CFilePeer peers[kFilePeers], unsigned port, uint32_t sessionMs, const FileBytes* newExecutable,
                    const FileBytes& loginLibrary) {
    FilePeerConfig configs[kFilePeers];
    uint32_t programId = 0;
    const auto shared = std::make_shared<const FilePeerShared>(Catalogue(newExecutable, loginLibrary, &programId));
    for (FilePeerConfig& config : configs) {
        config.depsId = kDependencyList;
        config.programId = programId;
        config.shared = shared;
        config.timeoutMs = sessionMs;
    }
    if (!port)
        return FilePeerStartTrio(peers, configs);
    for (unsigned k = 0; k < kFilePeers; ++k) {
        configs[k].hostOctet = (uint8_t)(2 + k);
        configs[k].port = (uint16_t)port;
        if (!peers[k].Start(configs[k]))
            return false;
    }
    return true;
}

// ---- the account and the game side ----------------------------------------------------------
// The account a player logs in with; the login dialog takes the account as an e-mail
// address.
const char16_t kAccountName[] = u"demo@tolhaven.example";
const char16_t kAccountPassword[] = u"demo";
constexpr uint32_t kSampleExperience = 5600; // past a level-3 character's second step, a third of the way on
constexpr uint32_t kTerritory = 0; // America: the English text and the first licence row

std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text)
        out += c < 0x80 ? (char)c : '?';
    return out;
}

// A character's summary as the login reply carries it: its look (the appearance word),
// chapter 1, its level and map.
PeerBytes PackSummary(uint32_t appearance, uint32_t level, uint32_t mapId) {
    UiChSummary summary;
    summary.appearance = appearance;
    summary.chapter = 1;
    summary.level = level;
    summary.mapId = mapId;
    summary.pvp = 0;
    summary.display = 1;
    TArray<uint8_t> blob;
    UiChSummaryPack(&summary, &blob);
    return PeerBytes(blob.begin(), blob.end());
}

// A look: the primary profession, the body scale and the sex, with the skin and hair
// colours the content set's faces and hair are drawn for.
uint32_t Look(uint32_t profession, uint32_t scale, uint32_t sex) {
    return CharCliAppearanceEncode(3, profession) | CharCliAppearanceEncode(5, scale) |
           CharCliAppearanceEncode(6, sex) | CharCliAppearanceEncode(7, ContentPackLookColour(profession, sex, false)) |
           CharCliAppearanceEncode(1, ContentPackLookColour(profession, sex, true));
}

// The ids the game side gives created characters continue these.
PeerBytes CharacterId(uint32_t n) {
    PeerBytes id(16, 0xC0);
    id[14] = (uint8_t)(n >> 8);
    id[15] = (uint8_t)n;
    return id;
}

void ServeAccounts(AuthPeer::AccountServer* server) {
    const std::vector<uint32_t> maps = ContentPackCharacterMaps();
    AuthPeer::ServedAccount account;
    account.name = kAccountName;
    account.password = kAccountPassword;
    account.territory = kTerritory;
    account.key = PeerBytes(16, 0x4B);
    account.characters.push_back({u"Aldric Vane", CharacterId(1), PackSummary(Look(1, 0, 0), 3, maps[0]), maps[0]});
    account.characters.push_back({u"Mira Tolhaven", CharacterId(2), PackSummary(Look(5, 2, 1), 5, maps[1]), maps[1]});
    account.extraSlots = 2; // room for two more: the select screen's Create button works
    server->accounts = {account};
    server->nextCharacter = 3;
    server->region = 0;
    const ConstEulaData* eula = ConstEulaGet(kTerritory);
    server->eulaVersion = eula ? eula->value : 0; // the account has accepted the licence
    const std::string motd = "[Welcome]\nexact=\npartial=\nheader=Welcome to Veldrun\n"
                             "text=This server runs on your own machine. Pick a character and press Play, "
                             "or create a new one.\n[ChatFilter]\n";
    server->motd = {0xFF, 0xFE};
    for (char c : motd) {
        server->motd.push_back((uint8_t)c);
        server->motd.push_back(0);
    }
}

// The world past the loading screen: the played character at the map's start, and three
// others on the content set's walks, each stopping at its walk's end.
std::vector<GamePeer::WorldCharacter> WorldCharacters(const AuthPeer::ServedCharacter& played) {
    UiChSummary summary;
    const bool parsed = UiChSummaryParse(&summary, (uint32_t)played.summary.size(), played.summary.data(), nullptr);
    const uint32_t appearance = parsed ? summary.appearance : Look(1, 0, 0);
    // The player faces the lake, with the valley's hills beyond it.
    std::vector<GamePeer::WorldCharacter> characters(1);
    characters[0].name = played.name;
    characters[0].appearance = appearance;
    // The level the select screen showed, with some experience towards the next.
    characters[0].level = parsed ? summary.level : 0;
    characters[0].experience = characters[0].level ? kSampleExperience : 0;
    const float toLake = std::hypot(CONTENT_PACK_LAKE[0], CONTENT_PACK_LAKE[1]);
    characters[0].facing[0] = CONTENT_PACK_LAKE[0] / toLake;
    characters[0].facing[1] = CONTENT_PACK_LAKE[1] / toLake;
    static const char16_t* const kNames[] = {u"Tomas Reed", u"Elna Brook", u"Ivo Marsh"};
    static const uint32_t kLooks[][3] = {{2, 1, 0}, {6, 0, 1}, {3, 2, 0}};
    const std::vector<ContentPackWalk>& walks = ContentPackWalks();
    for (size_t k = 0; k < walks.size() && k < 3; ++k) {
        GamePeer::WorldCharacter c;
        c.name = kNames[k];
        c.appearance = Look(kLooks[k][0], kLooks[k][1], kLooks[k][2]);
        c.at[0] = walks[k].points[0][0];
        c.at[1] = walks[k].points[0][1];
        c.walk.assign(walks[k].points.begin() + 1, walks[k].points.end());
        characters.push_back(c);
    }
    return characters;
}

void PrintAccounts(const AuthPeer::AccountServer& server) {
    for (const AuthPeer::ServedAccount& account : server.accounts) {
        printf("QvPeer: account %s, password %s; characters:", Narrow(account.name).c_str(),
               Narrow(account.password).c_str());
        for (size_t k = 0; k < account.characters.size(); ++k)
            printf("%s %s (map %u)", k ? "," : "", Narrow(account.characters[k].name).c_str(),
                   account.characters[k].mapId);
        printf("\n");
    }
}

// The sandbox: see the file's head. QV_ROOT names it before anything of the client's
// platform layer runs, so that every machine location lies inside it.
bool PrepareSandbox(const std::string& root, unsigned port, std::string* why) {
    setenv("QV_ROOT", root.c_str(), 1);
    char posix[4096];
    int error = 0;
    if (!OsPathPrepareMachineRoot(posix, sizeof(posix), &error)) {
        *why = "the sandbox folder cannot be used";
        return false;
    }
    std::string hosts = "# The sandbox answers its own host names: nothing asks an outside resolver.\n#exclusive\n";
    for (int k = 1; k <= 3; ++k)
        hosts += "127.0.0." + std::to_string(1 + k) + " File" + std::to_string(k) + ".tolhaven.example\n";
    hosts += "127.0.0.5 Auth1.tolhaven.example\n";
    mkdir((root + "/Network").c_str(), 0755);
    Write(root + "/Network/hosts", hosts);

    ExeIoInitialize();
    char16_t program[MAX_PATH], archivePath[MAX_PATH];
    if (!OsPathFromPosix((root + "/Qv.exe").c_str(), program, MAX_PATH) ||
        !OsPathFromPosix((root + "/Qv.dat").c_str(), archivePath, MAX_PATH)) {
        *why = "the sandbox's path is too long";
        return false;
    }
    MainSetInstallStrings();
    HKEY key = OsRegCreateKey(OS_HKEY_CURRENT_USER, InstallGetRegistryFolder(), OS_KEY_ALL_ACCESS);
    const bool installed = key && OsRegWriteString(key, u"Path", program) == 0;
    OsRegCloseKey(key);
    if (!installed) {
        *why = "the install path cannot be written to the sandbox's registry";
        return false;
    }

    uint32_t openError = 0;
    HArchive archive = ArchiveOpen(archivePath, FILE_OPEN_READ | FILE_OPEN_WRITE, &openError, nullptr);
    if (!archive) {
        *why = "the sandbox's archive cannot be opened (error " + std::to_string(openError) + ")";
        return false;
    }
    ArchiveSetDefault(archive);
    HProfile profile = ProfileCreate();
    ProfileSetUnsigned(profile, u"File", u"ClientPort", port, 0);
    char16_t file[16];
    FileIdToPath(file, 1);
    const bool saved = ProfileSave(profile, file);
    HandleClose(profile);
    HandleClose(archive);
    while (ExeFileIsPathOpen(archivePath))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!saved)
        *why = "the port cannot be written to the sandbox's archive";
    return saved;
}

} // namespace

int main(int argc, char** argv) {
    const unsigned port = argc > 1 ? (unsigned)strtoul(argv[1], nullptr, 10) : 6112;
    const std::string record = argc > 2 ? argv[2] : "QvPeer.txt";
    const std::string sandbox = argc > 3 ? argv[3] : "";
    FileBytes newExecutable;
    if (argc > 4) {
        FILE* file = fopen(argv[4], "rb");
        if (!file) {
            fprintf(stderr, "QvPeer: %s cannot be read\n", argv[4]);
            return 2;
        }
        uint8_t chunk[4096];
        for (size_t n; (n = fread(chunk, 1, sizeof(chunk), file)) > 0;)
            newExecutable.insert(newExecutable.end(), chunk, chunk + n);
        fclose(file);
    }
    if (port > 65535) {
        fprintf(stderr, "QvPeer: a port from 0 to 65535, please\n");
        return 2;
    }
    // A hostile game side for the client's tests (the second world entry on).
    const char* hostile = getenv("QV_PEER_HOSTILE_SEED");
    const uint32_t hostileSeed = hostile ? (uint32_t)strtoul(hostile, nullptr, 10) : 0;
    signal(SIGINT, OnSignal);
    signal(SIGTERM, OnSignal);
    constexpr uint32_t kSessionMs = 3600 * 1000; // a run of the client may be long

    // With port 0 the file servers pick one; the others may find it taken: try again.
    CFilePeer files[kFilePeers];
    CMsgPeer auth, game;
    AuthPeer::AccountServer accounts;
    ServeAccounts(&accounts);
    const FileBytes loginLibrary = ReadBeside("libQvLoginClient.so");
    if (loginLibrary.empty())
        fprintf(stderr, "QvPeer: libQvLoginClient.so is not beside QvPeer: the client cannot log in\n");
    bool listening = false;
    std::string why;
    for (int attempt = 0; attempt < (port ? 1 : 20) && !listening; ++attempt) {
        for (CFilePeer& peer : files)
            peer.Stop();
        auth.Stop();
        game.Stop();
        if (!StartFilePeers(files, port, kSessionMs, argc > 4 ? &newExecutable : nullptr, loginLibrary)) {
            why = "the file servers cannot listen";
            continue;
        }
        const uint16_t shared = files[0].Port();
        MsgPeerConfig authConfig = AuthPeer::Config(5);
        authConfig.port = shared;
        authConfig.timeoutMs = kSessionMs;
        authConfig.answer = AuthPeer::AccountServerAnswer(&accounts);
        authConfig.serveAgain = true;
        MsgPeerConfig gameConfig = GamePeer::Config(6, shared);
        gameConfig.timeoutMs = kSessionMs;
        GamePeer::WorldRules rules;
        rules.summary = [](uint32_t appearance, uint32_t mapId) { return PackSummary(appearance, 1, mapId); };
        rules.mapFile = [](uint32_t mapId) {
            const ConstMissionClientData* row = ConstMissionGetClientData(mapId);
            return row ? row->fileId : 0u;
        };
        rules.startingMap = ContentPackCharacterMaps()[0];
        rules.world = [](const AuthPeer::ServedCharacter& played) { return WorldCharacters(played); };
        rules.inWorld = GamePeer::WorldMovementAnswer;
        rules.hostileSeed = hostileSeed;
        const GamePeer::WorldSide side = GamePeer::WorldServe(&accounts, rules);
        gameConfig.answer = side.answer;
        gameConfig.idle = side.idle;
        gameConfig.serveAgain = true;
        ExeAddr gameAddress = {};
        gameAddress.family = EXE_ADDR_FAMILY_INET;
        gameAddress.address = htonl(0x7F000006u);
        ExeAddrSetPort((uint16_t)shared, &gameAddress);
        accounts.gameAddress.assign(24, 0);
        GcAddrStore(accounts.gameAddress.data(), &gameAddress);
        listening = auth.Start(authConfig) && game.Start(gameConfig);
        why = auth.Error() + game.Error();
    }
    if (!listening) {
        fprintf(stderr, "QvPeer: cannot listen on port %u: %s\n", port, why.c_str());
        return 1;
    }
    const unsigned shared = files[0].Port();
    if (!sandbox.empty() && !PrepareSandbox(sandbox, shared, &why)) {
        fprintf(stderr, "QvPeer: %s: %s\n", sandbox.c_str(), why.c_str());
        return 1;
    }
    Write(record, "");
    printf("QvPeer: port %u: file servers on 127.0.0.2 to 127.0.0.4, authentication on 127.0.0.5, game on "
           "127.0.0.6, %s%srecord in %s\n",
           shared, sandbox.empty() ? "" : "sandbox ", sandbox.empty() ? "" : (sandbox + ", ").c_str(), record.c_str());
    PrintAccounts(accounts);
    fflush(stdout);

    size_t seen = 0;
    std::set<std::string> shown;
    while (!s_stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::vector<PeerMsg> a = auth.Received(), g = game.Received();
        if (a.size() + g.size() == seen)
            continue;
        seen = a.size() + g.size();
        std::string text;
        Append(&text, "auth", a);
        Append(&text, "game", g);
        Write(record, text);
        // The first message of each kind on the terminal too (keep-alives repeat).
        size_t at = 0;
        while (at < text.size()) {
            const size_t end = text.find('\n', at);
            const std::string line = text.substr(at, end - at);
            at = end == std::string::npos ? text.size() : end + 1;
            const std::string kind = line.substr(0, line.find(' ', line.find(' ') + 1));
            if (shown.insert(kind).second)
                printf("QvPeer: the client sent %s\n", line.c_str());
        }
        fflush(stdout);
    }
    auth.Stop();
    game.Stop();
    // What the client downloaded: a start that finds the set in its archive asks for
    // nothing.
    std::set<uint32_t> sent;
    for (CFilePeer& peer : files) {
        for (const FilePeerRequest& request : peer.Requests()) // a version names its base file
            sent.insert(request.fileId >= kVersionOffset ? request.fileId - kVersionOffset : request.fileId);
        peer.Stop();
    }
    std::string list;
    for (uint32_t id : sent)
        list += " " + std::to_string(id);
    printf("QvPeer: the file servers sent %s%s\n", sent.empty() ? "nothing" : "the files", list.c_str());
    fflush(stdout);
    return 0;
}
