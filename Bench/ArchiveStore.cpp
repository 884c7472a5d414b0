// The data archive as a store of many small files, side by side with LMDB and with
// SQLite (one BLOB table, WAL journal, synchronous=FULL so that a commit is as durable
// as a completed publication). Each store gets the same files (1 to 64 KiB, ids 1..N:
// the odd ones random bytes, the even ones slices of real files, a licence text and an
// executable, which compress), written in batches with one durable commit per batch
// (for the archive: automatic publication held back during the batch, then one
// publication; the writer hands over the next batch while that publication flushes, as
// the game's writers do, and waits for it before the next batch's publication starts, so
// each commit is on the disk before the next one begins). Each figure is the median of
// its repetitions.
//
// Like is compared with like, in two pairings, each row naming its own:
//  - compressed: the archive stores the files as the game does, compressed where that
//    saves space (its compression threads on); LMDB and SQLite store the very same
//    bytes ("LmdbPacked", "SqlitePacked"), compressed by the same encoder on the
//    writing thread inside their timing, and their readers decompress them as ours does;
//  - raw: the archive stores every file as it is (the raw write flag, "ArchiveRaw")
//    beside LMDB and SQLite storing the files as they are.
//
// Measured: writing every file; random reads warm (the store open, the same files read
// again with their pages cached; of every file, and of the incompressible ones alone,
// where the archive's read path meets LMDB's without a decompression) and cold (the files' cached pages dropped with
// posix_fadvise first, the store opened again inside the timing); opening a store and
// reading its first file, pages cached; a full check of every stored byte from a cold
// cache (the archive's repair scan with CRC checks, against SQLite's integrity_check
// and a cursor walk over every LMDB value); and the flushes
// (fsync/fdatasync calls, counted by wrapping the C library's) per commit. LMDB writes
// its meta page through a second descriptor opened with O_DSYNC, a second wait for
// the disk per commit that this count does not see.
//
// QV_BENCH_COMPRESS_THREADS=n sets the archive's compression threads (0: on the writing
// thread; default one per core the process may use).
//
// Default size: 1000 files (about 32 MiB). `--full` (or QV_BENCH_ARCHIVE_FULL=1) writes
// 65536 files, about 2 GiB per store; QV_BENCH_ARCHIVE_FILES=n sets any count. The
// stores go to a fresh folder under QV_BENCH_DIR (default /var/tmp), removed at the end.
// Ratios printed are the reference's time over ours (throughput; above 1 means faster).
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Compress/Compress.h"
#include "Base/Rtl/Exe/ExeArchiveFormat.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/Startup.h"
#include "Bench/BenchArchive.h"
#include "Bench/BenchInputs.h"
#include "Bench/BenchRatio.h"
#include "Tests/Base/Compress/CmpTestData.h"

#include <benchmark/benchmark.h>
#include <lmdb.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <map>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// ---- flush counting --------------------------------------------------------------------
// Every store here ends up in the C library's fsync or fdatasync; these definitions take
// the calls (the program's own symbols come first for the shared libraries too), count
// them and pass them on.
namespace {
std::atomic<uint64_t> s_flushes{0};
template <typename T>
T NextSymbol(const char* name) {
    return (T)dlsym(RTLD_NEXT, name);
}
} // namespace

extern "C" int fsync(int fd) {
    static auto real = NextSymbol<int (*)(int)>("fsync");
    s_flushes.fetch_add(1);
    return real(fd);
}
extern "C" int fdatasync(int fd) {
    static auto real = NextSymbol<int (*)(int)>("fdatasync");
    s_flushes.fetch_add(1);
    return real(fd);
}

namespace {

constexpr uint32_t kBatch = 16;          // files per commit
constexpr uint32_t kReadsPerRound = 256; // random reads per timed round

uint32_t s_files = 1000;
std::string s_dir;

// ---- the files ---------------------------------------------------------------------------
uint32_t FileBytes(uint32_t id) {
    uint32_t x = id * 2654435761u;
    x ^= x >> 15;
    return 1024 + x % (63 * 1024 + 1);
}

// What the compressible files are cut from: a licence text and an executable.
const std::vector<uint8_t>& CompressibleSource() {
    static const std::vector<uint8_t> s_source = [] {
        constexpr size_t kBytes = 1 << 20;
        BenchInput text = BenchInputLoad(BenchTextPaths(), kBytes, "text", [] { return CmpText(kBytes, 1); });
        BenchInput code =
            BenchInputLoad(BenchExecutablePaths(), kBytes, "executable", [] { return CmpExecutable(kBytes); });
        printf("compressible files cut from: %s; %s\n", text.name.c_str(), code.name.c_str());
        std::vector<uint8_t> source = text.bytes;
        source.insert(source.end(), code.bytes.begin(), code.bytes.end());
        while (source.size() < 2 * 64 * 1024)
            source.insert(source.end(), source.begin(), source.end());
        return source;
    }();
    return s_source;
}

void FileContents(uint32_t id, std::vector<uint8_t>* out) {
    out->resize(FileBytes(id));
    if (id % 2 == 0) {
        const std::vector<uint8_t>& source = CompressibleSource();
        size_t at = (size_t)id * 7919 % (source.size() - out->size());
        memcpy(out->data(), source.data() + at, out->size());
        return;
    }
    std::mt19937 rng(id);
    uint32_t* words = (uint32_t*)(void*)out->data();
    size_t count = out->size() / 4;
    for (size_t i = 0; i < count; ++i)
        words[i] = rng();
    for (size_t i = count * 4; i < out->size(); ++i)
        (*out)[i] = (uint8_t)rng();
}

uint64_t TotalBytes() {
    uint64_t total = 0;
    for (uint32_t id = 1; id <= s_files; ++id)
        total += FileBytes(id);
    return total;
}

// What a reader does with the bytes: touches every one.
uint64_t Digest(const void* data, size_t bytes) {
    const uint8_t* p = (const uint8_t*)data;
    uint64_t sum = 0;
    size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
        uint64_t w;
        memcpy(&w, p + i, 8);
        sum += w;
    }
    for (; i < bytes; ++i)
        sum += p[i];
    return sum;
}

// Random ids of every file, or of the incompressible ones only (odd ids).
std::vector<uint32_t> RandomIds(uint32_t seed, bool incompressibleOnly = false) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> ids(kReadsPerRound);
    for (uint32_t& id : ids) {
        id = 1 + rng() % s_files;
        if (incompressibleOnly && id % 2 == 0)
            id = id + 1 <= s_files ? id + 1 : id - 1;
    }
    return ids;
}

// Drops the file's pages from the page cache (they are clean after the stores' syncs).
void DropCache(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    fdatasync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
}

// Each store and the pairing it belongs to; every benchmark selects its store first,
// and the paths and the packing follow the selection.
enum Store { OURS, OURS_RAW, LMDB, LMDB_PACKED, SQLITE, SQLITE_PACKED, STORES };
Store s_store = OURS;

Store Engine(Store store) {
    return store == OURS_RAW ? OURS : store == LMDB_PACKED ? LMDB : store == SQLITE_PACKED ? SQLITE : store;
}
// The references given the archive's compressed bytes.
bool Packed() {
    return s_store == LMDB_PACKED || s_store == SQLITE_PACKED;
}

std::string ArchivePath() {
    return s_dir + (s_store == OURS_RAW ? "/QvRaw.dat" : "/Qv.dat");
}
std::string LmdbPath() {
    return s_dir + (s_store == LMDB_PACKED ? "/packed.mdb" : "/store.mdb");
}
std::string SqlitePath() {
    return s_dir + (s_store == SQLITE_PACKED ? "/packed.sqlite" : "/store.sqlite");
}

// The archive's stored form of a file: compressed with a trailer where that saves space.
void Pack(std::vector<uint8_t>* data, std::vector<uint8_t>* scratch) {
    scratch->resize(data->size());
    uint16_t extra = 0;
    const uint32_t stored = ExeArchiveBuildStoredForm(scratch->data(), data->data(), (uint32_t)data->size(), &extra);
    scratch->resize(stored);
    data->swap(*scratch);
}

// What a reader of a packed store digests: the file's bytes, decompressed when stored
// compressed (its stored size differs from the file's).
uint64_t DigestStored(uint32_t id, const void* stored, size_t bytes) {
    const uint32_t size = FileBytes(id);
    if (!Packed() || bytes == size)
        return Digest(stored, bytes);
    static std::vector<uint8_t> s_out;
    s_out.resize(size);
    if (bytes < TRAILER_COMPRESSED_BYTES ||
        !CmpDecompress(s_out.data(), size, stored, (uint32_t)(bytes - TRAILER_COMPRESSED_BYTES), nullptr, 0))
        return 0;
    return Digest(s_out.data(), size);
}

// ---- our archive ---------------------------------------------------------------------------
ExeArchiveMgr* OursOpen(uint32_t flags) {
    return BenchArchiveOpen(ArchivePath(), flags);
}

void OursClose(ExeArchiveMgr* mgr) {
    BenchArchiveClose(mgr, ArchivePath());
}

uint64_t OursRead(ExeArchiveMgr* mgr, uint32_t id) {
    uint32_t opened = 0;
    if (!ExeFileOpen(mgr, id, 0, 1, &opened))
        return 0;
    uint32_t bytes = 0;
    void* data = ExeFileLock(mgr, id, 0, &bytes);
    uint64_t digest = data ? Digest(data, bytes) : 0;
    if (data)
        ExeFileUnlock(data);
    ExeFileClose(mgr, id, 0, &opened);
    return digest;
}

uint64_t s_ourCommits;
unsigned s_compressThreads; // the archive's, as the program found them

void OursBuild() {
    unlink(ArchivePath().c_str());
    ExeArchiveMgr* mgr = OursOpen(EXE_FILE_OPEN_WRITE);
    if (!mgr)
        return;
    BenchArchiveWaitPublished(mgr);
    std::vector<uint8_t> data;
    for (uint32_t id = 1; id <= s_files; id += kBatch) {
        ExeFileSetAutoWriteBack(mgr, false); // the batch's changes wait for one publication
        for (uint32_t i = id; i < id + kBatch && i <= s_files; ++i) {
            FileContents(i, &data);
            uint32_t opened = 0;
            ExeFileWrite(mgr, i, 0, data.data(), (uint32_t)data.size(), s_store == OURS_RAW ? (uint32_t)EXE_FILE_WRITE_RAW : 0u,
                         &opened);
            ExeFileClose(mgr, i, 0, &opened);
        }
        // The previous batch's publication flushed while this batch was handed over and
        // compressed; it must be on the disk before this batch's publication starts.
        BenchArchiveWaitFlushed(mgr);
        ExeFileSetAutoWriteBack(mgr, true); // one publication for the batch
        ++s_ourCommits;
    }
    BenchArchiveWaitPublished(mgr);
    OursClose(mgr);
}

// ---- LMDB ---------------------------------------------------------------------------------
struct Lmdb {
    MDB_env* env = nullptr;
    MDB_dbi dbi = 0;
};

void LmdbClose(Lmdb* db) {
    if (db->env)
        mdb_env_close(db->env);
    db->env = nullptr;
}

// Opens the environment; the table is created only when building (a read-only
// transaction needs no sync to name it).
bool LmdbOpen(Lmdb* db, bool create = false) {
    if (mdb_env_create(&db->env))
        return false;
    uint64_t map = TotalBytes() * 2 + (64u << 20);
    mdb_env_set_mapsize(db->env, (size_t)map);
    if (mdb_env_open(db->env, LmdbPath().c_str(), MDB_NOSUBDIR, 0644)) {
        fprintf(stderr, "mdb_env_open failed\n");
        mdb_env_close(db->env);
        db->env = nullptr;
        return false;
    }
    MDB_txn* txn;
    if (mdb_txn_begin(db->env, nullptr, create ? 0u : (unsigned)MDB_RDONLY, &txn) ||
        mdb_dbi_open(txn, nullptr, MDB_INTEGERKEY, &db->dbi) || mdb_txn_commit(txn)) {
        fprintf(stderr, "naming the LMDB table failed\n");
        LmdbClose(db);
        return false;
    }
    return true;
}

uint64_t LmdbRead(Lmdb* db, MDB_txn* txn, uint32_t id) {
    MDB_val key = {sizeof(id), &id};
    MDB_val value;
    if (mdb_get(txn, db->dbi, &key, &value))
        return 0;
    return DigestStored(id, value.mv_data, value.mv_size);
}

uint64_t s_lmdbCommits;

void LmdbBuild() {
    unlink(LmdbPath().c_str());
    unlink((LmdbPath() + "-lock").c_str());
    Lmdb db;
    if (!LmdbOpen(&db, true))
        return;
    std::vector<uint8_t> data, scratch;
    for (uint32_t id = 1; id <= s_files; id += kBatch) {
        MDB_txn* txn;
        mdb_txn_begin(db.env, nullptr, 0, &txn);
        for (uint32_t i = id; i < id + kBatch && i <= s_files; ++i) {
            FileContents(i, &data);
            if (Packed())
                Pack(&data, &scratch);
            MDB_val key = {sizeof(i), &i};
            MDB_val value = {data.size(), data.data()};
            mdb_put(txn, db.dbi, &key, &value, 0);
        }
        mdb_txn_commit(txn);
        ++s_lmdbCommits;
    }
    LmdbClose(&db);
}

// ---- SQLite -------------------------------------------------------------------------------
sqlite3* SqliteOpen() {
    sqlite3* db = nullptr;
    if (sqlite3_open(SqlitePath().c_str(), &db) != SQLITE_OK) {
        fprintf(stderr, "sqlite3_open failed\n");
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
    return db;
}

uint64_t SqliteRead(sqlite3_stmt* select, uint32_t id) {
    sqlite3_bind_int64(select, 1, id);
    uint64_t digest = 0;
    if (sqlite3_step(select) == SQLITE_ROW)
        digest = DigestStored(id, sqlite3_column_blob(select, 0), (size_t)sqlite3_column_bytes(select, 0));
    sqlite3_reset(select);
    return digest;
}

uint64_t s_sqliteCommits;

void SqliteBuild() {
    for (const char* suffix : {"", "-wal", "-shm"})
        unlink((SqlitePath() + suffix).c_str());
    sqlite3* db = SqliteOpen();
    if (!db)
        return;
    sqlite3_exec(db, "CREATE TABLE files(id INTEGER PRIMARY KEY, data BLOB)", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO files(id, data) VALUES(?, ?)", -1, &insert, nullptr);
    std::vector<uint8_t> data, scratch;
    for (uint32_t id = 1; id <= s_files; id += kBatch) {
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (uint32_t i = id; i < id + kBatch && i <= s_files; ++i) {
            FileContents(i, &data);
            if (Packed())
                Pack(&data, &scratch);
            sqlite3_bind_int64(insert, 1, i);
            sqlite3_bind_blob(insert, 2, data.data(), (int)data.size(), SQLITE_STATIC);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        ++s_sqliteCommits;
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
}

// ---- building the stores ------------------------------------------------------------------
bool s_built[STORES];
double s_flushesPerCommit[STORES];

void Build(Store store) {
    s_store = store;
    store = Engine(store);
    uint64_t* commits = store == OURS ? &s_ourCommits : store == LMDB ? &s_lmdbCommits : &s_sqliteCommits;
    *commits = 0;
    uint64_t before = s_flushes.load();
    if (Engine(store) == OURS)
        OursBuild();
    else if (Engine(store) == LMDB)
        LmdbBuild();
    else
        SqliteBuild();
    uint64_t flushes = s_flushes.load() - before;
    s_flushesPerCommit[s_store] = *commits ? (double)flushes / (double)*commits : 0;
    s_built[s_store] = true;
}

// Selects the store, building it first when no write benchmark did.
void EnsureBuilt(Store store) {
    if (!s_built[store])
        Build(store);
    s_store = store;
}

void BM_Write(benchmark::State& state, Store store) {
    for (auto _ : state)
        Build(store);
    state.SetBytesProcessed((int64_t)(TotalBytes() * state.iterations()));
    if (store == OURS)
        state.counters["compress_threads"] = s_compressThreads;
    state.counters["flushes_per_commit"] = s_flushesPerCommit[store];
}

// ---- random reads ---------------------------------------------------------------------------
// Warm: the store stays open and the same random files are read round after round,
// after one untimed round brought their pages into the cache.
void ReadWarm(benchmark::State& state, Store store, bool incompressibleOnly) {
    EnsureBuilt(store);
    const std::vector<uint32_t> ids = RandomIds(7, incompressibleOnly);
    uint64_t digest = 0;
    if (Engine(store) == OURS) {
        ExeArchiveMgr* mgr = OursOpen(0);
        if (!mgr) {
            state.SkipWithError("open failed");
            return;
        }
        auto round = [&] {
            for (uint32_t id : ids)
                digest += OursRead(mgr, id);
        };
        round();
        for (auto _ : state)
            round();
        OursClose(mgr);
    } else if (Engine(store) == LMDB) {
        Lmdb db;
        if (!LmdbOpen(&db)) {
            state.SkipWithError("open failed");
            return;
        }
        auto round = [&] {
            MDB_txn* txn;
            mdb_txn_begin(db.env, nullptr, MDB_RDONLY, &txn);
            for (uint32_t id : ids)
                digest += LmdbRead(&db, txn, id);
            mdb_txn_abort(txn);
        };
        round();
        for (auto _ : state)
            round();
        LmdbClose(&db);
    } else {
        sqlite3* db = SqliteOpen();
        if (!db) {
            state.SkipWithError("open failed");
            return;
        }
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(db, "SELECT data FROM files WHERE id = ?", -1, &select, nullptr);
        auto round = [&] {
            for (uint32_t id : ids)
                digest += SqliteRead(select, id);
        };
        round();
        for (auto _ : state)
            round();
        sqlite3_finalize(select);
        sqlite3_close(db);
    }
    benchmark::DoNotOptimize(digest);
    state.SetItemsProcessed((int64_t)(state.iterations() * kReadsPerRound));
}

// Every file: the archive decompresses half of them at each read.
void BM_ReadWarm(benchmark::State& state, Store store) {
    ReadWarm(state, store, false);
}
// The incompressible files only, stored as they are by every store: the read path
// itself, beside LMDB's pointer into its map.
void BM_ReadWarmRaw(benchmark::State& state, Store store) {
    ReadWarm(state, store, true);
}

void DropStoreCache(Store store) {
    if (Engine(store) == OURS) {
        DropCache(ArchivePath());
    } else if (Engine(store) == LMDB) {
        DropCache(LmdbPath());
    } else {
        DropCache(SqlitePath());
        DropCache(SqlitePath() + "-wal");
    }
}

// Cold: every round opens the store after its pages left the cache, then reads.
void BM_ReadCold(benchmark::State& state, Store store) {
    EnsureBuilt(store);
    uint64_t digest = 0;
    uint32_t round = 1000;
    for (auto _ : state) {
        state.PauseTiming();
        DropStoreCache(store);
        std::vector<uint32_t> ids = RandomIds(++round);
        state.ResumeTiming();
        if (Engine(store) == OURS) {
            ExeArchiveMgr* mgr = OursOpen(0);
            if (!mgr)
                break;
            for (uint32_t id : ids)
                digest += OursRead(mgr, id);
            OursClose(mgr);
        } else if (Engine(store) == LMDB) {
            Lmdb db;
            if (!LmdbOpen(&db))
                break;
            MDB_txn* txn;
            mdb_txn_begin(db.env, nullptr, MDB_RDONLY, &txn);
            for (uint32_t id : ids)
                digest += LmdbRead(&db, txn, id);
            mdb_txn_abort(txn);
            LmdbClose(&db);
        } else {
            sqlite3* db = SqliteOpen();
            if (!db)
                break;
            sqlite3_stmt* select = nullptr;
            sqlite3_prepare_v2(db, "SELECT data FROM files WHERE id = ?", -1, &select, nullptr);
            for (uint32_t id : ids)
                digest += SqliteRead(select, id);
            sqlite3_finalize(select);
            sqlite3_close(db);
        }
    }
    benchmark::DoNotOptimize(digest);
    state.SetItemsProcessed((int64_t)(state.iterations() * kReadsPerRound));
}

// ---- opening ------------------------------------------------------------------------------
// Opens the store (the archive loads and checks its header, directory and MFT), reads
// its first file and closes it again; false when the open failed.
bool OpenAndReadFirst(Store store, uint64_t* digest) {
    if (Engine(store) == OURS) {
        ExeArchiveMgr* mgr = OursOpen(0);
        if (!mgr)
            return false;
        *digest += OursRead(mgr, 1);
        OursClose(mgr);
    } else if (Engine(store) == LMDB) {
        Lmdb db;
        if (!LmdbOpen(&db))
            return false;
        MDB_txn* txn;
        mdb_txn_begin(db.env, nullptr, MDB_RDONLY, &txn);
        *digest += LmdbRead(&db, txn, 1);
        mdb_txn_abort(txn);
        LmdbClose(&db);
    } else {
        sqlite3* db = SqliteOpen();
        if (!db)
            return false;
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(db, "SELECT data FROM files WHERE id = ?", -1, &select, nullptr);
        *digest += SqliteRead(select, 1);
        sqlite3_finalize(select);
        sqlite3_close(db);
    }
    return true;
}

void BM_Open(benchmark::State& state, Store store) {
    EnsureBuilt(store);
    uint64_t digest = 0;
    bool first = true;
    for (auto _ : state) {
        if (first) {
            // One untimed open first, so that every timed one finds the pages cached.
            state.PauseTiming();
            OpenAndReadFirst(store, &digest);
            state.ResumeTiming();
            first = false;
        }
        if (!OpenAndReadFirst(store, &digest))
            break;
    }
    benchmark::DoNotOptimize(digest);
}

// ---- full check ---------------------------------------------------------------------------
// Every stored byte read and checked from a cold cache, as after a crash: the archive's
// repair scan (the header's corrupt flag set on disk, then a read-only open checks every
// stream's CRC and, read-only, leaves the flag for the next round), SQLite's
// integrity_check, and a cursor walk over every LMDB value.
void SetArchiveCorruptFlag(bool on) {
    int fd = open(ArchivePath().c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return;
    uint8_t flags[4] = {};
    if (pread(fd, flags, 4, 28) == 4) {
        flags[0] = on ? (uint8_t)(flags[0] | 2) : (uint8_t)(flags[0] & ~2);
        if (pwrite(fd, flags, 4, 28) != 4)
            fprintf(stderr, "setting the corrupt flag failed\n");
    }
    close(fd);
}

void BM_CheckAll(benchmark::State& state, Store store) {
    EnsureBuilt(store);
    uint64_t digest = 0;
    if (Engine(store) == OURS)
        SetArchiveCorruptFlag(true);
    for (auto _ : state) {
        state.PauseTiming();
        DropStoreCache(store);
        state.ResumeTiming();
        if (Engine(store) == OURS) {
            ExeArchiveMgr* mgr = OursOpen(EXE_FILE_OPEN_READ_ONLY);
            if (!mgr)
                break;
            OursClose(mgr);
        } else if (Engine(store) == LMDB) {
            Lmdb db;
            if (!LmdbOpen(&db))
                break;
            MDB_txn* txn;
            mdb_txn_begin(db.env, nullptr, MDB_RDONLY, &txn);
            MDB_cursor* cursor;
            mdb_cursor_open(txn, db.dbi, &cursor);
            MDB_val key, value;
            for (int rc = mdb_cursor_get(cursor, &key, &value, MDB_FIRST); rc == 0;
                 rc = mdb_cursor_get(cursor, &key, &value, MDB_NEXT))
                digest += Digest(value.mv_data, value.mv_size);
            mdb_cursor_close(cursor);
            mdb_txn_abort(txn);
            LmdbClose(&db);
        } else {
            sqlite3* db = SqliteOpen();
            if (!db)
                break;
            sqlite3_exec(db, "PRAGMA integrity_check", nullptr, nullptr, nullptr);
            sqlite3_close(db);
        }
    }
    if (Engine(store) == OURS)
        SetArchiveCorruptFlag(false);
    benchmark::DoNotOptimize(digest);
    state.SetBytesProcessed((int64_t)(TotalBytes() * state.iterations()));
}

// ---- registration and ratios ------------------------------------------------------------------
const char* const kStoreNames[STORES] = {"Archive", "ArchiveRaw", "Lmdb", "LmdbPacked", "Sqlite", "SqlitePacked"};

class RatioReporter : public BenchConsoleReporter {
public:
    // Colours only on a terminal, so that a saved run reads cleanly.
    RatioReporter() : BenchConsoleReporter(isatty(1) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        BenchConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            m_times.See(run, run.run_name.function_name);
    }
    // Their time / ours, the median of the repetitions: above 1 the archive is faster.
    void PrintRatio(const std::string& label, const std::string& ours, const std::string& theirs,
                    const char* goal) const {
        const double ratio = m_times.Ratio(ours, theirs);
        if (ratio <= 0)
            return;
        printf("ratio %-40s %.2f\n", label.c_str(), ratio);
        BenchSummaryLine(label, theirs.substr(theirs.rfind('/') + 1), ratio, goal);
    }

private:
    BenchMedianTimes m_times;
};

void RemoveStores() {
    for (int store = 0; store < STORES; ++store) {
        s_store = (Store)store;
        for (const std::string& path : {ArchivePath(), LmdbPath(), LmdbPath() + "-lock", SqlitePath(),
                                        SqlitePath() + "-wal", SqlitePath() + "-shm"})
            unlink(path.c_str());
    }
    rmdir(s_dir.c_str());
}

} // namespace

int main(int argc, char** argv) {
    StartupRun(g_startupBase, g_startupBaseCount);
    ExeIoInitialize();
    bool full = getenv("QV_BENCH_ARCHIVE_FULL") && atoi(getenv("QV_BENCH_ARCHIVE_FULL"));
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (!strcmp(argv[i], "--full"))
            full = true;
        else
            args.push_back(argv[i]);
    }
    int count = (int)args.size();
    if (full)
        s_files = 65536;
    if (const char* files = getenv("QV_BENCH_ARCHIVE_FILES"))
        if (atoi(files) > 0)
            s_files = (uint32_t)atoi(files);
    s_compressThreads = ExeFileSetCompressThreads(0);
    if (const char* threads = getenv("QV_BENCH_COMPRESS_THREADS"))
        s_compressThreads = (unsigned)atoi(threads);
    ExeFileSetCompressThreads(s_compressThreads);
    s_dir = BenchMakeScratchDir("qv-archive-bench");
    if (s_dir.empty())
        return 1;
    printf("stores in %s: %u files, %.1f MiB each; the archive compresses on %u thread(s) beside the writer\n",
           s_dir.c_str(), s_files, (double)TotalBytes() / (1 << 20), s_compressThreads);

    // Writing runs first for each store: each build makes the store the later benchmarks use.
    struct Kind {
        const char* name;
        void (*fn)(benchmark::State&, Store);
        bool once;
    } kinds[] = {
        {"Write", BM_Write, true},        {"ReadWarm", BM_ReadWarm, false}, {"ReadWarmRaw", BM_ReadWarmRaw, false},
        {"ReadCold", BM_ReadCold, false}, {"Open", BM_Open, false},         {"CheckAll", BM_CheckAll, false}};
    for (const Kind& kind : kinds)
        for (int store = 0; store < STORES; ++store) {
            std::string name = std::string("BM_") + kind.name + "/" + kStoreNames[store];
            auto* bench = benchmark::RegisterBenchmark(name.c_str(), kind.fn, (Store)store);
            bench->Unit(benchmark::kMillisecond)->UseRealTime();
            // A write builds the whole store: a few builds make its figure steady.
            if (full)
                bench->Iterations(1);
            else if (kind.once)
                bench->Iterations(3);
        }

    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Ours beside each reference doing the same work: compressed bytes beside compressed
    // bytes, raw beside raw.
    struct Pairing {
        Store ours;
        Store theirs[2];
        const char* what;
    } pairings[] = {{OURS, {LMDB_PACKED, SQLITE_PACKED}, "compressed, all"},
                    {OURS_RAW, {LMDB, SQLITE}, "raw, all"}};
    for (const Kind& kind : kinds)
        for (const Pairing& pairing : pairings)
            for (Store store : pairing.theirs) {
                const bool sqlite = Engine(store) == SQLITE;
                std::string label = std::string(kind.name) + " (" + pairing.what + "): " + kStoreNames[pairing.ours] +
                                    " / " + kStoreNames[store];
                // Durable writes aim at SQLite's speed with the same bytes; cached random
                // reads of raw files at half LMDB's (it hands out a pointer, we copy).
                const char* goal = nullptr;
                if (!strcmp(kind.name, "Write") && pairing.ours == OURS && sqlite)
                    goal = "1.0";
                if (!strcmp(kind.name, "ReadWarmRaw") && pairing.ours == OURS_RAW && !sqlite)
                    goal = "0.5";
                reporter.PrintRatio(label, std::string("BM_") + kind.name + "/" + kStoreNames[pairing.ours],
                                    std::string("BM_") + kind.name + "/" + kStoreNames[store], goal);
            }
    for (int store = 0; store < STORES; ++store)
        if (s_built[store])
            printf("flushes per commit %-8s %.2f\n", kStoreNames[store], s_flushesPerCommit[store]);
    benchmark::Shutdown();
    RemoveStores();
    return BenchExitCode();
}
