// PlatRegistry: the file-backed registry (see PlatRegistry.h).
//
// Hive file (all numbers little-endian):
//   "QVRG", u32 version 1
//   key records, each: u8 1, u16 name count, names (u16 chars + UTF-16 units each),
//     u32 value count, values (u16 name chars + units, u32 type, u32 bytes + data)
//   end record: u8 2, u32 key count, u32 CRC-32 of every byte before this field.
// Every key is written with its full path, parents before children, so each record
// stands alone: a file cut short or damaged loads every record before the damage.
// Only a file whose end record matches is intact.
//
// Each call works on a fresh load of the file under the hive's lock: the trees are
// small and read rarely (install, start-up), and nothing cached can go stale when
// another process writes.
#include "Platform/Registry/PlatRegistry.h"

#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Log.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Keeps two trees of named keys with typed values, one for the user and one for the machine, each
// in its own file. A handle holds no tree node, only the hive, the path and the granted rights. A
// call therefore turns the handle into a KeyRef, opens a CHiveSession and walks the path again in
// the tree just loaded; if the key has gone since, the answer is PLAT_REG_ERROR_KEY_DELETED. Calls
// that change the tree hold the lock exclusively and store the result through Save, while readers
// share the lock. Node and Value pointers die with the session, so results are copied out before
// it ends.
struct PlatRegKey {
    uint32_t m_magic;
    int m_hive;                         // HIVE_USER or HIVE_MACHINE
    std::vector<std::u16string> m_path; // names from the hive root, as stored
    // Rights asked for at open or create. Later calls through the handle test these bits, not the
    // ones of the handle it was opened from.
    uint32_t m_access;
};

namespace {

constexpr uint32_t kKeyMagic = 0x4B524751;  // live key handles
constexpr uint32_t kFileMagic = 0x47525651; // "QVRG"
constexpr uint32_t kFileVersion = 1;
constexpr uint8_t kRecordKey = 1;
constexpr uint8_t kRecordEnd = 2;
// Both name limits fit the u16 length that PutName writes.
constexpr unsigned kMaxKeyNameChars = 255;
constexpr unsigned kMaxValueNameChars = 16383;
// Levels below the hive root. The limit also bounds the recursion of SerializeNode, and it fits
// the u16 name count of a key record.
constexpr unsigned kMaxDepth = 512;
// ReadWholeFile stops once it holds this much. A longer file is cut there, so its end record is
// not reached.
constexpr size_t kMaxFileBytes = 256u << 20;
// Rights that change a key or its values.
constexpr uint32_t kWriteRights = PLAT_KEY_SET_VALUE | PLAT_KEY_CREATE_SUB_KEY | 0x10000 | 0x40000 | 0x80000;

enum { HIVE_USER = 0, HIVE_MACHINE = 1 };

std::atomic<bool> s_machineReadOnly{false};

// ---- the tree -------------------------------------------------------------------------

struct Value {
    std::u16string name;
    uint32_t type = PLAT_REG_NONE;
    std::vector<uint8_t> data;
};

// Children are held by pointer, so a Node* stays valid while siblings are added. Values are held
// directly, so a Value* does not survive a change to the values vector.
struct Node {
    std::u16string name;
    std::vector<Value> values;
    std::vector<std::unique_ptr<Node>> children;
};

// Folds ASCII letters only: 'A' (65) becomes 'a' (97), while accented letters keep their case and
// so count as different names. Names are compared with this but stored as first given.
char16_t Fold(char16_t ch) {
    return ch >= u'A' && ch <= u'Z' ? (char16_t)(ch + 32) : ch;
}

bool SameName(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Fold(a[i]) != Fold(b[i]))
            return false;
    return true;
}

Node* FindChild(const Node* node, const std::u16string& name) {
    for (const std::unique_ptr<Node>& child : node->children)
        if (SameName(child->name, name))
            return child.get();
    return nullptr;
}

// Does not look for an existing child of that name. Callers try FindChild first, as a second child
// with the same name would never be found behind the first.
Node* AddChild(Node* node, const std::u16string& name) {
    node->children.push_back(std::make_unique<Node>());
    node->children.back()->name = name;
    return node->children.back().get();
}

Value* FindValue(Node* node, const std::u16string& name) {
    for (Value& value : node->values)
        if (SameName(value.name, name))
            return &value;
    return nullptr;
}

// A null path and an empty one both give the starting node, which is how a hive root and an empty
// sub-key resolve. Null comes back as soon as one name is missing.
Node* Walk(Node* node, const std::vector<std::u16string>* path) {
    if (!path)
        return node;
    for (const std::u16string& name : *path) {
        node = FindChild(node, name);
        if (!node)
            return nullptr;
    }
    return node;
}

// A backslash is refused because it separates names in a sub-key argument, so a key holding one
// could not be opened by name.
bool ValidKeyName(const std::u16string& name) {
    return !name.empty() && name.size() <= kMaxKeyNameChars && name.find(u'\\') == std::u16string::npos &&
           name.find(u'\0') == std::u16string::npos;
}

// Looser than the rule for keys: a value name may be empty and may hold backslashes, since it is
// never split as a path.
bool ValidValueName(const std::u16string& name) {
    return name.size() <= kMaxValueNameChars && name.find(u'\0') == std::u16string::npos;
}

// A sub-key argument into names; false for a name that is too long or too deep a path.
bool SplitSubKey(const char16_t* subKey, std::vector<std::u16string>* names) {
    names->clear();
    if (!subKey)
        return true;
    std::u16string name;
    // Runs through the terminator so that the last name is stored like the others. Empty names are
    // dropped, so a leading, doubled or trailing backslash does no harm: "\A\\B\" gives A and B.
    // The depth is left to the callers, who add the depth of the handle they start from.
    for (const char16_t* p = subKey;; ++p) {
        if (*p == u'\\' || !*p) {
            if (!name.empty())
                names->push_back(name);
            if (name.size() > kMaxKeyNameChars)
                return false;
            name.clear();
            if (!*p)
                break;
        } else {
            name.push_back(*p);
        }
    }
    return true;
}

// ---- the file -------------------------------------------------------------------------

void PutU8(std::vector<uint8_t>* out, uint8_t v) {
    out->push_back(v);
}
void PutU16(std::vector<uint8_t>* out, uint16_t v) {
    out->push_back((uint8_t)v);
    out->push_back((uint8_t)(v >> 8));
}
// Lowest byte first, whatever the machine's own order: kFileMagic 0x47525651 goes out as 51 56 52
// 47, which reads as QVRG in the file.
void PutU32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out->push_back((uint8_t)(v >> (8 * i)));
}
void PutName(std::vector<uint8_t>* out, const std::u16string& name) {
    PutU16(out, (uint16_t)name.size());
    for (char16_t ch : name)
        PutU16(out, ch);
}

// Writes the node, then its children in their stored order, so a reload gives the same order and
// PlatRegEnumKey keeps its indexes. The one path vector is shared by the whole recursion: it must
// name this node on entry and is back to that on return.
void SerializeNode(std::vector<uint8_t>* out, const Node* node, std::vector<std::u16string>* path, uint32_t* keys) {
    PutU8(out, kRecordKey);
    PutU16(out, (uint16_t)path->size());
    for (const std::u16string& name : *path)
        PutName(out, name);
    PutU32(out, (uint32_t)node->values.size());
    for (const Value& value : node->values) {
        PutName(out, value.name);
        PutU32(out, value.type);
        PutU32(out, (uint32_t)value.data.size());
        out->insert(out->end(), value.data.begin(), value.data.end());
    }
    ++*keys;
    for (const std::unique_ptr<Node>& child : node->children) {
        path->push_back(child->name);
        SerializeNode(out, child.get(), path, keys);
        path->pop_back();
    }
}

std::vector<uint8_t> Serialize(const Node* root) {
    std::vector<uint8_t> out;
    PutU32(&out, kFileMagic);
    PutU32(&out, kFileVersion);
    std::vector<std::u16string> path;
    uint32_t keys = 0;
    SerializeNode(&out, root, &path, &keys);
    PutU8(&out, kRecordEnd);
    PutU32(&out, keys);
    // The sum is taken before its own four bytes are appended. The smallest hive, a root without
    // values, has 8 bytes of header, 7 of key record and 5 of end record before the sum, so the
    // CRC covers 20 bytes and the file has 24.
    PutU32(&out, CrcCompute(0, out.data(), (uint32_t)out.size()));
    return out;
}

// Reads within [m_at, m_end) only; every getter fails once the bytes run out.
struct Reader {
    const uint8_t* m_start;
    const uint8_t* m_at;
    const uint8_t* m_end;

    size_t Left() const { return (size_t)(m_end - m_at); }
    bool U8(uint8_t* v) {
        if (Left() < 1)
            return false;
        *v = *m_at++;
        return true;
    }
    bool U16(uint16_t* v) {
        if (Left() < 2)
            return false;
        *v = (uint16_t)(m_at[0] | m_at[1] << 8);
        m_at += 2;
        return true;
    }
    bool U32(uint32_t* v) {
        if (Left() < 4)
            return false;
        *v = (uint32_t)m_at[0] | (uint32_t)m_at[1] << 8 | (uint32_t)m_at[2] << 16 | (uint32_t)m_at[3] << 24;
        m_at += 4;
        return true;
    }
    bool Name(std::u16string* name) {
        uint16_t chars;
        // The length is checked against what is left before the string is resized: a name of 3
        // units needs 6 more bytes.
        if (!U16(&chars) || Left() < 2u * chars)
            return false;
        name->resize(chars);
        for (uint16_t i = 0; i < chars; ++i)
            (*name)[i] = (char16_t)(m_at[2 * i] | m_at[2 * i + 1] << 8);
        m_at += 2u * chars;
        return true;
    }
};

// One key record, read whole before anything is applied.
bool ReadKeyRecord(Reader* reader, std::vector<std::u16string>* path, std::vector<Value>* values) {
    uint16_t depth;
    if (!reader->U16(&depth) || depth > kMaxDepth)
        return false;
    path->assign(depth, std::u16string());
    for (std::u16string& name : *path)
        if (!reader->Name(&name) || !ValidKeyName(name))
            return false;
    uint32_t count;
    if (!reader->U32(&count))
        return false;
    values->clear();
    // The stored count is not used to reserve memory. Each value has to show its bytes first, so a
    // wildly large count ends at the first one that is not there.
    for (uint32_t i = 0; i < count; ++i) {
        Value value;
        uint32_t bytes;
        if (!reader->Name(&value.name) || !ValidValueName(value.name) || !reader->U32(&value.type) ||
            !reader->U32(&bytes) || reader->Left() < bytes)
            return false;
        value.data.assign(reader->m_at, reader->m_at + bytes);
        reader->m_at += bytes;
        values->push_back(std::move(value));
    }
    return true;
}

// Creates parents that are absent, so a record does not depend on earlier ones. If a value name
// occurs twice for a key the later one wins, but both add to valueCount. The values are moved
// from, and ReadKeyRecord clears the vector before its next use.
void ApplyKeyRecord(Node* root, const std::vector<std::u16string>& path, std::vector<Value>* values,
                    unsigned* valueCount) {
    Node* node = root;
    for (const std::u16string& name : path) {
        Node* child = FindChild(node, name);
        node = child ? child : AddChild(node, name);
    }
    for (Value& value : *values) {
        if (Value* old = FindValue(node, value.name))
            *old = std::move(value);
        else
            node->values.push_back(std::move(value));
        ++*valueCount;
    }
}

// Loads what the bytes hold into root (which starts empty); true when intact.
bool Parse(const uint8_t* data, size_t bytes, Node* root, unsigned* keyCount, unsigned* valueCount) {
    *keyCount = 0;
    *valueCount = 0;
    if (!data || !bytes)
        return false;
    Reader reader{data, data, data + bytes};
    uint32_t magic, version;
    if (!reader.U32(&magic) || magic != kFileMagic || !reader.U32(&version) || version != kFileVersion)
        return false;
    std::vector<std::u16string> path;
    std::vector<Value> values;
    for (;;) {
        uint8_t kind;
        // Running out of bytes here means that no end record was met, so the file is not intact
        // even if every key record was whole. The keys applied so far stay in root.
        if (!reader.U8(&kind))
            return false;
        if (kind == kRecordKey) {
            if (!ReadKeyRecord(&reader, &path, &values))
                return false;
            ApplyKeyRecord(root, path, &values, valueCount);
            ++*keyCount;
            continue;
        }
        uint32_t keys, crc;
        // The reader stands just behind the kind byte, and the 4 steps over the key count, which
        // the sum also covers. In the 24-byte hive of a bare root that is 16 + 4 = 20.
        size_t crcOffset = (size_t)(reader.m_at - reader.m_start) + 4;
        // Nothing may follow the end record, and its count must equal the key records read. Any
        // other kind byte also ends the load as damaged, since the length of an unknown record
        // cannot be told.
        return kind == kRecordEnd && reader.U32(&keys) && reader.U32(&crc) && !reader.Left() && keys == *keyCount &&
               crc == CrcCompute(0, data, (uint32_t)crcOffset);
    }
}

// ---- the hive files and their lock ------------------------------------------------------

bool HiveFolder(char* dst, unsigned dstBytes) {
    char fallback[4096];
    const char* data = getenv("XDG_DATA_HOME");
    const char* home = getenv("HOME");
    if (data && *data)
        snprintf(fallback, sizeof(fallback), "%s/Veldrun/Registry", data);
    else
        snprintf(fallback, sizeof(fallback), "%s/.local/share/Veldrun/Registry", home && *home ? home : "/root");
    return OsPathGetMachineFolder("Registry", fallback, dst, dstBytes);
}

const char* HiveName(int hive) {
    return hive == HIVE_MACHINE ? "machine" : "user";
}

bool HiveFile(int hive, const char* suffix, std::string* path) {
    char folder[4096];
    if (!HiveFolder(folder, sizeof(folder)))
        return false;
    *path = std::string(folder) + "/" + HiveName(hive) + suffix;
    return true;
}

// The switch and the environment can each turn read-only on, and neither can turn the other off.
// The variable is read on each call while the switch is off, and only its first character counts,
// so "10" works like "1".
bool MachineReadOnly() {
    if (s_machineReadOnly.load())
        return true;
    const char* env = getenv("QV_REGISTRY_MACHINE_READONLY");
    return env && env[0] == '1';
}

// A file that does not exist is a success with no bytes and missing set, which lets a new hive
// start empty. Any other failure to open or read gives false, so an unreadable hive is not
// mistaken for an empty one and then overwritten.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, bool* missing) {
    bytes->clear();
    *missing = false;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *missing = errno == ENOENT;
        return *missing;
    }
    uint8_t buffer[65536];
    bool ok = true;
    while (bytes->size() < kMaxFileBytes) {
        ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        bytes->insert(bytes->end(), buffer, buffer + n);
    }
    close(fd);
    return ok;
}

// write may take only part of the data, so the loop goes on from where it stopped. A signal before
// any byte was written is retried.
bool WriteAll(int fd, const uint8_t* data, size_t bytes) {
    while (bytes) {
        ssize_t n = write(fd, data, bytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        bytes -= (size_t)n;
    }
    return true;
}

// One hive loaded under its lock for the length of a call.
class CHiveSession {
public:
    CHiveSession(int hive, bool exclusive) : m_hive(hive) {
        if (!HiveFile(hive, ".lock", &m_lockPath) || !HiveFile(hive, ".reg", &m_filePath))
            return;
        // The lock sits on a file of its own because Save replaces the hive by rename. A lock on
        // the hive file would stay with the old one, and the next caller would lock the new one at
        // once.
        m_lockFd = open(m_lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, OS_PATH_MODE_DATA);
        if (m_lockFd < 0)
            return;
        int rc;
        do
            rc = flock(m_lockFd, exclusive ? LOCK_EX : LOCK_SH);
        while (rc < 0 && errno == EINTR);
        if (rc < 0)
            return;
        std::vector<uint8_t> bytes;
        bool missing = false;
        if (!ReadWholeFile(m_filePath, &bytes, &missing)) {
            LogMsgAnsi(LOG_ERROR, "Registry: the %s hive could not be read", HiveName(hive));
            return;
        }
        // Set before parsing, so a damaged hive can still be used with the keys that were read.
        // Ready is false only when the paths, the lock or the reading failed.
        m_ready = true;
        if (missing)
            return;
        unsigned keys, values;
        if (!Parse(bytes.data(), bytes.size(), &m_root, &keys, &values)) {
            m_damaged = true;
            LogMsgAnsi(LOG_ERROR, "Registry: the %s hive is damaged; %u keys and %u values were read", HiveName(hive),
                       keys, values);
        }
    }
    ~CHiveSession() {
        if (m_lockFd >= 0)
            close(m_lockFd); // releases the flock
    }
    CHiveSession(const CHiveSession&) = delete;
    CHiveSession& operator=(const CHiveSession&) = delete;

    bool Ready() const { return m_ready; }
    Node* Root() { return &m_root; }

    // Writes the tree to a temporary file, flushes it and renames it over the hive.
    int32_t Save() {
        std::vector<uint8_t> bytes = Serialize(&m_root);
        std::string temp = m_filePath + ".tmp";
        int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, OS_PATH_MODE_DATA);
        if (fd < 0)
            return PLAT_REG_ERROR_WRITE_FAULT;
        // The data must be on disk before the rename. Otherwise a crash could leave the hive's
        // name on a file whose content never arrived.
        bool ok = WriteAll(fd, bytes.data(), bytes.size()) && fsync(fd) == 0;
        // close stands first so that it runs even when writing failed. Its own error counts as a
        // failed write.
        ok = close(fd) == 0 && ok;
        if (ok && m_damaged) {
            // The damaged file may still hold what could not be read: keep it.
            std::string kept = m_filePath + ".damaged";
            // link does not replace an existing name, so an earlier kept copy has to go first. The
            // hive keeps its own name until the rename, and a failed link is logged without
            // stopping the save.
            unlink(kept.c_str());
            if (link(m_filePath.c_str(), kept.c_str()) != 0)
                LogMsgAnsi(LOG_ERROR, "Registry: the damaged %s hive could not be kept", HiveName(m_hive));
        }
        if (!ok || rename(temp.c_str(), m_filePath.c_str()) != 0) {
            unlink(temp.c_str());
            LogMsgAnsi(LOG_ERROR, "Registry: the %s hive could not be written", HiveName(m_hive));
            return PLAT_REG_ERROR_WRITE_FAULT;
        }
        m_damaged = false;
        std::string folder = m_filePath.substr(0, m_filePath.rfind('/'));
        // Flushing the folder makes the rename itself last through a crash. Errors are ignored
        // because the new hive is already in place.
        int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd >= 0) {
            fsync(dirFd);
            close(dirFd);
        }
        return PLAT_REG_SUCCESS;
    }

private:
    int m_hive;
    std::string m_lockPath;
    std::string m_filePath;
    int m_lockFd = -1;
    bool m_ready = false;
    bool m_damaged = false;
    Node m_root;
};

// ---- key handles ------------------------------------------------------------------------

struct KeyRef {
    int hive;
    const std::vector<std::u16string>* path; // null for a hive root
    uint32_t access;

    size_t Depth() const { return path ? path->size() : 0; }
};

// The two roots are recognised by value before anything is read through the pointer. They carry
// full access and a null path, and need no handle from MakeKey.
bool Resolve(PlatHKey key, KeyRef* ref) {
    if (key == PLAT_HKEY_CURRENT_USER || key == PLAT_HKEY_LOCAL_MACHINE) {
        ref->hive = key == PLAT_HKEY_LOCAL_MACHINE ? HIVE_MACHINE : HIVE_USER;
        ref->path = nullptr;
        ref->access = PLAT_KEY_ALL_ACCESS;
        return true;
    }
    if (!key || key->m_magic != kKeyMagic)
        return false;
    ref->hive = key->m_hive;
    ref->path = &key->m_path;
    ref->access = key->m_access;
    return true;
}

// Refuses only rights that write, and only on the machine hive. The user hive is never refused
// here, nor is a handle for reading alone.
bool Denied(const KeyRef& ref, uint32_t rights) {
    return ref.hive == HIVE_MACHINE && (rights & kWriteRights) && MachineReadOnly();
}

// Every name must exist below baseNode, as the result of FindChild is used unchecked; callers have
// walked or created the path first. The new handle copies the base path, so it does not depend on
// the base handle. The caller frees it with PlatRegCloseKey.
PlatHKey MakeKey(const KeyRef& base, Node* baseNode, const std::vector<std::u16string>& names, uint32_t access) {
    PlatRegKey* key = new PlatRegKey;
    key->m_magic = kKeyMagic;
    key->m_hive = base.hive;
    if (base.path)
        key->m_path = *base.path;
    Node* node = baseNode;
    for (const std::u16string& name : names) {
        node = FindChild(node, name);
        key->m_path.push_back(node->name); // the stored case
    }
    key->m_access = access;
    return key;
}

} // namespace

int32_t PlatRegOpenKey(PlatHKey key, const char16_t* subKey, uint32_t access, PlatHKey* result) {
    if (!result)
        return PLAT_REG_ERROR_INVALID_PARAMETER;
    *result = nullptr;
    KeyRef ref;
    if (!Resolve(key, &ref))
        return PLAT_REG_ERROR_INVALID_HANDLE;
    std::vector<std::u16string> names;
    if (!SplitSubKey(subKey, &names) || ref.Depth() + names.size() > kMaxDepth)
        return PLAT_REG_ERROR_INVALID_PARAMETER;
    CHiveSession session(ref.hive, false);
    if (!session.Ready())
        return PLAT_REG_ERROR_ACCESS_DENIED;
    Node* base = Walk(session.Root(), ref.path);
    if (!base)
        return PLAT_REG_ERROR_KEY_DELETED;
    if (!Walk(base, &names))
        return PLAT_REG_ERROR_FILE_NOT_FOUND;
    // Tested after the walk, so a missing key is reported as not found even when the rights would
    // have been refused.
    if (Denied(ref, access))
        return PLAT_REG_ERROR_ACCESS_DENIED;
    *result = MakeKey(ref, base, names, access);
    return PLAT_REG_SUCCESS;
}

int32_t PlatRegCreateKey(PlatHKey key, const char16_t* subKey, uint32_t access, PlatHKey* result,
                         uint32_t* disposition) {
    if (!result)
        return PLAT_REG_ERROR_INVALID_PARAMETER;
    *result = nullptr;
    KeyRef ref;
    if (!Resolve(key, &ref))
        return PLAT_REG_ERROR_INVALID_HANDLE;
    std::vector<std::u16string> names;
    if (!SplitSubKey(subKey, &names) || ref.Depth() + names.size() > kMaxDepth)
        return PLAT_REG_ERROR_INVALID_PARAMETER;
    // Refuses a write handle to a read-only hive before the lock is taken, whether or not the key
    // exists. An existing key can still be opened for reading through this call.
    if (Denied(ref, access))
        return PLAT_REG_ERROR_ACCESS_DENIED;
    CHiveSession session(ref.hive, true);
    if (!session.Ready())
        return PLAT_REG_ERROR_ACCESS_DENIED;
    Node* base = Walk(session.Root(), ref.path);
    if (!base)
        return PLAT_REG_ERROR_KEY_DELETED;
    bool created = false;
    Node* node = base;
    // Makes every missing level on the way: for "A\B\C" with only A present, B and C are added and
    // stored by one Save. A refusal comes at the first missing level, before anything has been
    // added.
    for (const std::u16string& name : names) {
        Node* child = FindChild(node, name);
        if (!child) {
            // Making a key is a change to its parent: it needs the right and a
            // writable hive.
            if (!(ref.access & PLAT_KEY_CREATE_SUB_KEY) || Denied(ref, PLAT_KEY_CREATE_SUB_KEY))
                return PLAT_REG_ERROR_ACCESS_DENIED;
            child = AddChild(node, name);
            created = true;
        }
        node = child;
    }
    // When all the names existed, the file is not written at all.
    if (created) {
        int32_t saved = session.Save();
        if (saved != PLAT_REG_SUCCESS)
            return saved;
    }
    if (disposition)
        *disposition = created ? PLAT_REG_CREATED_NEW_KEY : PLAT_REG_OPENED_EXISTING_KEY;
    *result = MakeKey(ref, base, names, access);
    return PLAT_REG_SUCCESS;
}

// Closing a root succeeds and does nothing, so callers need not tell roots from handles of their
// own.
int32_t PlatRegCloseKey(PlatHKey key) {
    if (key == PLAT_HKEY_CURRENT_USER || key == PLAT_HKEY_LOCAL_MACHINE)
        return PLAT_REG_SUCCESS;
    if (!key || key->m_magic != kKeyMagic)
        return PLAT_REG_ERROR_INVALID_HANDLE;
    key->m_magic = 0;
    delete key;
    return PLAT_REG_SUCCESS;
}

// Removes one key with its values, but not a key that has sub-keys; those must be deleted first.
// Handles still open on it then get PLAT_REG_ERROR_KEY_DELETED, unless a key is made again at the
// same path, which they would then reach.
int32_t PlatRegDeleteKey(PlatHKey key, const char16_t* subKey) {
    KeyRef ref;
    if (!Resolve(key, &ref))
        return PLAT_REG_ERROR_INVALID_HANDLE;
    std::vector<std::u16string> names;
    // Without a name the call would mean the handle's own key, which has no parent within reach
    // here and could be a hive root.
    if (!SplitSubKey(subKey, &names) || names.empty())
        return PLAT_REG_ERROR_INVALID_PARAMETER;
    if (Denied(ref, kWriteRights))
        return PLAT_REG_ERROR_ACCESS_DENIED;
    CHiveSession session(ref.hive, true);
    if (!session.Ready())
        return PLAT_REG_ERROR_ACCESS_DENIED;
    Node* base = Walk(session.Root(), ref.path);
    if (!base)
        return PLAT_REG_ERROR_KEY_DELETED;
    // The parent is needed because it owns the node: for "A\B" the walk goes to A, and B is then
    // looked up among its children.
    std::vector<std::u16string> parentNames(names.begin(), names.end() - 1);
    Node* parent = Walk(base, &parentNames);
    Node* target = parent ? FindChild(parent, names.back()) : nullptr;
    if (!target)
        return PLAT_REG_ERROR_FILE_NOT_FOUND;
    if (!target->children.empty())
        return PLAT_REG_ERROR_ACCESS_DENIED;
    for (size_t i = 0; i < parent->children.size(); ++i) {
        if (parent->children[i].get() == target) {
            parent->children.erase(parent->children.begin() + (ptrdiff_t)i);
            break;
        }
    }
    return session.Save();
}

int32_t PlatRegDeleteValue(PlatHKey key, const char16_t* name) {
    KeyRef ref;
    if (!Resolve(key, &ref))
        return PLAT_REG_ERROR_INVALID_HANDLE;
    if (!(ref.access & PLAT_KEY_SET_VALUE) || Denied(ref, PLAT_KEY_SET_VALUE))
        return PLAT_REG_ERROR_ACCESS_DENIED;
    std::u16string valueName = name ? name : u"";
    CHiveSession session(ref.hive, true);
    if (!session.Ready())
        return PLAT_REG_ERROR_ACCESS_DENIED;
    Node* node = Walk(session.Root(), ref.path);
    if (!node)
        return PLAT_REG_ERROR_KEY_DELETED;
    for (size_t i = 0; i < node->values.size(); ++i) {
        if (SameName(node->values[i].name, valueName)) {
            node->values.erase(node->values.begin() + (ptrdiff_t)i);
            return session.Save();
        }
    }
    return PLAT_REG_ERROR_FILE_NOT_FOUND;
}

// With null data and a bytes pointer it reports the size alone. If the buffer is too small nothing
// is copied and the needed size is returned: a 10-byte value with room for 4 sets bytes to 10 and
// gives PLAT_REG_ERROR_MORE_DATA. The type is filled in even then.
int32_t PlatRegQueryValue(PlatHKey key, const char16_t* name, uint32_t* type, void* data, uint32_t* bytes) {
    KeyRef ref;
    if (!Resolve(key, &ref))
        return PLAT_REG_ERROR_INVALID_HANDLE;
    if (data && !bytes)
        return PLAT_REG_ERROR_INVALID_PARAMETER;
    if (!(ref.access & PLAT_KEY_QUERY_VALUE))
        return PLAT_REG_ERROR_ACCESS_DENIED;
    std::u16string valueName = name ? name : u"";
    CHiveSession session(ref.hive, false);
    if (!session.Ready())
        return PLAT_REG_ERROR_ACCESS_DENIED;
    Node* node = Walk(session.Root(), ref.path);
    if (!node)
        return PLAT_REG_ERROR_KEY_DELETED;
    Value* value = FindValue(node, valueName);
    if (!value)
        return PLAT_REG_ERROR_FILE_NOT_FOUND;
    if (type)
        *type = value->type;
    uint32_t size = (uint32_t)value->data.size();
    if (!bytes)
        return PLAT_REG_SUCCESS;
    if (data && *bytes < size) {
        *bytes = size;
        return PLAT_REG_ERROR_MORE_DATA;
    }
    if (data && size)
        memcpy(data, value->data.data(), size);
    *bytes = size;
    return PLAT_REG_SUCCESS;
}

int32_t PlatRegSetValue(PlatHKey key, const char16_t* name, uint32_t type, const void* data, uint32_t bytes) {
    KeyRef ref;
    if (!Resolve(key, &ref))
        return PLAT_REG_ERROR_INVALID_HANDLE;
    if (!data && bytes)
        return PLAT_REG_ERROR_INVALID_PARAMETER;
    std::u16string valueName = name ? name : u"";
    if (!ValidValueName(valueName))
        return PLAT_REG_ERROR_INVALID_PARAMETER;
    if (!(ref.access & PLAT_KEY_SET_VALUE) || Denied(ref, PLAT_KEY_SET_VALUE))
        return PLAT_REG_ERROR_ACCESS_DENIED;
    CHiveSession session(ref.hive, true);
    if (!session.Ready())
        return PLAT_REG_ERROR_ACCESS_DENIED;
    Node* node = Walk(session.Root(), ref.path);
    if (!node)
        return PLAT_REG_ERROR_KEY_DELETED;
    Value* value = FindValue(node, valueName);
    // A new value takes the name as given. An existing one keeps its stored spelling, and only its
    // type and data are replaced.
    if (!value) {
        node->values.emplace_back();
        value = &node->values.back();
        value->name = valueName;
    }
    value->type = type;
    value->data.assign((const uint8_t*)data, (const uint8_t*)data + bytes);
    return session.Save();
}

// The index follows the stored order and each call loads the hive again. Deleting the key at index
// 0 moves the next one to 0, so a loop that deletes should not step forward after each deletion.
int32_t PlatRegEnumKey(PlatHKey key, uint32_t index, char16_t* name, uint32_t* nameChars) {
    KeyRef ref;
    if (!Resolve(key, &ref))
        return PLAT_REG_ERROR_INVALID_HANDLE;
    if (!name || !nameChars)
        return PLAT_REG_ERROR_INVALID_PARAMETER;
    if (!(ref.access & PLAT_KEY_ENUMERATE_SUB_KEYS))
        return PLAT_REG_ERROR_ACCESS_DENIED;
    CHiveSession session(ref.hive, false);
    if (!session.Ready())
        return PLAT_REG_ERROR_ACCESS_DENIED;
    Node* node = Walk(session.Root(), ref.path);
    if (!node)
        return PLAT_REG_ERROR_KEY_DELETED;
    if (index >= node->children.size())
        return PLAT_REG_ERROR_NO_MORE_ITEMS;
    const std::u16string& found = node->children[index]->name;
    // On entry nameChars counts the terminator, on return it does not. "Run" needs room for 4 and
    // reports 3; with room for 3 it also reports 3, so the caller must add one before trying
    // again.
    if (found.size() + 1 > *nameChars) {
        *nameChars = (uint32_t)found.size();
        return PLAT_REG_ERROR_MORE_DATA;
    }
    memcpy(name, found.c_str(), (found.size() + 1) * sizeof(char16_t));
    *nameChars = (uint32_t)found.size();
    return PLAT_REG_SUCCESS;
}

void PlatRegSetMachineReadOnly(bool readOnly) {
    s_machineReadOnly.store(readOnly);
}

bool PlatRegIsMachineReadOnly() {
    return MachineReadOnly();
}

// On failure dst is an empty text, provided it has any room. A path that does not fit with its
// terminator is refused, not cut.
bool PlatRegGetHivePath(PlatHKey root, char* dst, unsigned dstBytes) {
    std::string path;
    if (dstBytes)
        dst[0] = 0;
    if ((root != PLAT_HKEY_CURRENT_USER && root != PLAT_HKEY_LOCAL_MACHINE) ||
        !HiveFile(root == PLAT_HKEY_LOCAL_MACHINE ? HIVE_MACHINE : HIVE_USER, ".reg", &path) ||
        path.size() + 1 > dstBytes)
        return false;
    memcpy(dst, path.c_str(), path.size() + 1);
    return true;
}

// Checks bytes in memory with the loader the calls use, touching neither file nor lock. The counts
// are also set for a damaged hive and then tell how much was read before the damage.
bool PlatRegParseHive(const void* data, size_t bytes, unsigned* keys, unsigned* values) {
    static const uint8_t s_none = 0;
    Node root;
    unsigned keyCount = 0, valueCount = 0;
    bool intact = Parse(data ? (const uint8_t*)data : &s_none, data ? bytes : 0, &root, &keyCount, &valueCount);
    if (keys)
        *keys = keyCount;
    if (values)
        *values = valueCount;
    return intact;
}
