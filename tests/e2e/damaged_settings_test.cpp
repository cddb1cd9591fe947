// A settings file that cannot be read (cut off by a crash of the disk, or overwritten): the meter
// starts as on a first run, the damaged file is kept aside for the user, and closing the meter
// writes a fresh one.

#include "tests/meter/meter_fixture.h"
#include "tests/support/file_text.h"

#include <fstream>

// Its own namespace keeps its file-local names apart in a unity build.
namespace damagedSettingsTest {

namespace {

using namespace metertest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

using DamagedSettings = MeterFixture;

constexpr std::int32_t absent = -99;

std::vector<fs::path> keptAside(const fs::path &Folder)
{
    std::vector<fs::path> found;
    for (const auto &entry : fs::directory_iterator(Folder))
        if (entry.path().filename().string().starts_with("registry.corrupt-"))
            found.push_back(entry.path());
    return found;
}

TEST_F(DamagedSettings, MeterStartsWithDefaultsKeepsTheFileAsideAndWritesAFreshOne)
{
    // A store that chose devices and another meter standard, as it would be after a run.
    const std::string stored = "tarvolin-registry 1\n"
                               "key \"HKEY_CURRENT_USER\\Velmor-Products\\Tarvolin 2016\"\n"
                               "dword \"first\" 1\n"
                               "dword \"Meter Mode\" 6\n"
                               "dword \"decay\" 13\n"
                               "dword \"Level Left\" 40\n"
                               "end\n";
    const struct
    {
        const char *what;
        std::string text;
    } damaged[] = {
        {"cut off before its end", stored.substr(0, stored.size() - 12)},
        {"overwritten with other bytes", "\x7F"
                                         "ELF\x02\x01\x01 and more"},
    };
    for (const auto &d : damaged) {
        SCOPED_TRACE(d.what);
        ScopedConfigHome home;
        fs::create_directories(home.storeFolder());
        std::ofstream(home.storeFile(), std::ios::binary) << d.text;

        CreateWindows();
        RunMeter(100ms, [&] {
            EXPECT_EQ(Form1->FirstFlag, 0) << "a first run";
            EXPECT_TRUE(fSound->Visible()) << "which asks for the devices";
            EXPECT_TRUE(Closed(Form1->In_12));
            EXPECT_EQ(fSet_Level->rg_Meter->ItemIndex(), 1) << "the definition's standard";
            EXPECT_EQ(fSet_Level->MMLEDSpin5->Value(), 9) << "the default decay";
            EXPECT_EQ(fLevel->Left(), 533) << "the definition's place";
            const auto aside = keptAside(home.storeFolder());
            ASSERT_EQ(aside.size(), 1u);
            EXPECT_EQ(fileText(aside.front()), d.text) << "kept aside as it was";
        });
        DestroyWindows();

        EXPECT_EQ(ReadSetting("first", absent), 1) << "the close wrote a fresh store";
        EXPECT_EQ(ReadSetting("Meter Mode", absent), 1);
        EXPECT_EQ(ReadSetting("decay", absent), 9);
        const auto aside = keptAside(home.storeFolder());
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(fileText(aside.front()), d.text) << "the fresh store leaves it alone";
    }
}

} // namespace

} // namespace damagedSettingsTest
