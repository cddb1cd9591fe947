// A settings file edited on a system that ends its lines with CR LF: the meter keeps every
// value, and its close writes the file back with line feeds alone.

#include "tests/meter/meter_fixture.h"
#include "tests/support/file_text.h"

#include <fstream>

// Its own namespace keeps its file-local names apart in a unity build.
namespace crlfSettingsTest {

namespace {

using namespace metertest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

using CrLfSettings = MeterFixture;

constexpr std::int32_t absent = -99;

TEST_F(CrLfSettings, MeterKeepsEveryValueAndWritesLineFeedsBack)
{
    ScopedConfigHome home;
    fs::create_directories(home.storeFolder());
    std::ofstream(home.storeFile(), std::ios::binary)
        << "tarvolin-registry 1\r\n"
           "key \"HKEY_CURRENT_USER\\Velmor-Products\\Tarvolin 2016\"\r\n"
           "dword \"Meter Mode\" 6\r\n"
           "dword \"decay\" 13\r\n"
           "dword \"Level Left\" 40\r\n"
           "end\r\n";

    CreateWindows();
    RunMeter(100ms, [&] {
        EXPECT_EQ(fSet_Level->rg_Meter->ItemIndex(), 6) << "the stored standard";
        EXPECT_EQ(fSet_Level->MMLEDSpin5->Value(), 13) << "the stored decay";
        EXPECT_EQ(fLevel->Left(), 40) << "the stored place";
    });
    DestroyWindows();

    EXPECT_EQ(ReadSetting("Meter Mode", absent), 6);
    EXPECT_EQ(ReadSetting("decay", absent), 13);
    EXPECT_EQ(ReadSetting("Level Left", absent), 40);
    EXPECT_EQ(fileText(home.storeFile()).find('\r'), std::string::npos);
    for (const auto &entry : fs::directory_iterator(home.storeFolder()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("registry.corrupt-"))
            << "nothing set aside";
}

} // namespace

} // namespace crlfSettingsTest
