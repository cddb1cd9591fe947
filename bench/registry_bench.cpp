// What one registry read costs with 40,000 keys under one parent: opening a key and querying
// a value, once while the store file is unchanged (the copy in memory serves), once after
// another process replaced it (the file is read and parsed anew).

#include "platform/win/advapi32/winreg.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr int keyCount = 40000;

// A store of keyCount keys under HKEY_CURRENT_USER\Many, in a fresh config folder.
fs::path writeManyKeys()
{
    std::string pattern = (fs::temp_directory_path() / "tarvolin-bench-XXXXXX").string();
    const fs::path home = ::mkdtemp(pattern.data());
    ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    const fs::path folder = home / "tarvolin";
    fs::create_directories(folder);
    std::string text = "tarvolin-registry 1\nkey \"HKEY_CURRENT_USER\\Many\"\n";
    for (int i = 0; i < keyCount; ++i)
        text += "key \"HKEY_CURRENT_USER\\Many\\Key " + std::to_string(i) + "\"\ndword \"Ol\" " +
                std::to_string(i) + "\n";
    text += "end\n";
    std::ofstream(folder / "registry", std::ios::binary) << text;
    return folder / "registry";
}

DWORD readLastKey()
{
    HKEY key = nullptr;
    DWORD value = 0;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Many\\Key 39999", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0;
    DWORD size = sizeof value;
    RegQueryValueExA(key, "Ol", nullptr, nullptr, reinterpret_cast<BYTE *>(&value), &size);
    RegCloseKey(key);
    return value;
}

void RegistryReadUnchangedStore(benchmark::State &state)
{
    const fs::path store = writeManyKeys();
    // Old enough that a change in place would show in its time stamp.
    fs::last_write_time(store, fs::last_write_time(store) - std::chrono::seconds(10));
    for (auto _ : state)
        benchmark::DoNotOptimize(readLastKey());
    fs::remove_all(store.parent_path().parent_path());
}
BENCHMARK(RegistryReadUnchangedStore)->Unit(benchmark::kMicrosecond);

void RegistryReadReplacedStore(benchmark::State &state)
{
    const fs::path store = writeManyKeys();
    const fs::path copy = store.string() + ".copy";
    for (auto _ : state) {
        state.PauseTiming();
        fs::copy_file(store, copy, fs::copy_options::overwrite_existing);
        fs::rename(copy, store);
        state.ResumeTiming();
        benchmark::DoNotOptimize(readLastKey());
    }
    fs::remove_all(store.parent_path().parent_path());
}
BENCHMARK(RegistryReadReplacedStore)->Unit(benchmark::kMillisecond);

} // namespace
