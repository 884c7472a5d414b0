// ArtistryStandIn: the stand-in interactive-music library installed for a test: a build
// of it copied as "ds_Veldrun.dll" into a folder of the test's own, named by the
// registry's "MusicPath" in the hive the test chooses, and opened by the test itself
// for steering through ArtistryTestControl.
#pragma once

#include "Base/Os/Posix/OsPath.h"
#include "Base/Os/Posix/OsReg.h"
#include "Engine/Sound/SndLocal.h"
#include "Platform/Artistry/PlatArtistry.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>

enum class Hive { None, Machine, User, MachineKeyOnlyUserValue };

class StandIn {
public:
    ~StandIn() { Close(); }
    void Close() {
        if (m_library)
            dlclose(m_library);
        m_library = nullptr;
        m_state = nullptr;
    }
    // Copies a build of the stand-in as "ds_Veldrun.dll" into a folder of the test's own,
    // opens it for steering, and names the folder in the registry.
    void Install(const char* build, Hive hive) {
        namespace fs = std::filesystem;
        fs::path folder = fs::path(TestTempDir()) / "music";
        fs::create_directories(folder);
        if (build) {
            fs::path from = fs::read_symlink("/proc/self/exe").parent_path() / build;
            fs::copy_file(from, folder / "ds_Veldrun.dll", fs::copy_options::overwrite_existing);
            m_library = dlopen((folder / "ds_Veldrun.dll").c_str(), RTLD_NOW | RTLD_LOCAL);
            ASSERT_NE(m_library, nullptr) << dlerror();
            auto control = (ArtistryTestState * (*)()) dlsym(m_library, "ArtistryTestControl");
            ASSERT_NE(control, nullptr);
            m_state = control();
        }
        char16_t path[512];
        ASSERT_TRUE(OsPathFromPosix(folder.c_str(), path, 512));
        auto write = [&](HKEY root, bool value) {
            HKEY key = OsRegCreateKey(root, u"Software\\Artistry", OS_KEY_ALL_ACCESS);
            ASSERT_NE(key, nullptr);
            if (value)
                OsRegWriteString(key, u"MusicPath", path);
            OsRegCloseKey(key);
        };
        if (hive == Hive::Machine)
            write(OS_HKEY_LOCAL_MACHINE, true);
        if (hive == Hive::User)
            write(OS_HKEY_CURRENT_USER, true);
        if (hive == Hive::MachineKeyOnlyUserValue) {
            write(OS_HKEY_LOCAL_MACHINE, false);
            write(OS_HKEY_CURRENT_USER, true);
        }
    }
    void Load() {
        Install("libQvArtistry.so", Hive::Machine);
        ASSERT_TRUE(ArtistryLoad());
    }

    void* m_library = nullptr;
    ArtistryTestState* m_state = nullptr;
};
