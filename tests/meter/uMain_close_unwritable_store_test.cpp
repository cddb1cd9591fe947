// The meter's close with a settings store that cannot be written: the user hears of it once,
// and the store keeps the previous run's settings.

#include "meter_fixture.h"
#include "tests/support/stderr_pipe.h"
#include "tests/support/unwritable_store.h"

#include <fstream>
#include <optional>
#include <sstream>

namespace {

using namespace metertest;
using namespace std::chrono_literals;

using CloseWithUnwritableStore = MeterFixture;

std::string storeText(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(CloseWithUnwritableStore, SaysOnceOnStderrAndLeavesTheStoreAsItWas)
{
    CreateWindows();
    StoreTestSignalDevices(1);
    std::string before;
    std::optional<UnwritableStore> full;
    std::optional<StderrPipe> said;
    RunMeter(100ms, [&] {
        fSet_Level->rg_Meter->SetItemIndex(5); // a setting of this session, to be lost
        before = storeText(config.storeFile());
        full.emplace();
        said.emplace();
    });
    const std::string text = said->text();
    said.reset();
    full.reset();

    std::vector<std::string> aboutTheStore;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(config.storeFile().string()) != std::string::npos)
            aboutTheStore.push_back(line);
    }
    ASSERT_EQ(aboutTheStore.size(), 1u) << text;
    EXPECT_NE(aboutTheStore.front().find("cannot be written (File too large)"), std::string::npos)
        << aboutTheStore.front();
    EXPECT_EQ(storeText(config.storeFile()), before) << "the old store byte for byte";
}

} // namespace
