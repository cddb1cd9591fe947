/*
 * Tests the meter's drop-down menu. The fixture builds the meter windows and shows the menu. Each
 * test sends a left press and release to the centre of a click area on the menu's panel, then
 * checks which window opened and whether the menu hid. A derived fixture for the help item moves
 * into a temporary folder whose name holds shell characters and puts a script named xdg-open first
 * on PATH. The script writes its arguments to a record file.
 */
#include "tests/meter/meter_windows.h"

#include "tests/support/temp_folder.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class Menu : public MeterWindows
{
protected:
    Menu()
    {
        CreateWindows();
        // Each item hides the menu, so the item test shows it again before every click.
        fMenu->Show();
    }

    // A click where the user would click: the middle of a click area, on the panel that holds
    // the areas.
    static void clickArea(TControl *area)
    {
        QWidget *widget = fMenu->ps_menue->Widget();
        // Left and Top are read as coordinates in the panel's widget; an area at Left 10, Width 40
        // is clicked at x 30.
        const QPoint local(area->Left() + area->Width() / 2, area->Top() + area->Height() / 2);
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            // The press reports LeftButton as held and the release reports no button, as Qt does
            // once the button is up.
            QMouseEvent event(type, local, widget->mapToGlobal(local), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                              Qt::NoModifier);
            QApplication::sendEvent(widget, &event);
        }
    }
};

TEST_F(Menu, DropsFromTheTopEdgeUnderTheMenuButton)
{
    EXPECT_EQ(fMenu->Left(), Form1->ps_menue->Left());
    EXPECT_EQ(fMenu->Top(), -4);
}

struct ItemCase
{
    const char *item;
    // A function, so the control is read from fMenu only when its case runs.
    std::function<TControl *()> area;
    std::function<void()> check;
};

// Each item reaches its window or action and closes the menu.
TEST_F(Menu, ItemsReachTheirWindowsAndCloseTheMenu)
{
    const ItemCase cases[] = {
        {"info", [] { return fMenu->Ima_info; }, [] { EXPECT_TRUE(FrmInfo->Visible()); }},
        {"level settings", [] { return fMenu->Ima_level; },
         [] {
             EXPECT_TRUE(fSet_Level->Visible());
             EXPECT_EQ(fSet_Level->FormStyle(), TFormStyle::fsStayOnTop);
         }},
        {"correlation settings", [] { return fMenu->Image3; },
         [] {
             EXPECT_TRUE(fSet_corre->Visible());
             EXPECT_EQ(fSet_corre->FormStyle(), TFormStyle::fsStayOnTop);
         }},
        {"sound", [] { return fMenu->Ima_sound; },
         [] {
             EXPECT_TRUE(fSound->Visible());
             EXPECT_EQ(fSound->FormStyle(), TFormStyle::fsStayOnTop);
             EXPECT_TRUE(metertest::Closed(Form1->In_12));
         }},
    };
    for (const ItemCase &c : cases) {
        SCOPED_TRACE(c.item);
        // The previous case's click hid the menu.
        fMenu->Show();
        clickArea(c.area());
        c.check();
        EXPECT_FALSE(fMenu->Visible());
    }
}

TEST_F(Menu, OnlyItsItemsCloseIt)
{
    clickArea(fMenu->Ima_prefer);
    EXPECT_TRUE(fMenu->Visible()) << "the bottom strip does nothing";
}

// The help item hands the help file of the current folder to the desktop's opener: a stand-in
// opener on PATH records the arguments it is started with.
class Help : public Menu
{
protected:
    Help()
    {
        previousFolder_ = fs::current_path();
        fs::create_directories(workFolder_);
        fs::current_path(workFolder_);
        const fs::path opener = folder_.path() / "bin" / "xdg-open";
        fs::create_directories(opener.parent_path());
        {
            std::ofstream script(opener);
            // The script writes each argument on its own line to a .part file, then renames it, so
            // openerArguments never reads a half-written record.
            script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \""
                   << record_.string() << ".part\"\nmv \"" << record_.string() << ".part\" \""
                   << record_.string() << "\"\n";
        }
        // Gives the owner execute permission, which PATH lookup needs to run the script.
        fs::permissions(opener, fs::perms::owner_all);
        // With PATH unset, previousPath_ stays empty and the new PATH is the bin folder plus a
        // trailing colon.
        if (const char *path = std::getenv("PATH"))
            previousPath_ = path;
        ::setenv("PATH", (opener.parent_path().string() + ":" + previousPath_).c_str(), 1);
    }
    ~Help() override
    {
        ::setenv("PATH", previousPath_.c_str(), 1);
        // The destructor body runs before the members are destroyed, so the process leaves the
        // work folder before folder_ is removed.
        fs::current_path(previousFolder_);
    }

    // The opener's arguments, one a line, once it has run.
    std::optional<std::vector<std::string>> openerArguments(std::chrono::seconds patience)
    {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        // The record is polled every 10 ms until the deadline; with zero patience it returns after
        // at most one short sleep.
        while (!fs::exists(record_)) {
            if (std::chrono::steady_clock::now() > deadline)
                return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::vector<std::string> lines;
        std::ifstream in(record_);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    TempFolder folder_;
    // A folder name a shell would act on: the opener must get it as it is.
    fs::path workFolder_ = folder_.path() / "Help 'files' $HOME; & more";
    fs::path record_ = folder_.path() / "opened";
    fs::path previousFolder_;
    std::string previousPath_;
};

TEST_F(Help, OpensTheHelpFileWithTheDesktopsOpenerAndNoShell)
{
    std::ofstream(workFolder_ / "TARVOLIN.hlp") << "<html></html>";
    clickArea(fMenu->Ima_help);
    EXPECT_FALSE(fMenu->Visible());
    const auto arguments = openerArguments(std::chrono::seconds(30));
    ASSERT_TRUE(arguments);
    // One argument, with its quotes, $ and ; intact, shows that no shell split or expanded the
    // path.
    EXPECT_EQ(*arguments, std::vector<std::string>{(workFolder_ / "TARVOLIN.hlp").string()});
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Help, MissingHelpFileShowsNothingAndClosesTheMenu)
{
    clickArea(fMenu->Ima_help);
    EXPECT_FALSE(fMenu->Visible());
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(openerArguments(std::chrono::seconds(0))) << "no opener for a missing file";
}

} // namespace
