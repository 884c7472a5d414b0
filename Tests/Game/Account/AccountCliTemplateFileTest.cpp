// The local template store in a private QV_ROOT: listing nested folders and ".txt"
// files, reading, saving (also under another letter case), renaming and deleting, the
// write faults of the file layer, and names that try to leave their folder.
#include "Tests/Game/Account/AccountCliTestSupport.h"

#include "Base/Os/Posix/Exe/Io/W9xFile.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Path.h"
#include "Game/Const/ConstSkill.h"

#include <cerrno>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace AccountCliTemplateFileTestLocal {

namespace {

// Helpers that look at the store from two sides: Disk, WriteDisk, ReadDisk and Entries go straight
// to the files by POSIX and stream calls, while List and Find ask the store's records. A test can
// so change a file behind the store's back, or check that the records and the disk agree after an
// operation.
class AccountCliTemplateFileTest : public AccountCliTest {
protected:
    // The fault is cleared here too, so that a test which ends early cannot pass it on to the next
    // one, and before the base class tears down, so that file work there does not meet it.
    void TearDown() override {
        W9xFileInjectFault(nullptr);
        AccountCliTest::TearDown();
    }
    // The POSIX path of a type's folder joined with a relative path ('/' separated).
    static std::string Disk(uint32_t type, const std::string& relative = "") {
        char16_t folder[MAX_PATH];
        AccountCliTemplateGetFolderPath(type, ACCOUNT_TEMPLATE_STORE_LOCAL, folder);
        char posix[4096];
        EXPECT_TRUE(OsPathToPosix(folder, posix, sizeof(posix)));
        // Relative paths use '/' here, while template names in the store use a backslash:
        // "Sub/Deep/Inner.txt" on disk is the record "Sub\Deep\Inner". An empty relative path
        // gives the folder itself, without a trailing slash.
        return relative.empty() ? std::string(posix) : std::string(posix) + "/" + relative;
    }
    // Makes each parent in turn, then the path itself. For "/a/b" the loop tries "/" and "/a", and
    // the last call makes "/a/b". Results of mkdir are ignored because folders that already exist
    // are expected to fail.
    static void MakeDirs(const std::string& path) {
        for (size_t at = 1; at != std::string::npos; at = path.find('/', at + 1))
            mkdir(path.substr(0, at).c_str(), 0777);
        mkdir(path.c_str(), 0777);
    }
    // Goes round the store, so it creates no record and sends no message; a new file gets a record
    // by a later load. Binary mode keeps line breaks as given, and the temporary stream is closed
    // at the end of its statement, so the text can be read back at once.
    static void WriteDisk(uint32_t type, const std::string& relative, const std::string& text) {
        const std::string path = Disk(type, relative);
        MakeDirs(path.substr(0, path.rfind('/')));
        std::ofstream(path, std::ios::binary) << text;
    }
    // A missing file gives "(missing)" and an empty one gives "", so a test can tell a file that
    // was never made from one that was left without contents.
    static std::string ReadDisk(uint32_t type, const std::string& relative) {
        std::ifstream in(Disk(type, relative), std::ios::binary);
        if (!in)
            return "(missing)";
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Lists one level, files and folders alike. Skipping names that start with a dot removes "."
    // and "..", but a hidden file would not show up either. The set makes the order of readdir
    // irrelevant; a folder that cannot be opened gives an empty set.
    static std::set<std::string> Entries(uint32_t type, const std::string& relative = "") {
        std::set<std::string> out;
        if (DIR* dir = opendir(Disk(type, relative).c_str())) {
            while (dirent* e = readdir(dir))
                if (e->d_name[0] != '.')
                    out.insert(e->d_name);
            closedir(dir);
        }
        return out;
    }
    static std::vector<std::string> List(uint32_t type, const char16_t* filter, bool dirs = false) {
        std::vector<std::string> out;
        // The id is the cursor: it starts at 0, each successful call moves it to the next match,
        // and a false result ends the walk. Names come in the store's order, so callers that
        // expect several sort them first.
        uint32_t id = 0;
        while (dirs ? AccountCliTemplateDirNext(type, filter, &id) : AccountCliTemplateNext(type, filter, &id)) {
            const char16_t* name =
                dirs ? AccountCliTemplateDirGetPath(id) : Ctx()->templates.m_templateIdManager.GetRef(id)->name;
            out.emplace_back(name, name + StrLen(name));
        }
        return out;
    }
    // Returns the id of a live record, or 0 when there is none; the search starts at 1, so 0
    // cannot be a hit. The name is the full one with its folders, compared with letter case.
    static uint32_t Find(uint32_t type, const char* name) {
        for (uint32_t i = 1; i < Ctx()->templates.m_templateIdManager.m_refArray.Count(); ++i) {
            if (!Ctx()->templates.m_templateIdManager.Validate(i))
                continue;
            // Both template types share this one table, so the name alone is not enough.
            const AccountTemplateRecord* r = Ctx()->templates.m_templateIdManager.GetRef(i);
            if (r->type == type && std::string(r->name, r->name + StrLen(r->name)) == name)
                return i;
        }
        return 0;
    }
    static std::string Code(const AccountTemplateDataSkill& d) {
        char16_t code[ACCOUNT_TEMPLATE_CODE_CHARS];
        AccountCliTemplateEncodeSkill(&d, code);
        return std::string(code, code + StrLen(code));
    }
    // Makes a small template that differs by profession: all fields zero but the primary
    // profession and the first skill slot, which takes the lowest-numbered skill of that
    // profession with playerSkill 1. Tests can tell which template they got back from profPrimary
    // alone.
    static AccountTemplateDataSkill Build(uint32_t primary) {
        AccountTemplateDataSkill d = {};
        d.profPrimary = primary;
        for (uint32_t s = 1; s < SKILLS; ++s)
            if (ConstSkillGet(s)->profession == primary && ConstSkillGet(s)->playerSkill == 1) {
                d.skill[0] = s;
                break;
            }
        return d;
    }
};

// One long sequence in which the steps depend on each other: ids and file contents from earlier
// steps are used later, and each Take empties the message queue so that the next check sees just
// what came after it.
TEST_F(AccountCliTemplateFileTest, TheStoreThroughLoadSaveRenameDeleteAndUnload) {
    const std::string top = Code(Build(1));
    WriteDisk(0, "Top.txt", top + "\r\n");
    WriteDisk(0, "Sub/Deep/Inner.txt", Code(Build(2)));
    WriteDisk(0, "My.Build.txt", Code(Build(3)));
    WriteDisk(0, "notes.dat", "not a template");
    MakeDirs(Disk(0, "Empty"));

    // Load lists folders and ".txt" files without reading any file.
    AccountCliTemplateLoad(0);
    EXPECT_TRUE(AccountCliTemplateIsReady(0));
    EXPECT_FALSE(AccountCliTemplateIsReady(1));
    // A load sends one message for the whole type, not one for each template found.
    EXPECT_EQ((std::vector<UiMsgRecord>{Msg(UI_MSG_ACCOUNT_TEMPLATES_LOADED, 0)}), Take());
    // The filter names one folder, with a trailing backslash, and does not reach below it: the
    // empty filter gives the top level without Inner, and "Sub\Deep\" gives Inner alone.
    std::vector<std::string> all = List(0, u"Sub\\Deep\\"), topLevel = List(0, u"");
    std::sort(topLevel.begin(), topLevel.end());
    EXPECT_EQ((std::vector<std::string>{"MyBuild", "Top"}), topLevel);
    EXPECT_EQ((std::vector<std::string>{"Sub\\Deep\\Inner"}), all);
    std::vector<std::string> dirs = List(0, u"", true);
    std::sort(dirs.begin(), dirs.end());
    EXPECT_EQ((std::vector<std::string>{"Empty", "Sub"}), dirs);
    // Folders are reported with their path from the type's root and without the trailing backslash
    // that the filter needs.
    EXPECT_EQ((std::vector<std::string>{"Sub\\Deep"}), List(0, u"Sub\\", true));
    // A primary profession of 0 marks a record whose file has not been decoded yet.
    for (uint32_t id = 1; id < Ctx()->templates.m_templateIdManager.m_refArray.Count(); ++id)
        EXPECT_EQ(0u, Ctx()->templates.m_templateIdManager.GetRef(id)->data.skill.profPrimary) << "not read";
    EXPECT_EQ(std::u16string(u"Inner"), AccountCliTemplateGetName(Find(0, "Sub\\Deep\\Inner")));

    // "My.Build.txt" is listed as MyBuild, whose file does not exist.
    AccountTemplateDataSkill data;
    // A value that no check here expects, so a call that left the error unset would be noticed.
    uint32_t error = 99;
    EXPECT_FALSE(AccountCliTemplateGetSkill(Find(0, "MyBuild"), &data, &error));
    EXPECT_EQ(ACCOUNT_TEMPLATE_ERROR_FILE, error);
    const uint32_t topId = Find(0, "Top");
    // The first request reads and decodes the file. The data it fills in is saved again below,
    // which is why the new file is expected to hold the same code as Top.
    EXPECT_TRUE(AccountCliTemplateGetSkill(topId, &data, &error));
    EXPECT_EQ(ACCOUNT_TEMPLATE_ERROR_NONE, error);
    EXPECT_EQ(1u, data.profPrimary);

    // A save creates its folders; a save under another letter case updates the record
    // and rewrites the same file.
    EXPECT_TRUE(AccountCliTemplateSaveSkill(0, u"New\\Folder\\Build", &data, &error));
    const uint32_t newId = Find(0, "New\\Folder\\Build");
    ASSERT_NE(0u, newId);
    // The save writes the code alone: the line break that followed it in Top.txt is not carried
    // over.
    EXPECT_EQ(top, ReadDisk(0, "New/Folder/Build.txt"));
    const AccountTemplateDataSkill changed = Build(4);
    // The blanks are trimmed and "top" finds the record "Top", so the file keeps its old spelling.
    // The listing below would show a second "top.txt" on a file system that respects letter case.
    EXPECT_TRUE(AccountCliTemplateSaveSkill(0, u"  top ", &changed, &error));
    EXPECT_EQ(Code(changed), ReadDisk(0, "Top.txt"));
    EXPECT_EQ((std::set<std::string>{"Empty", "My.Build.txt", "New", "Sub", "Top.txt", "notes.dat"}), Entries(0));
    EXPECT_EQ((std::vector<UiMsgRecord>{Msg(UI_MSG_ACCOUNT_TEMPLATE_ADDED, newId),
                                        Msg(UI_MSG_ACCOUNT_TEMPLATE_CHANGED, topId)}),
              Take());

    // Renaming to the own name in another case fails and changes nothing.
    EXPECT_FALSE(AccountCliTemplateRename(topId, u"TOP", &error));
    EXPECT_EQ(ACCOUNT_TEMPLATE_ERROR_FILE, error);
    EXPECT_EQ(Code(changed), ReadDisk(0, "Top.txt"));
    EXPECT_TRUE(Take().empty());

    // A rename moves the file and gives the template a new id.
    EXPECT_TRUE(AccountCliTemplateRename(topId, u"Moved", &error));
    const uint32_t movedId = Find(0, "Moved");
    // The new record is added before the old one is removed, as the message order below shows, so
    // both exist for a moment and cannot share an id.
    EXPECT_NE(topId, movedId);
    EXPECT_EQ((std::vector<UiMsgRecord>{Msg(UI_MSG_ACCOUNT_TEMPLATE_ADDED, movedId),
                                        Msg(UI_MSG_ACCOUNT_TEMPLATE_REMOVED, topId)}),
              Take());
    EXPECT_EQ(Code(changed), ReadDisk(0, "Moved.txt"));
    EXPECT_EQ("(missing)", ReadDisk(0, "Top.txt"));

    // A file the program holds open cannot be deleted: the record stays.
    char16_t folder[MAX_PATH], path[MAX_PATH];
    AccountCliTemplateGetFolderPath(0, 0, folder);
    PathJoin(path, folder, u"Moved.txt", MAX_PATH);
    uint32_t fileError = 0;
    HFile held = FileOpen(path, FILE_OPEN_READ, &fileError);
    ASSERT_TRUE(held);
    EXPECT_FALSE(AccountCliTemplateDelete(movedId, &error));
    EXPECT_EQ(ACCOUNT_TEMPLATE_ERROR_FILE, error);
    EXPECT_EQ(movedId, Find(0, "Moved"));
    EXPECT_TRUE(Take().empty());
    // The path may stay in use for a while after the close, so the delete waits for it. The wait
    // is bounded at 5,000 rounds of at least a millisecond, about five seconds; after that the
    // delete is tried anyway and the test fails instead of hanging.
    HandleClose(held);
    // The file layer lets go of the path once its background read has run.
    for (int i = 0; i < 5000 && ExeFileIsPathOpen(path); ++i)
        usleep(1000);
    EXPECT_TRUE(AccountCliTemplateDelete(movedId, &error));
    EXPECT_EQ((std::vector<UiMsgRecord>{Msg(UI_MSG_ACCOUNT_TEMPLATE_REMOVED, movedId)}), Take());
    EXPECT_EQ("(missing)", ReadDisk(0, "Moved.txt"));

    // An equipment template of no items is never cached: every request reads the file.
    const AccountTemplateDataEquip empty = {};
    // Type 1 has not been loaded in this test, yet a save still creates its record.
    EXPECT_TRUE(AccountCliTemplateSaveEquip(0, u"Gear", &empty, &error));
    const uint32_t gearId = Find(1, "Gear");
    AccountTemplateDataEquip equip;
    EXPECT_TRUE(AccountCliTemplateGetEquip(gearId, &equip, &error));
    // The file is replaced without telling the store. A cached template would still be returned;
    // the error below proves that the second request went back to the disk.
    WriteDisk(1, "Gear.txt", "OQAAAAAAAAAAAAAA"); // a skill code
    EXPECT_FALSE(AccountCliTemplateGetEquip(gearId, &equip, &error));
    EXPECT_EQ(ACCOUNT_TEMPLATE_ERROR_CODE, error);
    // Drops the messages of the equipment save, so that the loop after the unload sees skill
    // templates alone.
    Take();

    // Unload announces every template of the type and forgets its folders.
    const std::set<uint32_t> skillIds = {Find(0, "Sub\\Deep\\Inner"), Find(0, "MyBuild"), newId};
    AccountCliTemplateUnload(0);
    // Collected into a set because the order of removal is not part of the check. The ids had to
    // be looked up before the unload, since Find returns 0 for them afterwards.
    std::set<uint32_t> removed;
    for (const UiMsgRecord& m : Take()) {
        EXPECT_EQ(UI_MSG_ACCOUNT_TEMPLATE_REMOVED, m.id);
        removed.insert(m.words[0]);
    }
    EXPECT_EQ(skillIds, removed);
    EXPECT_TRUE(List(0, u"").empty());
    EXPECT_TRUE(List(0, u"", true).empty());
    EXPECT_FALSE(AccountCliTemplateIsReady(0));
    // Unloading works by type: the equipment template keeps its record and its id.
    EXPECT_EQ(gearId, Find(1, "Gear"));
}

// A write that fails part-way, or a flush that fails, leaves no file, no record and no
// message; a template that was being replaced keeps its data and its file.
TEST_F(AccountCliTemplateFileTest, AFailedWriteChangesNothing) {
    const AccountTemplateDataSkill data = Build(5);
    uint32_t error = 99;
    // The two faults strike at different points, while the code is being written and when it is
    // flushed, and both have to end with the same clean state.
    for (W9xFileFaultOp op : {W9X_FAULT_WRITE, W9X_FAULT_FLUSH}) {
        const W9xFileFault fault = {op, 0, EIO, 3, false, "Broken"};
        W9xFileInjectFault(&fault);
        EXPECT_FALSE(AccountCliTemplateSaveSkill(0, u"Broken", &data, &error)) << op;
        W9xFileInjectFault(nullptr);
        EXPECT_EQ(ACCOUNT_TEMPLATE_ERROR_FILE, error);
        EXPECT_EQ("(missing)", ReadDisk(0, "Broken.txt"));
        EXPECT_EQ(0u, Find(0, "Broken"));
        EXPECT_TRUE(Take().empty());
    }
    ASSERT_TRUE(AccountCliTemplateSaveSkill(0, u"Kept", &data, &error));
    const uint32_t kept = Find(0, "Kept");
    // Removes the message for adding "Kept", so that the empty queue checked further down speaks
    // for the failed save alone.
    Take();
    const AccountTemplateDataSkill other = Build(6);
    const W9xFileFault fault = {W9X_FAULT_WRITE, 0, EIO, 1, false, "Kept"};
    W9xFileInjectFault(&fault);
    // Taken before the failing save, to have the file's contents from before to compare with those
    // after it.
    const std::string keptCode = ReadDisk(0, "Kept.txt");
    EXPECT_FALSE(AccountCliTemplateSaveSkill(0, u"Kept", &other, &error));
    W9xFileInjectFault(nullptr);
    EXPECT_EQ(Code(data), keptCode);
    EXPECT_EQ(keptCode, ReadDisk(0, "Kept.txt"));
    AccountTemplateDataSkill now;
    // Profession 5 and not 6 shows that the record did not take over the new data before the write
    // had succeeded.
    EXPECT_TRUE(AccountCliTemplateGetSkill(kept, &now, &error));
    EXPECT_EQ(5u, now.profPrimary);
    EXPECT_TRUE(Take().empty());
    // A rename whose write fails keeps the old template.
    const W9xFileFault renameFault = {W9X_FAULT_WRITE, 0, EIO, 2, false, "Renamed"};
    W9xFileInjectFault(&renameFault);
    // A rename writes a file under the new name, which is where the fault strikes; the old file
    // and record are given up after that write, so a failure leaves "Kept" with its id.
    EXPECT_FALSE(AccountCliTemplateRename(kept, u"Renamed", &error));
    W9xFileInjectFault(nullptr);
    EXPECT_EQ(ACCOUNT_TEMPLATE_ERROR_FILE, error);
    EXPECT_EQ(kept, Find(0, "Kept"));
    EXPECT_EQ("(missing)", ReadDisk(0, "Renamed.txt"));
}

// What a template file may hold: only its code counts, whatever follows it; only the
// first 4,096 bytes are read; anything else is CODE, and the record keeps no data.
TEST_F(AccountCliTemplateFileTest, FileContentsAreCheckedAsCodes) {
    const std::string valid = Code(Build(2));
    // The contents are std::string and not C strings, since the binary case begins with a zero
    // byte and needs its explicit length of 4.
    struct Case {
        const char* what;
        std::string content;
        uint32_t error;
    } const cases[] = {
        {"the code alone", valid, ACCOUNT_TEMPLATE_ERROR_NONE},
        {"a line break and more", valid + "\r\nnotes: my build\r\n", ACCOUNT_TEMPLATE_ERROR_NONE},
        {"a megabyte after the code", valid + " " + std::string(1 << 20, 'x'), ACCOUNT_TEMPLATE_ERROR_NONE},
        {"empty", "", ACCOUNT_TEMPLATE_ERROR_CODE},
        {"binary", std::string("\x00\xFF\xFE\x01", 4), ACCOUNT_TEMPLATE_ERROR_CODE},
        {"a byte-order mark first", "\xEF\xBB\xBF" + valid, ACCOUNT_TEMPLATE_ERROR_CODE},
        {"cut short", valid.substr(0, 3), ACCOUNT_TEMPLATE_ERROR_CODE},
        {"an equipment code", "PkJA", ACCOUNT_TEMPLATE_ERROR_CODE},
        {"letters past the read limit", std::string(5000, 'A'), ACCOUNT_TEMPLATE_ERROR_CODE},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Files of earlier cases stay in the folder, so each case needs a name of its own:
        // "Case0", "Case1" and so on.
        const std::string name = "Case" + std::to_string(n++);
        WriteDisk(0, name + ".txt", c.content);
        // The file was written past the store, so the type is unloaded and loaded again to give it
        // a record.
        AccountCliTemplateUnload(0);
        AccountCliTemplateLoad(0);
        const uint32_t id = Find(0, name.c_str());
        // Even a file with bad contents must be listed, as loading does not look inside; the error
        // comes with the request for its data.
        ASSERT_NE(0u, id) << c.what;
        AccountTemplateDataSkill data;
        uint32_t error = 99;
        EXPECT_EQ(c.error == ACCOUNT_TEMPLATE_ERROR_NONE, AccountCliTemplateGetSkill(id, &data, &error)) << c.what;
        EXPECT_EQ(c.error, error) << c.what;
        if (c.error != ACCOUNT_TEMPLATE_ERROR_NONE) {
            EXPECT_EQ(0u, Ctx()->templates.m_templateIdManager.GetRef(id)->data.skill.profPrimary) << c.what;
        }
    }
}

// Checks the cleaning by itself first, then through real saves, where the folder listing shows
// where the files ended up.
TEST_F(AccountCliTemplateFileTest, NamesAreCleanedAndStayInsideTheirFolder) {
    // Dots, control characters and characters such as '<' or '/' are dropped, outer blanks are
    // trimmed, and the backslash stays as the folder separator with empty parts removed. So
    // "..\..\..\etc\x" loses its dots, leaving three empty parts that vanish, and becomes "etc\x".
    // A name with nothing left is refused.
    struct Case {
        const char16_t* name;
        const char* cleaned; // null: an invalid name
    } const cases[] = {
        {u"  My Build  ", "My Build"},
        {u" ..hidden", "hidden"},
        {u"My.Build", "MyBuild"},
        {u"a<b>c:d|e?f*g\"h/i", "abcdefghi"},
        {u"Folder\\Build", "Folder\\Build"},
        {u"\tTab\x01Mid", "TabMid"},
        {u"\\Evil", "Evil"},
        {u"\\\\server\\share\\x", "server\\share\\x"},
        {u"a\\\\\\b\\", "a\\b"},
        {u"..\\..\\..\\etc\\x", "etc\\x"},
        {u"...", nullptr},
        {u"\\\\", nullptr},
        {u"   ", nullptr},
        {u"", nullptr},
    };
    for (const Case& c : cases) {
        char16_t out[ACCOUNT_TEMPLATE_NAME_CHARS];
        const bool ok = AccountCliTemplateCleanName(c.name, out, ACCOUNT_TEMPLATE_NAME_CHARS);
        EXPECT_EQ(c.cleaned != nullptr, ok) << std::string(c.name, c.name + StrLen(c.name));
        if (c.cleaned) {
            EXPECT_EQ(std::string(c.cleaned), std::string(out, out + StrLen(out)));
        }
    }
    // A name that is too long is cut, not refused: 300 characters go in and 259 come out.
    const std::u16string longName(300, u'x');
    char16_t out[ACCOUNT_TEMPLATE_NAME_CHARS];
    ASSERT_TRUE(AccountCliTemplateCleanName(longName.c_str(), out, ACCOUNT_TEMPLATE_NAME_CHARS));
    EXPECT_EQ(259u, StrLen(out));

    // Saved, such names land inside the type's folder.
    const AccountTemplateDataSkill data = Build(1);
    uint32_t error = 99;
    EXPECT_TRUE(AccountCliTemplateSaveSkill(0, u"\\Evil", &data, &error));
    EXPECT_TRUE(AccountCliTemplateSaveSkill(0, u"..\\..\\Up", &data, &error));
    // A folder name ending in a blank still names one file that reads back.
    ASSERT_TRUE(AccountCliTemplateSaveSkill(0, u"Spaced \\Name", &data, &error));
    AccountTemplateDataSkill back;
    // Wipes the data that the save left in the record, so the next request has to read the file
    // and really tests the path with the blank in it.
    Ctx()->templates.m_templateIdManager.GetRef(Find(0, "Spaced \\Name"))->data = {};
    EXPECT_TRUE(AccountCliTemplateGetSkill(Find(0, "Spaced \\Name"), &back, &error));
    EXPECT_EQ(0, memcmp(&back, &data, sizeof(back)));
    EXPECT_FALSE(AccountCliTemplateSaveSkill(0, u"\\\\", &data, &error));
    EXPECT_EQ(ACCOUNT_TEMPLATE_ERROR_NAME, error);
    const std::set<std::string> entries = Entries(0);
    EXPECT_TRUE(entries.count("Evil.txt") && entries.count("Up.txt")) << entries.size();
    // Evil.txt, Up.txt and the folder: the refused name left nothing behind.
    EXPECT_EQ(3u, entries.size()); // and the spaced folder
}

} // namespace

} // namespace AccountCliTemplateFileTestLocal
